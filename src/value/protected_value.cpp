#include "value/protected_value.h"

#include "platform/raw_allocator.h"
#include "platform/secure_wipe.h"

namespace hush::value {

namespace {

// The block references as words, in the order the seal takes them.
void ReferenceWords(const ProtectedValue& variable, std::uint64_t (&words)[4]) noexcept {
  for (std::uint32_t s = 0; s < kSlotCount; ++s) words[s] = reinterpret_cast<std::uintptr_t>(variable.slots[s]);
  words[3] = reinterpret_cast<std::uintptr_t>(variable.indexWord);
}

}  // namespace

// The kind's destructor has released the blocks (and nulled their references); the
// check keys are wiped by CheckState's own destructor, which runs after this body.
// What remains of the key schedule goes too, before the storage is reused.
ProtectedValue::~ProtectedValue() {
  platform::SecureWipe(&counter, sizeof(counter));
  platform::SecureWipe(&keyTail, sizeof(keyTail));
}

void ProtectedValue::ReleaseSlots() noexcept {
  for (Slot*& slot : slots) {
    if (slot == nullptr) continue;
    platform::SecureWipe(slot, sizeof(Slot));
    delete slot;
    slot = nullptr;
  }
}

void ProtectedValue::ReleaseStorage() noexcept {
  // Four separate blocks, each likely a cache miss when many variables are released:
  // ask for them together rather than one after another.
  for (const Slot* slot : slots) __builtin_prefetch(slot, 1);
  __builtin_prefetch(indexWord, 1);
  ReleaseSlots();
  if (indexWord != nullptr) {
    platform::SecureWipe(indexWord, sizeof(*indexWord));
    platform::RawRelease(indexWord);
    indexWord = nullptr;
  }
}

void ProtectedValue::SealReferences() noexcept {
  std::uint64_t words[4];
  ReferenceWords(*this, words);
  checkState.SealReferences(reinterpret_cast<std::uintptr_t>(this), words);
}

bool ProtectedValue::ReferencesIntact() const noexcept {
  std::uint64_t words[4];
  ReferenceWords(*this, words);
  // No exception for four absent references: an editor can write those and a class
  // word anywhere, and the destruction would then wipe and free that place. Creation
  // seals the absent references before it makes a block, so a half-made variable it
  // cleans up passes this check like a whole one.
  return checkState.ReferencesSealed(reinterpret_cast<std::uintptr_t>(this), words);
}

}  // namespace hush::value
