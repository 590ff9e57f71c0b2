// The three kinds of protected variable and their destruction.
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

// Whether the variable's class word is that of one of the three kinds. Reads the word
// and never follows it.
bool IsOwnKind(const ProtectedValue& variable) noexcept;

// Releases the variable and everything it owns (its virtual deleting destructor). A
// variable whose class word is not one of the kinds', or whose block references are
// not the ones its creation sealed, is left as it is, undestroyed and unwritten: the
// destructor is called through the class word and wipes and frees what the references
// name, and words an editor wrote would send the call, the wipe or the free wherever
// they point. Such a variable stays allocated until the process ends.
inline void DestroyValue(ProtectedValue* variable) noexcept {
  if (variable != nullptr && IsOwnKind(*variable) && variable->ReferencesIntact()) delete variable;
}

}  // namespace hush::value
