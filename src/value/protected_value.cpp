#include "value/protected_value.h"

#include "platform/raw_allocator.h"
#include "platform/secure_wipe.h"

namespace hush::value {

ProtectedValue::~ProtectedValue() = default;

void ProtectedValue::ReleaseSlots() noexcept {
  for (Slot*& slot : slots) {
    if (slot == nullptr) continue;
    platform::SecureWipe(slot, sizeof(Slot));
    delete slot;
    slot = nullptr;
  }
}

void ProtectedValue::ReleaseStorage() noexcept {
  ReleaseSlots();
  if (indexWord != nullptr) {
    platform::SecureWipe(indexWord, sizeof(*indexWord));
    platform::RawRelease(indexWord);
    indexWord = nullptr;
  }
}

}  // namespace hush::value
