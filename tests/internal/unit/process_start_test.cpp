/*
 * Restarts the process-wide state on a predictable device to check what a start builds, in which
 * order, and what it forgets. The fixture stops the running state, starts it again while counting
 * device reads, and afterwards restores a normally seeded start.
 */
#include <gtest/gtest.h>

#include "library_doors.h"
#include "api/process_state.h"
#include "fake_random_device.h"
#include "hush.h"
#include "random/process_random.h"
#include "value/value_kinds.h"

namespace hush {
namespace {

// Restarts the process-wide objects with a device that hands out 1000, 1001, ...
class ProcessStart : public ::testing::Test {
 protected:
  void SetUp() override {
    api::StopProcessState();
    const test::ScopedDeviceMode sequence(test::DeviceMode::kSequence, 1000u);
    readsBefore = test::DeviceReads();
    started = api::StartProcessState();
    readsAfter = test::DeviceReads();
  }
  void TearDown() override {
    // Must come before the stop, which would leave live variables allocated with no registry to
    // find them.
    ReleaseHushDataAll();
    api::StopProcessState();
    ASSERT_TRUE(api::StartProcessState());
  }
  bool started = false;
  std::uint64_t readsBefore = 0, readsAfter = 0;
};

TEST_F(ProcessStart, BuildsTheTableFirstThenSlotRandomThenAnEmptyRegistry) {
  ASSERT_TRUE(started);
  EXPECT_EQ(readsAfter - readsBefore, 2u) << "one device read for the table, one for SlotRandom";
  // The first device read returned 1000, so an equal engine and distribution, drawn in index
  // order, reproduce the table.
  std::mt19937 tableReference(1000u);
  std::uniform_int_distribution<std::int32_t> entries(1, 1024);
  for (std::int32_t i = 0; i < 64; ++i) {
    ASSERT_EQ(random::TheMixTable().At(i), static_cast<std::uint32_t>(entries(tableReference))) << i;
  }
  // Engine equality compares the whole state, so this also shows that nothing has drawn from
  // SlotRandom yet.
  EXPECT_TRUE(EngineForTesting(random::SlotRandom()) == std::mt19937(1001u)) << "SlotRandom was seeded second";
  ASSERT_NE(api::ActiveRegistry(), nullptr);
  EXPECT_TRUE(EntriesForTesting(*api::ActiveRegistry()).empty());
  EXPECT_EQ(GetHushData(1), 0);
}

TEST_F(ProcessStart, ARestartForgetsEveryHandleOfTheEarlierStart) {
  const std::int64_t handle = CreateHushData(1);
  ASSERT_NE(handle, 0);
  ASSERT_EQ(SetHushData(handle, 5), 1);
  ReleaseHushDataAll();
  const std::int64_t live = CreateHushData(1);
  ASSERT_EQ(SetHushData(live, 6), 1);
  // A take-down leaves variables and their entries alone; keep them to free by hand.
  registry::RegistryEntry* entry = EntriesForTesting(*api::ActiveRegistry()).at(live);
  // Both pointers are fetched before the stop, because the restarted registry is empty and cannot
  // lead back to them.
  value::ProtectedValue* variable = registry::UnmaskVariable(entry->maskedVariable);
  api::StopProcessState();
  ASSERT_TRUE(api::StartProcessState());
  EXPECT_EQ(GetHushData(live), 0);
  EXPECT_TRUE(EntriesForTesting(*api::ActiveRegistry()).empty());
  // TearDown's release cannot reach this pair, so variable and entry are each freed here.
  value::DestroyValue(variable);
  delete entry;
}

}  // namespace
}  // namespace hush
