/*
 * Checks the random source and the mix table against a reference engine and distribution built in
 * the test from the same seed. A scoped device mode supplies that seed and has to stand before the
 * object under test is constructed, since construction is when the device is read. Other tests
 * leave the device alone and check only what holds for any seed: the range, the coverage and the
 * difference between two tables. The rest make the device or the storage fail.
 */
#include <gtest/gtest.h>

#include <set>

#include "counting_allocator.h"
#include "fake_random_device.h"
#include "random/mix_table.h"
#include "random/process_random.h"
#include "random/random_source.h"

namespace hush::random {
namespace {

TEST(RandomSource, DrawsCoverTheWholeClosedRangeAndNothingElse) {
  struct Range { std::int32_t high; int draws; };
  // The draw counts give each value about 357, 195 and 98 expected hits. In the largest range the
  // chance that one of the 4096 values is missed is below 1e-38, so a gap means a wrong bound and
  // not bad luck.
  for (const Range range : {Range{56, 20000}, Range{1024, 200000}, Range{4096, 400000}}) {
    RandomSource source(1, range.high);
    std::set<std::int32_t> seen;
    for (int i = 0; i < range.draws; ++i) {
      const std::int32_t x = source.Draw();
      ASSERT_GE(x, 1);
      ASSERT_LE(x, range.high);
      seen.insert(x);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(range.high)) << "range [1, " << range.high << "]";
  }
}

// Seeds that use every one of the device's 32 bits: a seed cut to fewer bits on its
// way into the engine would give another sequence (and 65,536 tables for 16 bits).
constexpr std::uint32_t kWideSeeds[] = {12345u, 0xDEADBEEFu, 0x80000001u, 0xFFFFFFFFu, 0x7A3C0001u};

TEST(RandomSource, IsSeededOnceFromTheDeviceWithTheStandardSeeding) {
  for (const std::uint32_t seed : kWideSeeds) {
    const test::ScopedDeviceMode constant(test::DeviceMode::kConstant, seed);
    const std::uint64_t readsBefore = test::DeviceReads();
    RandomSource source(1, 56);
    EXPECT_EQ(test::DeviceReads(), readsBefore + 1);
    std::mt19937 reference(seed);
    // The standard fixes the output of mt19937 but leaves the distribution's algorithm to the
    // library, so the expected numbers are computed here and not written down as constants.
    std::uniform_int_distribution<std::int32_t> distribution(1, 56);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(source.Draw(), distribution(reference)) << "seed " << seed;
    EXPECT_EQ(test::DeviceReads(), readsBefore + 1) << "draws never read the device";
  }
}

TEST(MixTable, IsDrawnFromAllThirtyTwoBitsOfItsSeed) {
  for (const std::uint32_t seed : kWideSeeds) {
    const test::ScopedDeviceMode constant(test::DeviceMode::kConstant, seed);
    MixTable table(64, 1024);
    ASSERT_TRUE(table.HasEntries());
    std::mt19937 reference(seed);
    std::uniform_int_distribution<std::int32_t> distribution(1, 1024);
    for (std::int32_t i = 0; i < 64; ++i) {
      ASSERT_EQ(table.At(i), static_cast<std::uint32_t>(distribution(reference))) << "seed " << seed << ", entry " << i;
    }
  }
}

TEST(RandomSource, PassesOnEveryDeviceFailure) {
  for (const auto mode : {test::DeviceMode::kThrowRuntimeError, test::DeviceMode::kThrowSystemError,
                          test::DeviceMode::kThrowBadAlloc}) {
    const test::ScopedDeviceMode failing(mode);
    EXPECT_ANY_THROW(RandomSource(1, 56));
  }
}

TEST(MixTable, LoadedTableHasSixtyFourEntriesInRange) {
  const MixTable& table = TheMixTable();
  ASSERT_TRUE(table.HasEntries());
  EXPECT_EQ(table.count, 64);
  EXPECT_EQ(table.range, 1024);
  for (std::int32_t i = 0; i < 64; ++i) {
    EXPECT_GE(table.At(i), 1u);
    EXPECT_LE(table.At(i), 1024u);
  }
}

TEST(MixTable, AtReturnsEntriesWholeAndNeverNegative) {
  // A constant device makes the table predictable: the builder's draws are known.
  const test::ScopedDeviceMode constant(test::DeviceMode::kConstant, 99u);
  MixTable table(64, 1024);
  ASSERT_TRUE(table.HasEntries());
  std::mt19937 reference(99u);
  std::uniform_int_distribution<std::int32_t> distribution(1, 1024);
  // Without an entry above 255, a table that kept only the low byte of each entry would pass the
  // loop.
  bool sawHighEntry = false;
  for (std::int32_t i = 0; i < 64; ++i) {
    const auto expected = static_cast<std::uint32_t>(distribution(reference));
    EXPECT_EQ(table.At(i), expected) << "entry " << i;
    sawHighEntry |= expected > 255;
  }
  EXPECT_TRUE(sawHighEntry) << "no entry above 255 to check widening with";
  // Has the top bit of 16 set: read through a signed 16-bit type it would widen to 0xffffffff, not
  // 65535.
  table.entries[5] = 0xffff;
  EXPECT_EQ(table.At(5), 65535u);
}

TEST(MixTable, TwoBuildsGiveDifferentTables) {
  MixTable first(64, 1024);
  MixTable second(64, 1024);
  int same = 0;
  // Each table takes its own seed, so one differing entry is enough. Single entries may agree by
  // chance.
  for (std::int32_t i = 0; i < 64; ++i) same += first.At(i) == second.At(i) ? 1 : 0;
  EXPECT_LT(same, 64);
  EXPECT_NE(first.Digest(), second.Digest());
}

TEST(MixTable, WithoutStorageDrawsNothingAndHasNoEntries) {
  const test::AllocationCounts before = test::CurrentAllocations();
  {
    const test::ScopedAllocationFailure noStorage(0, true);
    const test::ScopedDeviceMode constant(test::DeviceMode::kConstant, 7u);
    MixTable table(64, 1024);
    EXPECT_FALSE(table.HasEntries());
    EXPECT_EQ(table.count, 64);
    EXPECT_EQ(table.range, 1024);
  }
  EXPECT_EQ(test::CurrentAllocations().liveBlocks, before.liveBlocks);
}

}  // namespace
}  // namespace hush::random
