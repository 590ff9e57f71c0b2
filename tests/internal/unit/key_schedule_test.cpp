/*
 * Checks value scrambling against a second computation of its byte rule, then that unscrambling
 * undoes it, that byte order is reversed and that bytewise addition drops carries. The expected
 * values read the process's own mixing table, so no particular entries are assumed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "bit_patterns.h"
#include "pad_rule.h"
#include "random/process_random.h"
#include "value/encoding.h"

namespace hush::value {
namespace {

// The value rule: the window starts at the slot index, keyed by its entry widened
// with its sign as a 16-bit number.
std::uint64_t ScrambleByTheRule(std::int32_t c, std::uint64_t plain) {
  // Index 64 wraps to entry 0; 1 to 63 pick their own entry. Narrowing to 16 bits first lets bit
  // 15 fill the upper key bytes: 0x8000 would widen to 0xffffffffffff8000.
  const auto widened = static_cast<std::int64_t>(static_cast<std::int16_t>(random::TheMixTable().At(c % 64)));
  std::uint8_t key[8];
  std::memcpy(key, &widened, 8);
  return test::GuardByTheRule(c, key, plain);
}

TEST(ScrambleValue, FollowsTheByteRuleForEveryIndex) {
  for (std::int32_t c = 1; c <= 64; ++c) {
    for (const std::uint64_t plain : test::kIntegerPatterns) {
      ASSERT_EQ(ScrambleValue(c, plain), ScrambleByTheRule(c, plain)) << "index " << c;
    }
  }
}

TEST(ScrambleValue, UnscrambleInvertsItForEveryIndexAndBitPattern) {
  std::mt19937_64 patterns(2024);
  for (std::int32_t c = 1; c <= 64; ++c) {
    for (const std::uint64_t plain : test::kIntegerPatterns) {
      ASSERT_EQ(UnscrambleValue(c, ScrambleValue(c, plain)), plain) << "index " << c;
    }
    for (int i = 0; i < 2000; ++i) {
      const std::uint64_t plain = patterns();
      ASSERT_EQ(UnscrambleValue(c, ScrambleValue(c, plain)), plain);
    }
  }
}

TEST(ScrambleValue, ReversesTheByteOrder) {
  // With the pad removed, plain byte 0 sits in scrambled byte 7 and byte 7 in byte 0.
  const std::int32_t c = 9;
  // Scrambling 0 yields the pad alone, since the pad is XORed in whatever the plain value is.
  const std::uint64_t pad = ScrambleValue(c, 0);
  const std::uint64_t scrambled = ScrambleValue(c, 0xAAull);
  EXPECT_EQ(scrambled ^ pad, 0xAAull << 56);
  EXPECT_EQ(ScrambleValue(c, 0xBBull << 56) ^ pad, 0xBBull);
}

TEST(AddBytes, AddsEachByteModulo256WithoutCarry) {
  // 0xff + 0x01 is 0x100, of which the byte keeps 0x00.
  EXPECT_EQ(AddBytes(0xff01ff01ff01ff01ULL, 0x01ff01ff01ff01ffULL), 0x0000000000000000ULL);
  EXPECT_EQ(AddBytes(0x8080808080808080ULL, 0x8080808080808080ULL), 0ULL);
  EXPECT_EQ(AddBytes(0x0102030405060708ULL, 0x1010101010101010ULL), 0x1112131415161718ULL);
  std::mt19937_64 words(7);
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t x = words(), y = words();
    const std::uint64_t sum = AddBytes(x, y);
    for (int k = 0; k < 8; ++k) {
      // Shifting before adding discards the lower bytes, so none of their carries reach the
      // expected byte.
      ASSERT_EQ(static_cast<std::uint8_t>(sum >> (8 * k)),
                static_cast<std::uint8_t>((x >> (8 * k)) + (y >> (8 * k))));
    }
  }
}

}  // namespace
}  // namespace hush::value
