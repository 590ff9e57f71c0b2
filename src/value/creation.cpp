#include "value/creation.h"

#include <memory>
#include <new>

#include "platform/raw_allocator.h"
#include "random/bit_mix.h"
#include "random/process_random.h"
#include "value/encoding.h"
#include "value/read_write.h"
#include "value/value_kinds.h"

namespace hush::value {

namespace {

ProtectedValue* NewOfKind(std::int32_t kind) {
  switch (kind) {
    case 1: return new (std::nothrow) ValueKind1();
    case 2: return new (std::nothrow) ValueKind2();
    case 3: return new (std::nothrow) ValueKind3();
    default: return nullptr;
  }
}

struct Destroyer {
  void operator()(ProtectedValue* variable) const noexcept { DestroyValue(variable); }
};

std::uint64_t FillerWord() {
  std::uint64_t word = 0;
  for (int k = 0; k < 8; ++k) {
    word |= static_cast<std::uint64_t>(random::SlotRandom().Draw()) << (8 * k);
  }
  return word;
}

}  // namespace

// Derives the variable's check keys and keyTail from material that costs no draw: the
// table's digest (new with every load), the variable's address and the creation
// sequence (new with every variable, so two variables never share keys, even one made
// at a freed variable's address with the same counter start), and its counter start.
// pre: variable.counter holds the drawn counter start.
// Initialise's step; not in creation.h, since only Initialise calls it. The tests'
// door (tests/support/library_doors.h) declares it for them.
void PrepareKeys(ProtectedValue& variable) noexcept {
  std::uint64_t seed = random::TheMixTable().Digest();
  seed = random::Mix64(seed ^ reinterpret_cast<std::uintptr_t>(&variable));
  seed = random::Mix64(seed ^ random::NextCreationSequence());
  seed ^= static_cast<std::uint32_t>(variable.counter);
  variable.keyTail = static_cast<std::uint32_t>(variable.checkState.Prepare(seed));
}

CreatedValue CreateValue(std::int32_t kind) {
  if (!IsKind(kind)) return {};
  if (!random::KeyMaterialReady()) return {};
  // Made before the variable exists. The first making reads the random device, whose
  // frames reach far deeper than the exported functions clear, and the registers they
  // save there must not hold where the variable lives.
  static_cast<void>(random::CounterRandom());
  std::unique_ptr<ProtectedValue, Destroyer> variable(NewOfKind(kind));
  if (!variable) return {};
  const std::uint64_t word = Initialise(*variable);
  if (word == 0) return {};
  return {variable.release(), static_cast<std::uint32_t>(word)};
}

std::uint64_t Initialise(ProtectedValue& variable) {
  random::RandomSource& counterRandom = random::CounterRandom();

  // The absent references sealed first: a failure below releases the blocks made so
  // far and sets every reference to absent again, and the destruction that follows
  // accepts only sealed references.
  variable.SealReferences();
  for (Slot*& slot : variable.slots) {
    slot = new (std::nothrow) Slot{0, 0};
    if (slot == nullptr) {
      variable.ReleaseSlots();
      return 0;
    }
  }

  variable.counter = counterRandom.Draw();
  PrepareKeys(variable);

  variable.indexWord = static_cast<std::uint64_t*>(platform::RawAllocate(sizeof(std::uint64_t)));
  if (variable.indexWord == nullptr) {
    variable.ReleaseSlots();
    return 0;
  }
  *variable.indexWord = 0;
  variable.SealReferences();

  for (Slot* slot : variable.slots) {
    slot->fillerWord = FillerWord();
    slot->liveWord = slot->fillerWord;
  }

  const std::int32_t firstIndex = ChooseSlotIndex(0);
  if (firstIndex == 0) return 0;
  EncodeIndex(variable, firstIndex);
  if (ComputeCheckWord(variable, KeyEntry(firstIndex), SlotOf(firstIndex)) == 0) return 0;

  // The write of the value 0, exactly as WriteValue performs it.
  static constexpr std::uint64_t kZero = 0;
  return StoreWord(variable, kZero);
}

}  // namespace hush::value
