// Clearing the stack a call used, at the exported boundary.
//
// Wiping named locals is not enough to keep a plain value out of dead stack: the
// compiler spills what it likes, and a register it keeps across a call (a mutex lock,
// a draw) is pushed by the callee's prologue and stays below the caller after the call
// returns. Where the copies land is the compiler's business, not the code's, so every
// exported call that handles a plain value does its work in a frame of its own and then
// clears the stack that work used, before it returns to the game.
#pragma once

#include <cstddef>

#include "platform/secure_wipe.h"

namespace hush::platform {

// How deep below the exported function the work of one call may reach. The memory
// hygiene tests scan 24 KiB of dead stack after every call that handles a value, on
// both platforms, and find nothing: if a change makes a call go deeper than this,
// they say so. Raising it costs about one store per 16 bytes on every call.
inline constexpr std::size_t kStackScrubBytes = 1536;

// Clears kStackScrubBytes of stack right below the caller's frame, then gives back
// `result`.
// pre: called by a frame that holds no plain value itself, right after the call that
// did the work returned, so that this frame lies where that work's frames lay.
// Never inlined, so that its frame is a frame of its own. The clearing calls nothing
// and touches no register that `result` may travel in, so `result` is never written
// to memory here.
template <class T>
[[gnu::noinline]] T ScrubStackAndReturn(T result) noexcept {
  alignas(16) unsigned char area[kStackScrubBytes];
#if defined(__x86_64__)
  void* cursor = area;
  std::size_t count = sizeof(area);
  __asm__ __volatile__("rep stosb" : "+D"(cursor), "+c"(count) : "a"(0) : "memory");
#else
  SecureWipe(area, sizeof(area));
#endif
  return result;
}

}  // namespace hush::platform
