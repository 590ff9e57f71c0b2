/*
 * Checks how a slot index is chosen, hidden in the index word and recovered from it. The choice
 * runs first on scripted draws with known results, then on the live generator, where only its
 * bounds can be checked. The index word is tested as a round trip and also against a pad computed
 * by a test helper, so encoder and decoder cannot merely agree with each other. Encoding advances
 * the counter, and the word is keyed by the advanced value.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "pad_rule.h"
#include "test_variable.h"
#include "value/encoding.h"

namespace hush::value {
namespace {

// Feeds ChooseSlotIndex the given draws and counts how many it took.
struct ScriptedDraws {
  std::vector<std::int32_t> values;
  std::size_t taken = 0;
  // at() throws once the script runs out, so a rule that draws too often fails instead of reading
  // past the end.
  std::int32_t operator()() { return values.at(taken++); }
};

TEST(ChooseSlotIndex, FollowsTheTenDrawRule) {
  struct Case {
    const char* name;
    std::int32_t residue;
    std::vector<std::int32_t> draws;
    std::int32_t expected;
    std::size_t drawsTaken;
  };
  // A draw is kept when its remainder by 3 differs from the old residue: with residue 1, the draws
  // 4, 7 and 10 are refused and 3 is kept. If the tenth matches too, it is used plus one, so 56
  // gives 57.
  const std::vector<Case> cases = {
      {"first draw fits", 0, {5}, 5, 1},
      {"skips the old residue", 1, {4, 7, 10, 3}, 3, 4},
      {"ten draws of residue 2 ending in 56 give 57", 2, {2, 5, 8, 11, 14, 17, 20, 23, 26, 56}, 57, 10},
      {"ten draws of residue 0 step the tenth up", 0, {3, 6, 9, 12, 15, 18, 21, 24, 27, 54}, 55, 10},
      {"ten draws of residue 1 ending in 1 give 2", 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 2, 10},
      {"residue 0 accepts residue 1 and 2", 0, {3, 2}, 2, 2},
  };
  for (const Case& c : cases) {
    ScriptedDraws draws{c.draws};
    EXPECT_EQ(ChooseSlotIndexWith(draws, c.residue), c.expected) << c.name;
    EXPECT_EQ(draws.taken, c.drawsTaken) << c.name;
  }
}

TEST(ChooseSlotIndex, NeverDrawsMoreThanTenTimesAndNeverKeepsTheResidue) {
  for (std::int32_t residue = 0; residue < 3; ++residue) {
    for (int i = 0; i < 20000; ++i) {
      int draws = 0;
      const std::int32_t index = ChooseSlotIndexWith(
          [&] {
            ++draws;
            return random::SlotRandom().Draw();
          },
          residue);
      ASSERT_LE(draws, 10);
      ASSERT_GE(index, 1);
      ASSERT_LE(index, 57);
      ASSERT_NE(index % 3, residue);
    }
  }
}

TEST(IndexBase, UsesTheUnsignedRemainderOfTheSignExtendedCounter) {
  struct Case { std::int32_t counter; std::int32_t base; };
  // -1 extends to 2^64 - 1, whose remainder by 56 is 15; a 32-bit conversion would give 31.
  for (const Case c : {Case{0, 0}, Case{55, 55}, Case{56, 0}, Case{4098, 4098 % 56}, Case{-1, 15},
                       Case{INT32_MIN, 0}, Case{INT32_MAX, INT32_MAX % 56}}) {
    EXPECT_EQ(IndexBase(c.counter), c.base) << "counter " << c.counter;
  }
}

TEST(IndexWord, DecodesWhatWasEncodedForEveryIndexAndEdgeCounter) {
  test::TestVariable variable;
  ASSERT_TRUE(variable.valid());
  for (const std::int32_t counterBefore : {-2, -1, 0, 1, 4096, INT32_MAX - 1, INT32_MAX, INT32_MIN}) {
    for (std::int32_t index = 1; index <= 64; ++index) {
      variable->counter = counterBefore;
      EncodeIndex(*variable, index);
      // The sum is unsigned because INT32_MAX must wrap to INT32_MIN, and signed overflow is
      // undefined.
      EXPECT_EQ(variable->counter, static_cast<std::int32_t>(static_cast<std::uint32_t>(counterBefore) + 1u));
      ASSERT_EQ(DecodeIndex(*variable), index) << "counter " << counterBefore;
    }
  }
}

TEST(IndexWord, IsTheIndexXorItsPadInReversedByteOrder) {
  test::TestVariable variable;
  ASSERT_TRUE(variable.valid());
  variable->counter = 99;
  variable->keyTail = 0xa1b2c3d4u;
  EncodeIndex(*variable, 17);
  // The index rule: the window starts at the index base, keyed by the counter's four
  // bytes and keyTail's.
  const std::int32_t counter = variable->counter;
  // Encoding moved the counter from 99 to 100, so the base is 100 % 56 = 44.
  std::uint8_t key[8];
  std::memcpy(key, &counter, 4);
  const std::uint32_t tail = variable->keyTail;
  std::memcpy(key + 4, &tail, 4);
  EXPECT_EQ(*variable->indexWord, test::GuardByTheRule(IndexBase(counter), key, 17));
}

TEST(IndexWord, OutsideOneToSixtyFourDoesNotDecode) {
  test::TestVariable variable;
  ASSERT_TRUE(variable.valid());
  for (const std::int32_t bad : {0, 65, -1, 1000}) {
    EncodeIndex(*variable, bad);
    // Zero is the failure answer, which is why valid indexes start at 1.
    EXPECT_EQ(DecodeIndex(*variable), 0) << bad;
  }
}

}  // namespace
}  // namespace hush::value
