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

// How deep below the exported function the work of one call may reach, with room to
// spare: measured at most 360 bytes on Linux and 608 under Windows (whose frames carry
// shadow space and saved xmm6-xmm15), with GCC and with clang (the Windows release's
// compiler) alike, over thousands of calls of every kind, the engine's refills included. The memory hygiene tests scan 24 KiB of dead stack after
// every call that handles a value, on both platforms, and find nothing: if a change
// makes a call go deeper than this, they say so. Every 64 bytes more cost about a
// nanosecond and a half on every call.
#if defined(_WIN32)
inline constexpr std::size_t kStackScrubBytes = 1024;
#else
inline constexpr std::size_t kStackScrubBytes = 640;
#endif
static_assert(kStackScrubBytes % 64 == 0, "the clearing writes 64 bytes a step");

// Clears kStackScrubBytes of stack right below the caller's frame, then gives back
// `result`.
// pre: called by a frame that holds no plain value itself, right after the call that
// did the work returned, so that this frame lies where that work's frames lay.
// Never inlined, so that its frame is a frame of its own. The clearing calls nothing
// and touches no register that `result` may travel in (xmm5 is scratch in both
// calling conventions and declared clobbered), so `result` is never written to memory
// here. Aligned 16-byte stores: `rep stosb` was four times slower on the machines
// measured.
template <class T>
[[gnu::noinline]] T ScrubStackAndReturn(T result) noexcept {
#if defined(HUSH_BENCH_WITHOUT_STACK_SCRUB)
  // A benchmark tree's second library, which measures what the clearing costs. The
  // build refuses to install it or to test it.
  return result;
#else
  alignas(16) unsigned char area[kStackScrubBytes];
#if defined(__x86_64__)
  unsigned char* cursor = area;
  unsigned char* const end = area + sizeof(area);
  __asm__ __volatile__(
      "pxor %%xmm5, %%xmm5\n"
      "1:\n\t"
      "movaps %%xmm5, (%0)\n\t"
      "movaps %%xmm5, 16(%0)\n\t"
      "movaps %%xmm5, 32(%0)\n\t"
      "movaps %%xmm5, 48(%0)\n\t"
      "add $64, %0\n\t"
      "cmp %1, %0\n\t"
      "jb 1b"
      : "+r"(cursor)
      : "r"(end)
      : "xmm5", "memory", "cc");
#else
  SecureWipe(area, sizeof(area));
#endif
  return result;
#endif
}

}  // namespace hush::platform
