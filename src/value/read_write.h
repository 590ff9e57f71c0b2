// Reading and writing a variable's value word. Neither takes a lock or allocates;
// callers keep to the threading rules (no two calls on one variable at once, and no
// two drawing calls at once).
#pragma once

#include <cstdint>

#include "value/protected_value.h"

namespace hush::value {

// The variable's check word over its current guarded state and its address, for the
// table entry of the current slot index and the active slot. Never 0. Inline: every
// read and write computes it.
inline std::uint32_t ComputeCheckWord(const ProtectedValue& variable, std::uint32_t entry,
                                      std::uint32_t slot) noexcept {
  return variable.checkState.Compute(variable.ClassWord(), reinterpret_cast<std::uintptr_t>(&variable),
                                     variable.counter, entry, slot, *variable.indexWord,
                                     variable.slots[slot]->liveWord);
}

// The write proper, without argument tests: moves `plain` into a slot other than the
// active one, re-encodes the index, resets the old slot to its filler and returns the
// new check word, or 0 when the index word does not decode. Creation uses it to store
// the first value; the plain word stays in the caller's memory, for the caller to wipe.
std::uint64_t StoreWord(ProtectedValue& variable, const std::uint64_t& plain) noexcept;

// Moves the value word at `source` (its first kValueWordBytes bytes) into another slot
// and returns the new check word, or 0 when the expected word (the registry's, for the
// variable's current state) is 0, the source is absent, the length is below
// kValueWordBytes or the index word does not decode. Does not verify the state against
// the expected word: a write repairs a variable that fails its reads.
std::uint64_t WriteValue(ProtectedValue& variable, std::uint64_t expectedWord, const void* source,
                         std::int32_t length) noexcept;

// Writes exactly kValueWordBytes bytes of the value word to `destination` and returns
// true, or returns false and writes nothing when the expected word is 0, the
// destination is absent, the length is below kValueWordBytes, the index does not
// decode or the check word differs.
bool ReadValue(const ProtectedValue& variable, std::uint64_t expectedWord, void* destination,
               std::int32_t length) noexcept;

}  // namespace hush::value
