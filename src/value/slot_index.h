// Choosing, hiding and recovering the slot index: the number whose residue mod 3 names
// the active slot and whose table window keys the value.
#pragma once

#include <cstdint>

#include "random/process_random.h"
#include "value/key_schedule.h"
#include "value/protected_value.h"

namespace hush::value {

inline constexpr std::int32_t kMaxSlotIndex = 64;
inline constexpr int kMaxSlotDraws = 10;

inline std::uint32_t SlotOf(std::int32_t slotIndex) {
  return static_cast<std::uint32_t>(slotIndex) % kSlotCount;
}

// Up to ten draws for an index whose residue differs from r; if all ten share it, the
// tenth is stepped up by one, which changes the residue. So the result lies in 1..57
// (57 only from r = 2 and a tenth draw of 56) and no more than ten draws are made.
// `draw` yields values in 1..56; tests pass a scripted one.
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

// Advances the counter first: the new index word is keyed by the new counter.
inline void EncodeIndex(ProtectedValue& variable, std::int32_t slotIndex) {
  variable.counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(variable.counter) + 1u);
  const auto source = static_cast<std::uint64_t>(static_cast<std::int64_t>(slotIndex));
  *variable.indexWord = __builtin_bswap64(IndexPad(variable) ^ source);
}

// The stored index, or 0 when the index word does not decode to 1..64 (it, counter or
// keyTail was changed behind the library's back).
inline std::int32_t DecodeIndex(const ProtectedValue& variable) {
  const auto decoded =
      static_cast<std::int64_t>(IndexPad(variable) ^ __builtin_bswap64(*variable.indexWord));
  return (decoded >= 1 && decoded <= kMaxSlotIndex) ? static_cast<std::int32_t>(decoded) : 0;
}

}  // namespace hush::value
