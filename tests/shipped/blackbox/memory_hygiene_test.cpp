// After any call of the shipped library returns, the plain value it handled (the value
// it read, its argument, its result) must be nowhere in the dead stack below the
// caller, and nor may anything else the call wrote there: every byte it wrote is 0
// again. The library is the one a game loads, built and inlined as it ships, and its
// functions are bound at load, so every frame the scan sees is the library's own.
#include <gtest/gtest.h>

#include <random>

#include "dead_stack.h"
#include "hush_library.h"

namespace hush::test {
namespace {

class ShippedLibraryHygiene : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kStackScanMeasuresThisBuild) GTEST_SKIP() << kStackScanSkipReason;
    ASSERT_TRUE(lib.Load(ShippedLibraryName())) << lib.error();
  }
  HushLibrary lib;
};

TEST_F(ShippedLibraryHygiene, NoValueCallLeavesAPlainValueInDeadStack) {
  for (const StackCase& c : EveryValueCall()) {
    EXPECT_EQ(LeftInDeadStack(lib, c), "") << Describe(c);
  }
}

TEST_F(ShippedLibraryHygiene, TheScanFindsAValueLeftInDeadStack) {
  EXPECT_TRUE(ScanFindsAPlantedValue());
}

// How often each function is probed in a row. A refill of the random engine's state is
// the deepest path a write or a creation takes: SlotRandom's engine refills at every
// state_size-th draw. Every write and every creation draws at least once, and all the
// draws of a run are made by its probed calls, so a run of more than state_size of them
// makes a refill happen inside a probed call, wherever the engine stood when it began.
int CallsInARow(Function f) {
  switch (f) {
    case Function::kReleaseHushData:
    case Function::kReleaseHushDataAll:
    case Function::kGetHushData:
    case Function::kGetHushDataDouble:
    case Function::kGetHushDataFloat: return 8;
    default: return static_cast<int>(std::mt19937::state_size) + 16;
  }
}

TEST_F(ShippedLibraryHygiene, EveryCallLeavesTheStackItWroteZero) {
  // The first creation of a load makes CounterRandom, which reads the random device,
  // whose frames lie deeper than any clearing reaches: what that one call leaves is
  // FirstCreation.LeavesNoneOfTheVariablesSecretsInTheDevicesFrames's to look at.
  lib.ReleaseHushData(lib.CreateHushData(1));
  for (const Function f : EveryFunction()) {
    const Footprint footprint = FootprintOfCall(lib, f, CallsInARow(f));
    EXPECT_EQ(footprint.left, "") << NameOf(f);
    EXPECT_GT(footprint.reached, 0u) << NameOf(f) << ": the probe saw no call";
  }
}

// Guards the footprint itself: a word left below the call is found, and one written and
// zeroed again is not.
[[gnu::noinline]] void LeaveAWordBehind(bool clear) {
  volatile std::uint64_t area[32];
  area[4] = 0x0F1E2D3C4B5A6978ULL;
  if (clear) area[4] = 0;
  static_cast<void>(area[4]);
  // The whole array stays one object in the frame: clang would otherwise keep only the
  // one word it touches, in a slot of its own near the top of the frame.
  __asm__ __volatile__("" : : "r"(area) : "memory");
}

TEST_F(ShippedLibraryHygiene, TheFootprintFindsAWordLeftBehind) {
  const Footprint left = FootprintOf([] { LeaveAWordBehind(false); }, 1);
  EXPECT_NE(left.left.find("0x0f1e2d3c4b5a6978"), std::string::npos) << left.left;
  const Footprint cleared = FootprintOf([] { LeaveAWordBehind(true); }, 1);
  EXPECT_EQ(cleared.left, "");
  EXPECT_GT(cleared.reached, 32u * 4) << "the zeroed word counts as written";
}

}  // namespace
}  // namespace hush::test
