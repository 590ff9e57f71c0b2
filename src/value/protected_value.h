// The protected variable: three slots, a scrambled index word, a counter and the
// state of its check word. Plain value words never live here.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "value/check_state.h"

namespace hush::value {

static_assert(std::endian::native == std::endian::little,
              "value words are little-endian and are handled as native 64-bit words");

// The bytes of a value word: what every read gives and every write takes.
inline constexpr std::int32_t kValueWordBytes = 8;
// The storage places of every variable; the slot index names one by its residue.
inline constexpr std::uint32_t kSlotCount = 3;

// One storage place for the scrambled value word. liveWord holds the scrambled value
// while the slot is active and a copy of fillerWord otherwise.
struct Slot {
  std::uint64_t liveWord;
  std::uint64_t fillerWord;
};
static_assert(sizeof(Slot) == 16, "a slot is exactly its two words");

class ProtectedValue {
 public:
  virtual ~ProtectedValue();
  ProtectedValue(const ProtectedValue&) = delete;
  ProtectedValue& operator=(const ProtectedValue&) = delete;

  // The bits that tell the variable's class apart from the other kinds: the address
  // of its class's virtual table, read as bytes. Guarded by the check word, so a
  // variable whose class is swapped behind the library's back fails its next read.
  // Reading it never follows the pointer, so a forged one cannot crash a read.
  std::uint64_t ClassWord() const noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, static_cast<const void*>(this), sizeof(void*));
    return word;
  }

  Slot* slots[kSlotCount] = {nullptr, nullptr, nullptr};
  std::uint64_t* indexWord = nullptr;
  // Advanced by one at every index encoding; wraps from the largest to the most
  // negative value (conversions are modular in C++20, so no overflow is involved).
  std::int32_t counter = 0;
  // Bytes 4..7 of the index key, directly behind counter. Written once while the
  // variable is initialised, before its first index encoding, and never again.
  std::uint32_t keyTail = 0;
  CheckState checkState;

  // Wipe and release whichever of the slots (and the index word) are present, and set
  // their references to absent again.
  void ReleaseSlots() noexcept;
  void ReleaseStorage() noexcept;

  // Seals the four block references where they stand; creation does it twice: while
  // they are all absent, before the first block is made (so that a failed creation can
  // destroy what it made), and once every block is made. Nothing changes them
  // afterwards.
  void SealReferences() noexcept;
  // Whether a release may follow the block references: they are exactly those creation
  // last sealed, at this address. Four absent references are no exception: they pass
  // only where creation sealed them so. Reads the variable's own words and follows
  // none, so a forged reference cannot crash it.
  bool ReferencesIntact() const noexcept;

 protected:
  ProtectedValue() = default;
};

}  // namespace hush::value
