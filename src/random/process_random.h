// The process-wide random objects: the mixing table, SlotRandom, CounterRandom and the
// creation sequence.
// The table and SlotRandom are made by the start-up code in a fixed order (table
// first) and taken down in reverse; CounterRandom is made on first use.
#pragma once

#include <optional>

#include "random/mix_table.h"
#include "random/random_source.h"

namespace hush::random {

// The sizes and ranges are constants, none a setting: the scrambling's windows
// (value/encoding.h) and every variable's stored slot indices rely on them, and each
// bound is explained where it is used.
// The table's entries: 64, so that every window of a slot index drawn from SlotRandom
// (1..56, and 8 entries) lies inside it.
inline constexpr std::int32_t kTableCount = 64;
// Each entry lies in 1..1024: a pad takes its low byte, the value key and the check
// word the whole entry.
inline constexpr std::int32_t kTableRange = 1024;
// SlotRandom draws 1..56: filler bytes and slot indices. 56 + 7 is the table's last
// entry, the end of the window of the largest drawn index.
inline constexpr std::int32_t kSlotRandomHigh = 56;
// CounterRandom draws 1..4096: a new variable's counter start.
inline constexpr std::int32_t kCounterRandomHigh = 4096;

// Constant-initialised, so no static constructor runs for them and no order between
// translation units matters: they exist only between MakeMixTable/MakeSlotRandom and
// the matching take-down.
extern std::optional<MixTable> gMixTable;
extern std::optional<RandomSource> gSlotRandom;

// Each throws what the random device throws, leaving its object absent.
void MakeMixTable();
void MakeSlotRandom();
void TakeDownSlotRandom() noexcept;
void TakeDownMixTable() noexcept;

// Both made, and the table has its entries: variables can be created.
inline bool KeyMaterialReady() {
  return gMixTable.has_value() && gMixTable->HasEntries() && gSlotRandom.has_value();
}

inline const MixTable& TheMixTable() { return *gMixTable; }
inline RandomSource& SlotRandom() { return *gSlotRandom; }

// A number that moves on at every call, for the key derivation of each new variable,
// so that no two variables of one load derive the same keys. Creations never run at
// once (callers' rule), so a plain counter serves.
std::uint64_t NextCreationSequence() noexcept;

// Made on the first call, exactly once, under the runtime's once-guard for
// function-local statics. If the random device throws, the guard stays unset and the
// next call tries again.
RandomSource& CounterRandom();

}  // namespace hush::random
