/*
 * Holds the value scrambling and AddBytes to slower restatements of the same rules.
 * ScrambleByTheRule derives a pad byte from the mix table for each plain byte, and ScrambleValue
 * must agree with it for indices 1 to 64. UnscrambleValue has no such reference here: it is
 * checked by round trips, so it rests on ScrambleValue being right. The random generators have
 * fixed seeds, so their inputs repeat from run to run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "random/process_random.h"
#include "value/key_schedule.h"

namespace hush::value {
namespace {

// The value rule spelled out byte by byte: scrambled byte 7-k is
// (low byte of At(c+k) + w[k] + k) XOR plain byte k, entries past 63 wrapping around.
std::uint64_t ScrambleByTheRule(std::int32_t c, std::uint64_t plain) {
  const random::MixTable& table = random::TheMixTable();
  // Index 64 takes entry 0. Sign extension from 16 bits makes w[2] to w[7] all 0x00 or all 0xff.
  const auto e = static_cast<std::int16_t>(table.At(c % 64));
  const auto widened = static_cast<std::int64_t>(e);
  std::uint8_t w[8], p[8], s[8];
  std::memcpy(w, &widened, 8);
  std::memcpy(p, &plain, 8);
  for (int k = 0; k < 8; ++k) {
    // For c = 62 the entries run 62, 63, 0, 1 and so on; the cast drops everything above the low
    // byte.
    const auto pad = static_cast<std::uint8_t>(table.At((c + k) % 64) + w[k] + static_cast<std::uint32_t>(k));
    s[7 - k] = static_cast<std::uint8_t>(pad ^ p[k]);
  }
  std::uint64_t scrambled;
  std::memcpy(&scrambled, s, 8);
  return scrambled;
}

const std::uint64_t kPatterns[] = {
    0x0000000000000000ULL, 0xffffffffffffffffULL, 0x8000000000000000ULL, 0x0000000000000001ULL,
    0x7ff8000000000001ULL /* NaN with a payload */, 0x3fc00000ULL /* float 1.5, high half 0 */,
    0x0123456789abcdefULL, 0x7fffffffffffffffULL};

TEST(ScrambleValue, FollowsTheByteRuleForEveryIndex) {
  for (std::int32_t c = 1; c <= 64; ++c) {
    for (const std::uint64_t plain : kPatterns) {
      ASSERT_EQ(ScrambleValue(c, plain), ScrambleByTheRule(c, plain)) << "index " << c;
    }
  }
}

TEST(ScrambleValue, UnscrambleInvertsItForEveryIndexAndBitPattern) {
  std::mt19937_64 patterns(2024);
  for (std::int32_t c = 1; c <= 64; ++c) {
    for (const std::uint64_t plain : kPatterns) {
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
  // XOR with zero changes nothing, so scrambling 0 yields the bare pad for this index.
  const std::uint64_t pad = ScrambleValue(c, 0);
  const std::uint64_t scrambled = ScrambleValue(c, 0xAAull);
  EXPECT_EQ(scrambled ^ pad, 0xAAull << 56);
  EXPECT_EQ(ScrambleValue(c, 0xBBull << 56) ^ pad, 0xBBull);
}

TEST(AddBytes, AddsEachByteModulo256WithoutCarry) {
  // Every byte pair sums to 0x100, so a carry leaking between bytes would leave a 1 in the next
  // one.
  EXPECT_EQ(AddBytes(0xff01ff01ff01ff01ULL, 0x01ff01ff01ff01ffULL), 0x0000000000000000ULL);
  EXPECT_EQ(AddBytes(0x8080808080808080ULL, 0x8080808080808080ULL), 0ULL);
  EXPECT_EQ(AddBytes(0x0102030405060708ULL, 0x1010101010101010ULL), 0x1112131415161718ULL);
  std::mt19937_64 words(7);
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t x = words(), y = words();
    const std::uint64_t sum = AddBytes(x, y);
    for (int k = 0; k < 8; ++k) {
      ASSERT_EQ(static_cast<std::uint8_t>(sum >> (8 * k)),
                static_cast<std::uint8_t>((x >> (8 * k)) + (y >> (8 * k))));
    }
  }
}

}  // namespace
}  // namespace hush::value
