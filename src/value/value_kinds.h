// The three kinds of protected variable, their creation and their destruction.
#pragma once

#include <cstdint>

#include "value/protected_value.h"

namespace hush::value {

// The kinds run the same code and hold the same fields; only their class differs, and
// the class enters every check word (and so the first handle) a variable produces.
class ValueKind1 final : public ProtectedValue {
 public:
  ValueKind1() = default;
  ~ValueKind1() override;
};

class ValueKind2 final : public ProtectedValue {
 public:
  ValueKind2() = default;
  ~ValueKind2() override;
};

class ValueKind3 final : public ProtectedValue {
 public:
  ValueKind3() = default;
  ~ValueKind3() override;
};

struct CreatedValue {
  ProtectedValue* variable = nullptr;
  std::uint32_t firstCheckWord = 0;
};

// A new variable of kind 1, 2 or 3 holding 0, with its first check word; or neither.
// Any other kind fails before anything is allocated or drawn. What a failed creation
// allocated is released again, on every way out. Throws only what the random device
// throws while CounterRandom is made on the first creation.
CreatedValue CreateValue(std::int32_t kind);

// Fills a freshly constructed variable: slots, counter, keys, index word, filler,
// first index, then the write of 0. Returns the first check word or 0.
std::uint64_t Initialise(ProtectedValue& variable);

// Derives the variable's check keys and keyTail from its counter start, its address,
// the table's digest and a creation sequence number that moves on at every call, so
// two variables never share keys, even one made at a freed variable's address with
// the same counter start. Costs no draw.
// pre: variable.counter holds the drawn counter start.
void PrepareKeys(ProtectedValue& variable) noexcept;

// Releases the variable and everything it owns (its virtual deleting destructor).
inline void DestroyValue(ProtectedValue* variable) noexcept { delete variable; }

}  // namespace hush::value
