#include <gtest/gtest.h>

#include "library_doors.h"
#include "api/process_state.h"
#include "fake_random_device.h"
#include "hush.h"
#include "random/process_random.h"
#include "value/check_state.h"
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
  value::ProtectedValue* variable = registry::UnmaskVariable(entry->maskedVariable);
  // Its block references are sealed under this load's keys, which the take-down wipes.
  const value::SealKeys sealedUnder = value::gSealKeys;
  api::StopProcessState();
  ASSERT_TRUE(api::StartProcessState());
  EXPECT_EQ(GetHushData(live), 0);
  EXPECT_TRUE(EntriesForTesting(*api::ActiveRegistry()).empty());
  const value::SealKeys now = value::gSealKeys;
  value::gSealKeys = sealedUnder;
  value::DestroyValue(variable);
  value::gSealKeys = now;
  delete entry;
}

// The keys every check word and every release depends on are derived at each load and
// are the load's own: never the wiped keys ({0, 1} for the place key), never a fixed
// derivation that a tool could compute once and use in every later run. Two loads with
// the real device, one after the other, and the keys of each.
TEST(LoadKeys, EveryLoadDerivesKeysOfItsOwn) {
  struct Keys {
    value::PlaceKey place;
    value::FieldKeys field;
    value::SealKeys seal;
  };
  Keys loads[2];
  for (Keys& keys : loads) {
    ReleaseHushDataAll();
    api::StopProcessState();
    ASSERT_TRUE(api::StartProcessState());
    keys = {value::gPlaceKey, value::gFieldKeys, value::gSealKeys};
  }
  for (const Keys& keys : loads) {
    EXPECT_FALSE(keys.place.mask == 0 && keys.place.factor == 1) << "the wiped place key";
    EXPECT_EQ(keys.place.factor & 1u, 1u) << "an odd factor: the product's low half is one-to-one";
    for (const std::uint64_t word : keys.field.field) EXPECT_NE(word, 0u);
    for (const std::uint64_t word : keys.field.own) EXPECT_NE(word, 0u);
    for (const std::uint64_t word : keys.seal.word) EXPECT_NE(word, 0u);
  }
  EXPECT_NE(loads[0].place.mask, loads[1].place.mask);
  EXPECT_NE(loads[0].place.factor, loads[1].place.factor);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(loads[0].field.field[i], loads[1].field.field[i]) << "field key " << i;
    EXPECT_NE(loads[0].field.own[i], loads[1].field.own[i]) << "own key's key " << i;
  }
  for (int i = 0; i < 6; ++i) EXPECT_NE(loads[0].seal.word[i], loads[1].seal.word[i]) << "seal key " << i;
}

}  // namespace
}  // namespace hush
