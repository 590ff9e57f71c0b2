// The one wipe primitive of the library, and a fixed-depth stack burn built on it.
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

// Wipes `depth` bytes of stack below the caller's frame: what the calls it just made
// (a mutex, a draw) left in their dead frames, saved registers included. Never
// inlined, so that its own frame lies where those frames lay.
void BurnStack(std::size_t depth) noexcept;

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
