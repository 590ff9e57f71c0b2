#include "value/protected_value.h"

#include "platform/raw_allocator.h"
#include "platform/secure_wipe.h"

namespace hush::value {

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

}  // namespace hush::value
