// The encoding of a variable, whole: where its key bytes come from, how the slot index
// is chosen, how it is hidden in the index word and found again, and how the value word
// is scrambled into its slot. Every fixed number of the encoding is here, each with why
// it is that number. Both rules take their pad bytes from the mixing table at every use
// (nothing is cached in the variable) and reverse the byte order of the word they guard.
//
// None of it takes a lock or allocates; choosing an index draws from SlotRandom, so it
// keeps to the callers' rule that no two drawing calls overlap.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "random/process_random.h"
#include "value/protected_value.h"

namespace hush::value {

// ---- The fixed numbers, and what relies on each ---------------------------------------
//
// The table has kTableCount (64) entries; a window of the table is the kValueWordBytes
// (8) entries that key the 8 bytes of a word. SlotRandom draws 1..kSlotRandomHigh (56):
// 56 is the largest first entry whose window, 56..63, still ends at the table's last
// entry, so every drawn slot index keys its value from inside the table, and it is also
// the modulus of the index base, whose windows (0..55, ending at 62) stay inside too.
static_assert(random::kSlotRandomHigh + kValueWordBytes - 1 == random::kTableCount - 1,
              "the windows of drawn slot indices end at the table's last entry");

// At most this many draws choose one slot index, so that a write costs a bounded number
// of draws whatever the draws are; the tests that predict every draw count on it.
inline constexpr int kMaxSlotDraws = 10;

// The largest index DecodeIndex accepts: 64, above the 57 that
// ChooseSlotIndex can produce (a tenth draw of 56, stepped up by one). The bound is a
// test against damage, not the range of indices made: an index word changed behind the
// library's back almost never decodes to 1..64 at all, and one that decodes to 58..64
// still meets the check word. What keeps such an index inside the table is the window's
// wrap (KeyEntry), not this bound.
inline constexpr std::int32_t kMaxSlotIndex = 64;

static_assert((random::kTableCount & (random::kTableCount - 1)) == 0,
              "the key window wraps with a mask");

// ---- Key material: the table's entries ----------------------------------------------

// Entry i of the table, with i wrapped around the table. Slot indices from draws stay
// within 1..kSlotRandomHigh, whose windows end at entry kTableCount - 1 and are never
// wrapped; only index kSlotRandomHigh + 1 (the ten-draw rule) and decoded indices up to
// kMaxSlotIndex reach past the end, and they read the table's first entries again, the
// same ones for scrambling and unscrambling.
inline std::uint32_t KeyEntry(std::int32_t i) {
  return random::TheMixTable().At(i & (random::kTableCount - 1));
}

// Adds two words byte by byte, modulo 256 in each byte, with no carry between bytes.
inline std::uint64_t AddBytes(std::uint64_t x, std::uint64_t y) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  return ((x & ~kHigh) + (y & ~kHigh)) ^ ((x ^ y) & kHigh);
}

// Byte k of every pad adds k itself, so that a window of equal entries still gives
// eight different pad bytes.
inline constexpr std::uint64_t kPadRamp = 0x0706050403020100ULL;

// The pad of a window: byte k (of kValueWordBytes) is (low byte of the table entry
// first + k) + key byte k + k, modulo 256. Only an entry's low byte enters a pad: the
// scrambling's arithmetic is byte by byte, modulo 256. The entries' high bits (they lie in
// 1..kTableRange, 1024, up to eleven bits) still count: the value key carries a whole entry,
// and so does the check word. Every read and write builds two pads, so a window inside
// the table takes a few vector instructions; windows past the table's last entry (slot
// index kSlotRandomHigh + 1 and decoded indices above it) wrap around it on the slow path.
inline std::uint64_t Pad(std::int32_t first, std::uint64_t key) {
#if defined(__SSE2__)
  if (first >= 0 && first <= random::kTableCount - kValueWordBytes) {
    const std::uint16_t* window = random::TheMixTable().entries + first;
    __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window));
    entries = _mm_and_si128(entries, _mm_set1_epi16(0x00ff));  // the low byte of each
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

// ---- The slot index: chosen, hidden, found again ------------------------------------

// The active slot that a slot index names: its residue mod kSlotCount (3).
inline std::uint32_t SlotOf(std::int32_t slotIndex) {
  return static_cast<std::uint32_t>(slotIndex) % kSlotCount;
}

// Up to kMaxSlotDraws draws for an index whose residue differs from r; if all ten
// share it, the tenth is stepped up by one, which changes the residue. So the result
// lies in 1..57 (57 only from r = 2 and a tenth draw of 56) and no more than ten draws
// are made. `draw` yields values in 1..56; tests pass a scripted one.
template <class Draw>
std::int32_t ChooseSlotIndexWith(Draw&& draw, std::int32_t r) {
  std::int32_t candidate = 0;
  int draws = 0;
  do {
    ++draws;
    candidate = draws > kMaxSlotDraws ? candidate + 1 : draw();
  } while (candidate % static_cast<std::int32_t>(kSlotCount) == r);
  return (candidate == 0 || candidate > kMaxSlotIndex) ? 0 : candidate;
}

inline std::int32_t ChooseSlotIndex(std::int32_t r) {
  return ChooseSlotIndexWith([] { return random::SlotRandom().Draw(); }, r);
}

// Counter sign-extended to 64 bits and read as unsigned, mod kSlotRandomHigh (56):
// -1 gives 15 and -2^31 gives 0, not the remainders a signed division would give. The
// base lies in 0..kSlotRandomHigh - 1, so its window of eight entries ends within the
// table.
inline std::int32_t IndexBase(std::int32_t counter) {
  const auto widened = static_cast<std::uint64_t>(static_cast<std::int64_t>(counter));
  return static_cast<std::int32_t>(widened % static_cast<std::uint64_t>(random::kSlotRandomHigh));
}

// The index key is the counter's four bytes and keyTail's four, as they lie in the
// variable.
inline std::uint64_t IndexPad(const ProtectedValue& variable) {
  const std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(variable.counter)) |
                            static_cast<std::uint64_t>(variable.keyTail) << 32;
  return Pad(IndexBase(variable.counter), key);
}

// Advances the counter first: the new index word is keyed by the new counter.
inline void EncodeIndex(ProtectedValue& variable, std::int32_t slotIndex) {
  variable.counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(variable.counter) + 1u);
  const auto source = static_cast<std::uint64_t>(static_cast<std::int64_t>(slotIndex));
  *variable.indexWord = __builtin_bswap64(IndexPad(variable) ^ source);
}

// The stored index, or 0 when the index word does not decode to 1..kMaxSlotIndex (it,
// counter or keyTail was changed behind the library's back).
inline std::int32_t DecodeIndex(const ProtectedValue& variable) {
  const auto decoded =
      static_cast<std::int64_t>(IndexPad(variable) ^ __builtin_bswap64(*variable.indexWord));
  return (decoded >= 1 && decoded <= kMaxSlotIndex) ? static_cast<std::int32_t>(decoded) : 0;
}

// ---- The value word: scrambled into its slot ----------------------------------------

// The value key is the window's first entry widened with its sign as a 16-bit number;
// entries lie in 1..1024, so in practice bytes 0 and 1 are the entry and the rest are
// zero.
inline std::uint64_t ValuePad(std::int32_t slotIndex) {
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
