// The one wipe primitive of the library, for named objects that hold a plain value or
// key material: a call's locals, a released variable's keys and blocks.
//
// Wiping named objects does not reach the copies the compiler makes where no name
// shows them (spills, callee-saved registers pushed by a callee); the stack clearing
// after every exported call (platform/stack_scrub.h) takes care of those.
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
