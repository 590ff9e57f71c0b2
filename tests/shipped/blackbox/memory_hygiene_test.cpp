// After any call of the shipped library returns, the plain value it handled (the value
// it read, its argument, its result) must be nowhere in the dead stack below the
// caller. The library is the one a game loads, built and inlined as it ships, and its
// functions are bound at load, so every frame the scan sees is the library's own.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace hush::test
