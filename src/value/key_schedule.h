// The two byte-wise keyings of a variable: the index rule, keyed by the counter and
// keyTail, and the value rule, keyed by the slot index. Both take their pad bytes from
// the mixing table at every use and reverse the byte order of the word they guard.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "random/process_random.h"
#include "value/protected_value.h"

namespace hush::value {

static_assert((random::kTableCount & (random::kTableCount - 1)) == 0,
              "the key window wraps with a mask");
static_assert(random::kSlotRandomHigh + kValueWordBytes - 1 == random::kTableCount - 1,
              "the windows of drawn slot indices end at the table's last entry");

// Entry i of the table, with i wrapped around the table. Slot indices from draws stay
// within 1..kSlotRandomHigh, whose windows of kValueWordBytes entries end at entry
// kSlotRandomHigh + 7 = kTableCount - 1 and are never wrapped; only index
// kSlotRandomHigh + 1 (the ten-draw rule) and decoded indices up to kMaxSlotIndex
// reach past the end, and they read the table's first entries again, the same ones
// for scrambling and unscrambling.
inline std::uint32_t KeyEntry(std::int32_t i) {
  return random::TheMixTable().At(i & (random::kTableCount - 1));
}

// Adds two words byte by byte, modulo 256 in each byte, with no carry between bytes.
inline std::uint64_t AddBytes(std::uint64_t x, std::uint64_t y) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  return ((x & ~kHigh) + (y & ~kHigh)) ^ ((x ^ y) & kHigh);
}

// Byte k of every pad adds k itself.
inline constexpr std::uint64_t kPadRamp = 0x0706050403020100ULL;

// The pad of a window: byte k (of kValueWordBytes) is (low byte of the table entry
// first + k) + key byte k + k, modulo 256. Every read and write builds two, so a window
// inside the table takes a few vector instructions; windows past the table's last
// entry (slot index kSlotRandomHigh + 1 and decoded indices above it) wrap around the
// table on the slow path.
inline std::uint64_t Pad(std::int32_t first, std::uint64_t key) {
#if defined(__SSE2__)
  if (first >= 0 && first <= random::kTableCount - kValueWordBytes) {
    const std::uint16_t* window = random::TheMixTable().entries + first;
    __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window));
    entries = _mm_and_si128(entries, _mm_set1_epi16(0x00ff));
    const __m128i low = _mm_packus_epi16(entries, entries);
    const __m128i keyed = _mm_add_epi8(low, _mm_cvtsi64_si128(static_cast<long long>(key)));
    const __m128i pad = _mm_add_epi8(keyed, _mm_cvtsi64_si128(static_cast<long long>(kPadRamp)));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(pad));
  }
#endif
  std::uint64_t low = 0;
  for (int k = 0; k < kValueWordBytes; ++k) {
    low |= static_cast<std::uint64_t>(KeyEntry(first + k) & 0xffu) << (8 * k);
  }
  return AddBytes(AddBytes(low, key), kPadRamp);
}

// Counter sign-extended to 64 bits and read as unsigned, mod kSlotRandomHigh (56):
// -1 gives 15 and -2^31 gives 0, not the remainders a signed division would give. The
// base lies in 0..kSlotRandomHigh - 1, so its window of eight entries ends within the
// table.
inline std::int32_t IndexBase(std::int32_t counter) {
  const auto widened = static_cast<std::uint64_t>(static_cast<std::int64_t>(counter));
  return static_cast<std::int32_t>(widened % static_cast<std::uint64_t>(random::kSlotRandomHigh));
}

inline std::uint64_t IndexPad(const ProtectedValue& variable) {
  const std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(variable.counter)) |
                            static_cast<std::uint64_t>(variable.keyTail) << 32;
  return Pad(IndexBase(variable.counter), key);
}

inline std::uint64_t ValuePad(std::int32_t slotIndex) {
  // The entry widened with its sign as a 16-bit number; entries lie in 1..1024, so in
  // practice byte 0 and 1 are the entry and the rest are zero.
  const auto entry = static_cast<std::int16_t>(KeyEntry(slotIndex));
  const auto key = static_cast<std::uint64_t>(static_cast<std::int64_t>(entry));
  return Pad(slotIndex, key);
}

// Scrambled byte 7-k is pad byte k XOR plain byte k.
inline std::uint64_t ScrambleValue(std::int32_t slotIndex, std::uint64_t plain) {
  return __builtin_bswap64(ValuePad(slotIndex) ^ plain);
}

// Plain byte k is pad byte k XOR scrambled byte 7-k.
inline std::uint64_t UnscrambleValue(std::int32_t slotIndex, std::uint64_t scrambled) {
  return ValuePad(slotIndex) ^ __builtin_bswap64(scrambled);
}

}  // namespace hush::value
