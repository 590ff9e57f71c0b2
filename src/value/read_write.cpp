/*
 * Each write moves the value word to a different slot under a new index, and each read recomputes
 * the check word before unscrambling. WriteValue hands a local copy to StoreWord, whose returned
 * check word the caller must present to the next ReadValue.
 */
#include "value/read_write.h"

#include <cstring>

#include "platform/secure_wipe.h"
#include "value/encoding.h"

namespace hush::value {

std::uint64_t StoreWord(ProtectedValue& variable, const std::uint64_t& plain) noexcept {
  const std::int32_t oldIndex = DecodeIndex(variable);
  if (oldIndex == 0) return 0;
  const std::int32_t newIndex = ChooseSlotIndex(static_cast<std::int32_t>(SlotOf(oldIndex)));
  if (newIndex == 0) return 0;
  const std::uint32_t entry = KeyEntry(newIndex);
  // Overwrites the index word and advances its counter, so the old index is decoded first; both
  // failure returns precede it and leave the variable unchanged.
  EncodeIndex(variable, newIndex);
  variable.slots[SlotOf(newIndex)]->liveWord = ScrambleValue(newIndex, plain);
  Slot& old = *variable.slots[SlotOf(oldIndex)];
  // Cannot erase the new value: old index 5 (slot 2) rejects a draw of 8 but accepts 7 (slot 1).
  old.liveWord = old.fillerWord;
  return ComputeCheckWord(variable, entry, SlotOf(newIndex));
}

std::uint64_t WriteValue(ProtectedValue& variable, std::uint64_t expectedWord, const void* source,
                         std::int32_t length) noexcept {
  if (expectedWord == 0 || source == nullptr || length < kValueWordBytes) return 0;
  std::uint64_t plain = 0;
  platform::WipeOnExit wipePlain(plain);
  std::memcpy(&plain, source, sizeof(plain));
  return StoreWord(variable, plain);
}

bool ReadValue(const ProtectedValue& variable, std::uint64_t expectedWord, void* destination,
               std::int32_t length) noexcept {
  if (expectedWord == 0 || destination == nullptr || length < kValueWordBytes) return false;
  const std::int32_t slotIndex = DecodeIndex(variable);
  if (slotIndex == 0) return false;
  const std::uint32_t slot = SlotOf(slotIndex);
  // Compared before unscrambling, so a mismatch leaves the destination untouched.
  if (ComputeCheckWord(variable, KeyEntry(slotIndex), slot) != expectedWord) return false;

  std::uint64_t plain = 0;
  platform::WipeOnExit wipePlain(plain);
  plain = UnscrambleValue(slotIndex, variable.slots[slot]->liveWord);
  std::memcpy(destination, &plain, sizeof(plain));
  return true;
}

}  // namespace hush::value
