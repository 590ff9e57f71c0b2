// After any call returns, the plain value must be nowhere in the memory the library
// used: not in the variable's blocks, and not in the dead stack below the caller.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "library_doors.h"
#include "api/process_state.h"
#include "dead_stack.h"
#include "hush.h"
#include "platform/stack_scrub.h"
#include "random/process_random.h"
#include "value/protected_value.h"

namespace hush {
namespace {

bool BlocksHold(std::int64_t handle, std::uint64_t pattern, std::size_t bytes) {
  std::uint64_t expected = 0;
  value::ProtectedValue* variable = nullptr;
  if (!api::ActiveRegistry()->Lookup(handle, expected, variable)) return false;
  auto holds = [&](const void* block, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(block);
    for (std::size_t at = 0; at + bytes <= size; ++at) {
      if (std::memcmp(p + at, &pattern, bytes) == 0) return true;
    }
    return false;
  };
  bool found = holds(variable, sizeof(value::ProtectedValue)) || holds(variable->indexWord, 8);
  for (const value::Slot* slot : variable->slots) found = found || holds(slot, sizeof(value::Slot));
  return found;
}

// The functions as this binary links them: the internals built into the test, with
// the same boundary code as the shipped library.
#define HUSH_LINKED(name, operation, valueType, draws, handle) &::name,
const test::HushFunctions kLinked{HUSH_EXPORTED_FUNCTIONS(HUSH_LINKED)};
#undef HUSH_LINKED

std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }
std::uint64_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST(MemoryHygiene, NoValueCallLeavesAPlainValueInDeadStack) {
  if (!test::kStackScanMeasuresThisBuild) GTEST_SKIP() << test::kStackScanSkipReason;
  for (const test::StackCase& c : test::EveryValueCall()) {
    EXPECT_EQ(test::LeftInDeadStack(kLinked, c), "") << test::Describe(c);
  }
}

TEST(MemoryHygiene, TheScanFindsAValueLeftInDeadStack) { EXPECT_TRUE(test::ScanFindsAPlantedValue()); }

void RefillAtTheNextDraw() { EngineForTesting(random::SlotRandom()).seed(20261224u); }

// Makes every call once, the deepest path included, unprobed. The first creation makes
// CounterRandom (FirstCreation.LeavesNoneOfTheVariablesSecretsInTheDevicesFrames looks
// at what that call leaves). And where this program
// binds the C library lazily, the loader's resolver runs at the first call of each of
// its functions and leaves kilobytes of saved registers below the call: not in a
// probed call, then.
void MakeEveryCallOnce() {
  for (const test::Function f : test::EveryFunction()) {
    static_cast<void>(test::FootprintOfCall(kLinked, f, 1));
    static_cast<void>(test::FootprintOfCall(kLinked, f, 1, RefillAtTheNextDraw));
  }
}

// Every exported call, creation and release included, leaves every byte it wrote below
// its caller 0 again.
TEST(MemoryHygiene, EveryCallLeavesTheStackItWroteZero) {
  if (!test::kStackScanMeasuresThisBuild) GTEST_SKIP() << test::kStackScanSkipReason;
  MakeEveryCallOnce();
  for (const test::Function f : test::EveryFunction()) {
    const test::Footprint footprint = test::FootprintOfCall(kLinked, f, 4);
    EXPECT_EQ(footprint.left, "") << test::NameOf(f);
    EXPECT_GT(footprint.reached, 0u) << test::NameOf(f) << ": the probe saw no call";
  }
}

// The deepest path a call takes: the draw that refills the random engine's state, in a
// write or a creation. A reseeded engine refills at its next draw, so every probed call
// here takes that path. What it wrote must lie within the clearing, which starts in the
// exported function's own frame, right below the call, and be 0 again.
TEST(MemoryHygiene, TheDeepestPathStaysWithinTheClearing) {
  if (!test::kStackScanMeasuresThisBuild) GTEST_SKIP() << test::kStackScanSkipReason;
  MakeEveryCallOnce();
  constexpr std::size_t kOwnFrame = 64;
  using test::Function;
  for (const Function f : test::EveryFunction()) {
    const bool draws = f != Function::kGetHushData && f != Function::kGetHushDataDouble && f != Function::kGetHushDataFloat &&
                       f != Function::kReleaseHushData && f != Function::kReleaseHushDataAll;
    if (!draws) continue;
    const test::Footprint footprint = test::FootprintOfCall(kLinked, f, 3, RefillAtTheNextDraw);
    EXPECT_EQ(footprint.left, "") << test::NameOf(f);
    EXPECT_LE(footprint.reached, platform::kStackScrubBytes + kOwnFrame) << test::NameOf(f);
  }
}

struct BlockCase {
  const char* name;
  std::uint64_t pattern;  // the plain value written, which the blocks must not hold
  std::size_t bytes;
  void (*write)(std::int64_t handle);
};

const BlockCase kBlockCases[] = {
    {"SetHushData", 0x5A17C0DE9B3E4F21ULL, 8, [](std::int64_t h) { SetHushData(h, 0x5A17C0DE9B3E4F21LL); }},
    {"SetHushDataDouble", Bits(1234.5678), 8, [](std::int64_t h) { SetHushDataDouble(h, 1234.5678); }},
    {"SetHushDataFloat", Bits(12345.678f), 4, [](std::int64_t h) { SetHushDataFloat(h, 12345.678f); }},
    {"AddHushData onto 0", 0x1D2C3B4A59687706ULL, 8, [](std::int64_t h) { AddHushData(h, 0x1D2C3B4A59687706LL); }},
    {"AddHushDataDouble onto 0", Bits(0.1), 8, [](std::int64_t h) { AddHushDataDouble(h, 0.1); }},
    {"SubHushDataFloat from 0", Bits(-300.75f), 4, [](std::int64_t h) { SubHushDataFloat(h, 300.75f); }},
};

TEST(MemoryHygiene, NoWriteLeavesThePlainValueInTheVariablesBlocks) {
  for (const BlockCase& c : kBlockCases) {
    const std::int64_t handle = CreateHushData(2);
    ASSERT_NE(handle, 0);
    c.write(handle);
    EXPECT_FALSE(BlocksHold(handle, c.pattern, c.bytes)) << c.name;
    ReleaseHushData(handle);
  }
}

}  // namespace
}  // namespace hush
