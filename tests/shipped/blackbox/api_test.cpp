// The fifteen functions as a game sees them: the shipped library loaded at run time
// through the real loader, nothing but its exports used.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "bit_patterns.h"
#include "hush_library.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace hush::test {
namespace {

// Results are compared as bit patterns because == calls +0.0 and -0.0 equal and a NaN unequal to
// itself.
std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }
std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }
double AsDouble(std::uint64_t bits) { return std::bit_cast<double>(bits); }
float AsFloat(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// Loads the library before each test body and releases every variable after it, so tests need not
// release what they create.
class Api : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lib.Load(ShippedLibraryName())) << lib.error(); }
  void TearDown() override {
    // TearDown runs even when the load in SetUp failed, and then there is nothing loaded to call.
    if (lib.loaded()) lib.ReleaseHushDataAll();
  }
  std::int64_t NewVariable(std::int32_t kind = 1) {
    const std::int64_t handle = lib.CreateHushData(kind);
    EXPECT_NE(handle, 0);
    return handle;
  }
  HushLibrary lib;
};

// A handle is positive with its upper 32 bits zero, checked over 600 creations; 0 is the answer
// for a refused kind.
TEST_F(Api, OnlyKindsOneToThreeCreateAndHandlesFitIn32Bits) {
  for (const std::int32_t kind : {1, 2, 3}) {
    for (int i = 0; i < 200; ++i) {
      const std::int64_t handle = lib.CreateHushData(kind);
      ASSERT_GE(handle, 1) << "kind " << kind;
      ASSERT_LE(handle, 0xffffffffLL) << "kind " << kind;
    }
  }
  for (const std::int32_t kind : {0, 4, -1, INT32_MAX, INT32_MIN}) {
    EXPECT_EQ(lib.CreateHushData(kind), 0) << "kind " << kind;
  }
}

TEST_F(Api, ANewVariableReadsZeroInEveryView) {
  for (const std::int32_t kind : {1, 2, 3}) {
    const std::int64_t h = NewVariable(kind);
    EXPECT_EQ(lib.GetHushData(h), 0);
    EXPECT_EQ(Bits(lib.GetHushDataDouble(h)), 0u) << "+0.0, not -0.0";
    EXPECT_EQ(Bits(lib.GetHushDataFloat(h)), 0u);
  }
}

TEST_F(Api, TheViewsShareTheSameEightBytes) {
  const std::int64_t h = NewVariable(2);
  ASSERT_EQ(lib.SetHushDataFloat(h, 1.5f), 1);
  EXPECT_EQ(lib.GetHushDataFloat(h), 1.5f);
  EXPECT_EQ(lib.GetHushData(h), static_cast<std::int64_t>(Bits(1.5f))) << "high four bytes zero";
  EXPECT_EQ(Bits(lib.GetHushDataDouble(h)), static_cast<std::uint64_t>(Bits(1.5f))) << "a subnormal double";

  ASSERT_EQ(lib.SetHushDataDouble(h, 1.0), 1);
  EXPECT_EQ(lib.GetHushData(h), static_cast<std::int64_t>(Bits(1.0)));
  EXPECT_EQ(Bits(lib.GetHushDataFloat(h)), 0u) << "the low four bytes of 1.0 are zero";

  // The stored integer is 0x13F800000: its low half is 1.0f, and bit 32 is set above it. Adding
  // 1.0f must leave 0x40000000, with that bit gone.
  ASSERT_EQ(lib.SetHushData(h, (std::int64_t{1} << 32) + Bits(1.0f)), 1);
  ASSERT_EQ(lib.AddHushDataFloat(h, 1.0f), 1);
  EXPECT_EQ(lib.GetHushData(h), static_cast<std::int64_t>(Bits(2.0f))) << "a float write zeroes bytes 4..7";
}

// One variable takes every pattern in turn, so each write must fully replace the last. The integer
// view cross-checks the floating-point getters, which could hide a change made the same way on
// writing and reading.
TEST_F(Api, EveryBitPatternSurvivesEveryView) {
  const std::int64_t h = NewVariable(3);
  for (const std::uint64_t bits : kDoublePatterns) {
    ASSERT_EQ(lib.SetHushDataDouble(h, AsDouble(bits)), 1);
    EXPECT_EQ(Bits(lib.GetHushDataDouble(h)), bits) << std::hex << bits;
    EXPECT_EQ(static_cast<std::uint64_t>(lib.GetHushData(h)), bits);
  }
  for (const std::uint32_t bits : kFloatPatterns) {
    ASSERT_EQ(lib.SetHushDataFloat(h, AsFloat(bits)), 1);
    EXPECT_EQ(Bits(lib.GetHushDataFloat(h)), bits) << std::hex << bits;
    EXPECT_EQ(static_cast<std::uint64_t>(lib.GetHushData(h)), bits) << "a float write zeroes bytes 4..7";
  }
  for (const std::uint64_t bits : kIntegerPatterns) {
    ASSERT_EQ(lib.SetHushData(h, static_cast<std::int64_t>(bits)), 1);
    EXPECT_EQ(static_cast<std::uint64_t>(lib.GetHushData(h)), bits) << std::hex << bits;
  }
}

TEST_F(Api, AddAndSubtractKeepTheStoredValueOnTheLeftAndWrap) {
  const std::int64_t h = NewVariable();
  ASSERT_EQ(lib.SetHushData(h, 10), 1);
  ASSERT_EQ(lib.SubHushData(h, 3), 1);
  EXPECT_EQ(lib.GetHushData(h), 7);
  ASSERT_EQ(lib.SetHushData(h, INT64_MAX), 1);
  ASSERT_EQ(lib.AddHushData(h, 1), 1);
  EXPECT_EQ(lib.GetHushData(h), INT64_MIN);
  ASSERT_EQ(lib.SubHushData(h, 1), 1);
  EXPECT_EQ(lib.GetHushData(h), INT64_MAX);
  ASSERT_EQ(lib.SetHushData(h, -5), 1);
  ASSERT_EQ(lib.AddHushData(h, INT64_MIN), 1);
  EXPECT_EQ(lib.GetHushData(h), INT64_MAX - 4);

  struct Case { double stored, x, expected; bool add; };
  // The last two are rounded once, in binary64: their exact results lie just beyond the
  // half-way point, and a wider sum rounded again to binary64 (double rounding, as a
  // long double computation gives) lands on the half-way point and rounds to even.
  for (const Case c : {Case{16777216.0, 1.0, 16777217.0, true}, Case{9007199254740992.0, 1.0, 9007199254740992.0, true},
                       Case{0.5, 2.0, -1.5, false},
                       Case{1.0, std::ldexp(1.0, -53) + std::ldexp(1.0, -105), 1.0000000000000002, true},
                       Case{1.0, std::ldexp(1.0, -54) + std::ldexp(1.0, -106), 1.0 - std::ldexp(1.0, -53), false}}) {
    ASSERT_EQ(lib.SetHushDataDouble(h, c.stored), 1);
    ASSERT_EQ(c.add ? lib.AddHushDataDouble(h, c.x) : lib.SubHushDataDouble(h, c.x), 1);
    EXPECT_EQ(lib.GetHushDataDouble(h), c.expected) << c.stored;
  }
  ASSERT_EQ(lib.SetHushDataFloat(h, 16777216.0f), 1);
  ASSERT_EQ(lib.AddHushDataFloat(h, 1.0f), 1);
  EXPECT_EQ(lib.GetHushDataFloat(h), 16777216.0f) << "binary32 arithmetic";
  ASSERT_EQ(lib.SubHushDataFloat(h, 0.5f), 1);
  EXPECT_EQ(lib.GetHushDataFloat(h), 16777215.5f);
}

TEST_F(Api, ArithmeticFollowsTheCallersRoundingMode) {
  const std::int64_t h = NewVariable();
  const double tiny = std::ldexp(1.0, -60);
  struct Case { int mode; std::uint64_t expected; };
  // 1.0 + 2^-60 is 1.0 to nearest, and the next double above 1.0 rounded upwards.
  for (const Case c : {Case{FE_TONEAREST, Bits(1.0)}, Case{FE_UPWARD, Bits(1.0) + 1}}) {
    ASSERT_EQ(lib.SetHushDataDouble(h, 1.0), 1);
    ASSERT_EQ(std::fesetround(c.mode), 0);
    // The result and the mode are saved and rounding to nearest is restored before any check,
    // since a failed ASSERT returns at once and would leave upward rounding on for later tests.
    const std::uint8_t added = lib.AddHushDataDouble(h, tiny);
    const int modeAfter = std::fegetround();
    std::fesetround(FE_TONEAREST);
    ASSERT_EQ(added, 1);
    EXPECT_EQ(modeAfter, c.mode) << "the library never changes the environment";
    EXPECT_EQ(Bits(lib.GetHushDataDouble(h)), c.expected) << "mode " << c.mode;
  }
  ASSERT_EQ(lib.SetHushDataFloat(h, 1.0f), 1);
  std::fesetround(FE_UPWARD);
  // 2^-30 is under half the 2^-23 gap above 1.0f, so rounding to nearest would give 1.0f back;
  // only upward rounding reaches the next float.
  const std::uint8_t added = lib.AddHushDataFloat(h, std::ldexp(1.0f, -30));
  std::fesetround(FE_TONEAREST);
  ASSERT_EQ(added, 1);
  EXPECT_EQ(Bits(lib.GetHushDataFloat(h)), Bits(1.0f) + 1) << "binary32, rounded upwards";
}

TEST_F(Api, HandlesThatNameNoVariableFailAndChangeNothing) {
  const std::int64_t h = NewVariable();
  ASSERT_EQ(lib.SetHushData(h, 77), 1);
  // h + 2^32 has the same low 32 bits as h, so it would be found if a lookup ignored the upper
  // half.
  std::vector<std::int64_t> bad = {0, -1, h + (std::int64_t{1} << 32), -h, INT64_MIN, INT64_MAX};
  if (h != 1) bad.push_back(h - 1);
  for (const std::int64_t handle : bad) {
    EXPECT_EQ(lib.GetHushData(handle), 0) << handle;
    EXPECT_EQ(Bits(lib.GetHushDataDouble(handle)), 0u);
    EXPECT_EQ(Bits(lib.GetHushDataFloat(handle)), 0u);
    EXPECT_EQ(lib.SetHushData(handle, 5), 0);
    EXPECT_EQ(lib.SetHushDataFloat(handle, 5.0f), 0);
    EXPECT_EQ(lib.AddHushData(handle, 5), 0);
    EXPECT_EQ(lib.SubHushDataDouble(handle, 5.0), 0);
    EXPECT_EQ(lib.AddHushDataFloat(handle, 5.0f), 0);
    lib.ReleaseHushData(handle);
  }
  EXPECT_EQ(lib.GetHushData(h), 77);
}

TEST_F(Api, AHandleCutTo32BitsAndSignExtendedIsNotFound) {
  std::int64_t high = 0;
  // The cut turns negative only when bit 31 is set, so variables are created until a handle has
  // it; those passed over stay live until TearDown.
  for (int i = 0; i < 200 && high == 0; ++i) {
    const std::int64_t h = NewVariable();
    if (h >= (std::int64_t{1} << 31)) high = h;
  }
  ASSERT_NE(high, 0) << "no handle at or above 2^31 in 200 creations";
  ASSERT_EQ(lib.SetHushData(high, 9), 1);
  // For example, 0x80000001 becomes -2147483647, which is 0xFFFFFFFF80000001 in 64 bits.
  const auto truncated = static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(high)));
  ASSERT_LT(truncated, 0);
  EXPECT_EQ(lib.GetHushData(truncated), 0);
  EXPECT_EQ(lib.SetHushData(truncated, 1), 0);
  EXPECT_EQ(lib.GetHushData(high), 9);
}

TEST_F(Api, AReleasedHandleBehavesAsOneNeverIssued) {
  const std::int64_t h = NewVariable();
  const std::int64_t other = NewVariable();
  ASSERT_EQ(lib.SetHushData(h, 5), 1);
  ASSERT_EQ(lib.SetHushData(other, 6), 1);
  // Nothing is created between this release and the checks, so h cannot have been given to a new
  // variable.
  lib.ReleaseHushData(h);
  EXPECT_EQ(lib.GetHushData(h), 0);
  EXPECT_EQ(lib.SetHushData(h, 5), 0);
  EXPECT_EQ(lib.AddHushData(h, 1), 0);
  lib.ReleaseHushData(h);
  EXPECT_EQ(lib.GetHushData(other), 6) << "releasing twice touched another variable";
}

TEST_F(Api, ReleaseAllEndsEveryHandle) {
  lib.ReleaseHushDataAll();
  std::vector<std::int64_t> handles;
  for (int i = 0; i < 100; ++i) {
    handles.push_back(NewVariable(1 + i % 3));
    // Values start at 1, since a live variable holding 0 would read the same as a released one.
    ASSERT_EQ(lib.SetHushData(handles.back(), i + 1), 1);
  }
  lib.ReleaseHushDataAll();
  for (const std::int64_t h : handles) EXPECT_EQ(lib.GetHushData(h), 0) << h;
  EXPECT_NE(NewVariable(), 0) << "the library works on after releasing everything";
}

// Works without the fixture because it unloads and reloads midway. Handles from the first load
// must mean nothing to the second, so no registry state may outlive the unload.
TEST(Load, UnloadingWithLiveVariablesAndLoadingAgainStartsAfresh) {
  HushLibrary lib;
  ASSERT_TRUE(lib.Load(ShippedLibraryName())) << lib.error();
  EXPECT_EQ(lib.GetHushData(1), 0) << "a fresh load has an empty registry";
  std::vector<std::int64_t> handles;
  // Reserved before the block below, so the vector's own buffer is allocated while leak detection
  // is on and the 50 pushes never reallocate.
  handles.reserve(50);
  {
#if defined(__SANITIZE_ADDRESS__)
    // These variables stay allocated after the unload, as the library promises: not a
    // leak for LeakSanitizer to report. (Their blocks were made in code that is gone
    // by the time it reports, so no suppression can name them.)
    const __lsan::ScopedDisabler liveAtUnload;
#endif
    for (int i = 0; i < 50; ++i) {
      handles.push_back(lib.CreateHushData(1));
      ASSERT_NE(handles.back(), 0);
      ASSERT_EQ(lib.SetHushData(handles.back(), 1000 + i), 1);
    }
  }
  lib.Unload();
  // If the library stayed mapped, the next load could hand back the same copy with its old
  // registry, and nothing would start afresh.
  EXPECT_FALSE(HushLibrary::IsMapped(ShippedLibraryName())) << "unloading must really unload";
  ASSERT_TRUE(lib.Load(ShippedLibraryName())) << lib.error();
  for (const std::int64_t h : handles) {
    EXPECT_EQ(lib.GetHushData(h), 0) << "handle " << h << " from the earlier load was found";
    EXPECT_EQ(lib.SetHushData(h, 1), 0);
  }
  // Created only after the old handles are checked, because a new handle could repeat one of their
  // numbers.
  const std::int64_t fresh = lib.CreateHushData(2);
  ASSERT_NE(fresh, 0);
  ASSERT_EQ(lib.AddHushData(fresh, 41), 1);
  EXPECT_EQ(lib.GetHushData(fresh), 41);
  lib.ReleaseHushDataAll();
}

}  // namespace
}  // namespace hush::test
