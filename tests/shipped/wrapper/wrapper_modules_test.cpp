// Two modules of one process that each use the C++ wrapper (a game and a plugin, or a
// game and a library preloaded into it), linked into this program as a game links its
// modules: each keeps its own detection handler, binding keys and drawing lock, so that
// no module changes what another's objects report or how their handle words are bound.
// This program, which includes the header too, is a third.
#include <gtest/gtest.h>

#include <cstdint>

#include "hush.hpp"

extern "C" {
int first_install_handler();
int first_clear_handler();
int first_reports();
int first_detect();
std::uint64_t first_binding(const void* at);
const void* first_drawing_lock();
int first_wallet_reads_zero();
int second_install_handler();
int second_clear_handler();
int second_reports();
int second_detect();
std::uint64_t second_binding(const void* at);
const void* second_drawing_lock();
}

namespace {

int gOwnReports = 0;
void CountOwnReport(const hush::Detection&) noexcept { ++gOwnReports; }

TEST(WrapperModules, OneModulesHandlerChangeDoesNotReachAnother) {
  EXPECT_EQ(first_install_handler(), 0) << "the first module's handler starts unset";
  EXPECT_EQ(second_clear_handler(), 0) << "the second module saw the first one's handler";
  EXPECT_EQ(first_detect(), 1);
  EXPECT_EQ(first_reports(), 1) << "the second module's SetDetectionHandler(nullptr) silenced the first";
  EXPECT_EQ(second_detect(), 1);
  EXPECT_EQ(first_reports(), 1) << "the second module's detection reached the first module's handler";
  EXPECT_EQ(second_reports(), 0);
  EXPECT_EQ(hush::SetDetectionHandler(&CountOwnReport), nullptr) << "this program saw a module's handler";
  EXPECT_EQ(second_install_handler(), 0);
  EXPECT_EQ(second_detect(), 1);
  EXPECT_EQ(second_reports(), 1);
  EXPECT_EQ(first_reports(), 1);
  EXPECT_EQ(gOwnReports, 0);
  EXPECT_EQ(hush::SetDetectionHandler(nullptr), &CountOwnReport);
  EXPECT_EQ(first_clear_handler(), 1);
  EXPECT_EQ(second_clear_handler(), 1);
}

// Keys drawn apart give the same binding for one address once in 2^64 draws.
TEST(WrapperModules, EachModuleBindsWithKeysOfItsOwnAndHasItsOwnDrawingLock) {
  const int place = 0;
  EXPECT_NE(first_binding(&place), second_binding(&place));
  EXPECT_NE(first_binding(&place), hush::detail::Binding(&place, 0, 0));
  EXPECT_NE(first_drawing_lock(), second_drawing_lock());
  EXPECT_NE(first_drawing_lock(), static_cast<const void*>(&hush::detail::DrawingMutex()));
  EXPECT_EQ(first_wallet_reads_zero(), 1);
}

}  // namespace
