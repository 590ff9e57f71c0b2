// A variable made through the internals, destroyed at the end of the scope; the
// expected check word is tracked the way the registry would track it.
#pragma once

#include <cstdint>

#include "value/protected_value.h"
#include "value/read_write.h"
#include "value/encoding.h"
#include "value/creation.h"
#include "value/value_kinds.h"

namespace hush::test {

class TestVariable {
 public:
  explicit TestVariable(std::int32_t kind = 1) {
    const value::CreatedValue created = value::CreateValue(kind);
    variable_ = created.variable;
    expected_ = created.firstCheckWord;
  }
  ~TestVariable() { value::DestroyValue(variable_); }
  TestVariable(const TestVariable&) = delete;
  TestVariable& operator=(const TestVariable&) = delete;

  bool valid() const { return variable_ != nullptr; }
  value::ProtectedValue& operator*() const { return *variable_; }
  value::ProtectedValue* operator->() const { return variable_; }
  std::uint64_t expected() const { return expected_; }

  // Writes and, like the exported functions, keeps the new word only if it is not 0.
  bool Write(std::uint64_t word) {
    const std::uint64_t next = value::WriteValue(*variable_, expected_, &word, value::kValueWordBytes);
    if (next != 0) expected_ = next;
    return next != 0;
  }
  bool Read(std::uint64_t& word) const {
    return value::ReadValue(*variable_, expected_, &word, value::kValueWordBytes);
  }

  std::int32_t ActiveIndex() const { return value::DecodeIndex(*variable_); }
  value::Slot& ActiveSlot() const { return *variable_->slots[value::SlotOf(ActiveIndex())]; }

 private:
  value::ProtectedValue* variable_ = nullptr;
  std::uint64_t expected_ = 0;
};

}  // namespace hush::test
