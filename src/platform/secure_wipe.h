// The one wipe primitive of the library.
//
// Registers that a callee saves can carry a plain value into dead stack too. The
// memory hygiene tests scan the stack below the caller after every exported call, on
// both platforms, and find nothing there: the value paths keep plain words in locals
// that are wiped, and make no call while a plain word sits in a callee-saved register.
// If a change ever makes that scan find a copy, wipe the stack depth the call used
// before returning (a fixed-depth burn) and measure its cost.
#pragma once

#include <cstddef>
#include <cstring>

namespace hush::platform {

// Overwrites n bytes at p with zeros in a way the optimiser may not drop, even when
// the object is dead right after (the usual fate of a local holding a plain value).
// The empty asm claims to read all memory through p, so the stores before it must
// happen. Inline, because the hot paths wipe a word or two on every call.
inline void SecureWipe(void* p, std::size_t n) noexcept {
  std::memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

// Wipes a local on every way out of the scope that holds it.
template <class T>
class WipeOnExit {
 public:
  explicit WipeOnExit(T& object) noexcept : object_(object) {}
  ~WipeOnExit() { SecureWipe(&object_, sizeof(T)); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  T& object_;
};

}  // namespace hush::platform
