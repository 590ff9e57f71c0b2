// Runs in a process of its own: nothing has created a variable before these tests, so
// CounterRandom does not exist yet. The tests run in the order written.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "api/process_state.h"
#include "counting_allocator.h"
#include "fake_random_device.h"
#include "hush.h"
#include "random/process_random.h"
#include "value/creation.h"
#include "value/protected_value.h"

namespace hush {
namespace {

TEST(FirstCreation, InvalidKindsNeverMakeCounterRandom) {
  const std::uint64_t reads = test::DeviceReads();
  for (const std::int32_t kind : {0, 4, -1, INT32_MAX}) {
    EXPECT_EQ(CreateHushData(kind), 0);
  }
  EXPECT_EQ(test::DeviceReads(), reads) << "the device was read: CounterRandom was made";
}

TEST(FirstCreation, ADeviceFailureFailsTheCreationAndTheNextOneTriesAgain) {
  const test::AllocationCounts before = test::CurrentAllocations();
  for (const auto mode : {test::DeviceMode::kThrowRuntimeError, test::DeviceMode::kThrowSystemError,
                          test::DeviceMode::kThrowBadAlloc}) {
    const test::ScopedDeviceMode failing(mode);
    EXPECT_EQ(CreateHushData(1), 0);
    // Inside, the exception passes on (before the variable is made);
    // the exported function turns it into 0.
    EXPECT_ANY_THROW(value::CreateValue(2));
  }
  EXPECT_EQ(test::CurrentAllocations().liveBlocks, before.liveBlocks) << "a failed creation leaked";

  const std::uint64_t reads = test::DeviceReads();
  const std::int64_t handle = CreateHushData(3);
  EXPECT_NE(handle, 0);
  EXPECT_EQ(test::DeviceReads(), reads + 1) << "CounterRandom is made by this creation";
  for (int i = 0; i < 10; ++i) {
    const std::int64_t another = CreateHushData(1 + i % 3);
    EXPECT_NE(another, 0);
    ReleaseHushData(another);
  }
  EXPECT_EQ(test::DeviceReads(), reads + 1) << "later creations read the device again";
  ReleaseHushData(handle);
}

TEST(ProcessStart, ADeviceFailureAtLoadLeavesEveryCallFailing) {
  api::StopProcessState();
  for (const auto mode : {test::DeviceMode::kThrowRuntimeError, test::DeviceMode::kThrowSystemError,
                          test::DeviceMode::kThrowBadAlloc}) {
    const test::AllocationCounts before = test::CurrentAllocations();
    {
      const test::ScopedDeviceMode failing(mode);
      EXPECT_FALSE(api::StartProcessState());
    }
    EXPECT_EQ(test::CurrentAllocations().liveBlocks, before.liveBlocks);
    EXPECT_EQ(api::ActiveRegistry(), nullptr);
    EXPECT_EQ(CreateHushData(1), 0);
    EXPECT_EQ(GetHushData(1), 0);
    EXPECT_EQ(SetHushData(1, 5), 0);
    EXPECT_EQ(AddHushDataFloat(1, 1.0f), 0);
    ReleaseHushData(1);
    ReleaseHushDataAll();
  }
  ASSERT_TRUE(api::StartProcessState());
  const std::int64_t handle = CreateHushData(1);
  EXPECT_NE(handle, 0);
  ReleaseHushData(handle);
}

TEST(ProcessStart, ATableWithoutStorageLetsEveryCreationFail) {
  api::StopProcessState();
  {
    // A constant device keeps the random device's own allocations out of the count:
    // the first allocation of the start is then the table's storage.
    const test::ScopedDeviceMode constant(test::DeviceMode::kConstant, 5u);
    const test::ScopedAllocationFailure failure(0, false);
    ASSERT_TRUE(api::StartProcessState()) << "missing table storage is no failure of the load";
  }
  EXPECT_FALSE(random::TheMixTable().HasEntries());
  for (std::int32_t kind = 1; kind <= 3; ++kind) EXPECT_EQ(CreateHushData(kind), 0);
  EXPECT_EQ(GetHushData(1), 0);
  api::StopProcessState();
  ASSERT_TRUE(api::StartProcessState());
  const std::int64_t handle = CreateHushData(1);
  EXPECT_NE(handle, 0);
  ReleaseHushData(handle);
}

// A device stuck on one value throws nothing, and nothing can tell it from a good one:
// the library works on, but every source is seeded alike, so each load draws the same
// mixing table and the same filler and slot choices. Values are still scrambled, but
// what should differ from one process to the next no longer does.
TEST(ProcessStart, AConstantDeviceStillWorksButRepeatsEveryDrawFromLoadToLoad) {
  std::vector<std::uint64_t> tableDigests;
  std::vector<std::uint64_t> fillers;
  for (int load = 0; load < 2; ++load) {
    api::StopProcessState();
    {
      const test::ScopedDeviceMode constant(test::DeviceMode::kConstant, 7u);
      ASSERT_TRUE(api::StartProcessState());
    }
    const std::int64_t handle = CreateHushData(1 + load);
    ASSERT_NE(handle, 0);
    ASSERT_EQ(SetHushData(handle, -12345), 1);
    ASSERT_EQ(AddHushData(handle, 45), 1);
    EXPECT_EQ(GetHushData(handle), -12300);
    ASSERT_EQ(SetHushDataDouble(handle, 0.5), 1);
    EXPECT_EQ(GetHushDataDouble(handle), 0.5);

    std::uint64_t expected = 0;
    value::ProtectedValue* variable = nullptr;
    ASSERT_TRUE(api::ActiveRegistry()->Lookup(handle, expected, variable));
    tableDigests.push_back(random::TheMixTable().Digest());
    fillers.push_back(variable->slots[0]->fillerWord);
    ReleaseHushData(handle);
  }
  EXPECT_EQ(tableDigests[0], tableDigests[1]) << "the same table in both loads";
  EXPECT_EQ(fillers[0], fillers[1]) << "the first variable of each load has the same filler";
  api::StopProcessState();
  ASSERT_TRUE(api::StartProcessState());
}

}  // namespace
}  // namespace hush
