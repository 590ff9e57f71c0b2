/*
 * Owns the process-wide mixing table and random sources, made and reset explicitly except the
 * counter source, which is built on first use.
 */
#include "random/process_random.h"

namespace hush::random {

std::optional<MixTable> gMixTable;
std::optional<RandomSource> gSlotRandom;

namespace {
std::uint64_t gCreationSequence = 0;
}  // namespace

void MakeMixTable() { gMixTable.emplace(kTableCount, kTableRange); }

void MakeSlotRandom() { gSlotRandom.emplace(1, kSlotRandomHigh); }

void TakeDownSlotRandom() noexcept { gSlotRandom.reset(); }

void TakeDownMixTable() noexcept { gMixTable.reset(); }

// The first call returns 1.
std::uint64_t NextCreationSequence() noexcept { return ++gCreationSequence; }

RandomSource& CounterRandom() {
  // A constructor that throws leaves it unbuilt, so the next call tries again.
  static RandomSource source(1, kCounterRandomHigh);
  return source;
}

}  // namespace hush::random
