// Creating a protected variable: its blocks, its counter start, its keys, its filler,
// its first index and the write of 0 that leaves it ready.
#pragma once

#include <cstdint>

#include "value/protected_value.h"

namespace hush::value {

struct CreatedValue {
  ProtectedValue* variable = nullptr;
  std::uint32_t firstCheckWord = 0;
};

// Whether `kind` names a kind of variable: 1, 2 or 3.
constexpr bool IsKind(std::int32_t kind) { return kind >= 1 && kind <= 3; }

// A new variable of kind 1, 2 or 3 holding 0, with its first check word; or neither.
// Any other kind fails before anything is allocated or drawn. What a failed creation
// allocated is released again, on every way out. Throws only what the random device
// throws while CounterRandom is made on the first creation.
CreatedValue CreateValue(std::int32_t kind);

// Fills a freshly constructed variable: slots, counter, keys, index word, filler,
// first index, then the write of 0. Returns the first check word or 0.
std::uint64_t Initialise(ProtectedValue& variable);

}  // namespace hush::value
