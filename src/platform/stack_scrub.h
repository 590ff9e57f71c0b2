// Clearing the stack and the scratch registers a call used, at the exported boundary.
//
// Wiping named locals is not enough to keep a plain value out of dead stack: the
// compiler spills what it likes, and a register it keeps across a call (a mutex lock,
// a draw) is pushed by the callee's prologue and stays below the caller after the call
// returns. Where the copies land is the compiler's business, not the code's, so every
// exported call that handles a plain value does its work in a frame of its own and then
// clears the stack that work used, and the scratch registers it may have left copies
// in, before it returns to the game.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/secure_wipe.h"

namespace hush::platform {

// How deep below the exported function one call's work may reach, Windows frames being
// deeper (shadow space, saved xmm6-xmm15); MemoryHygiene fails a call that goes deeper.
#if defined(_WIN32)
#define HUSH_STACK_SCRUB_BYTES 1024
#else
#define HUSH_STACK_SCRUB_BYTES 640
#endif
inline constexpr std::size_t kStackScrubBytes = HUSH_STACK_SCRUB_BYTES;
static_assert(kStackScrubBytes % 64 == 0, "the clearing writes 64 bytes a step");
static_assert(kStackScrubBytes < 4096, "the clearing moves the stack pointer within one page, unprobed");

#if defined(__x86_64__)
#define HUSH_STRINGIFY_(x) #x
#define HUSH_STRINGIFY(x) HUSH_STRINGIFY_(x)
// The clearing of kStackScrubBytes right below the caller's frame, up to the return
// address, the C++ wrapper's (include/hush_detail.hpp), which touches neither rax nor
// xmm0.
#define HUSH_CLEAR_STACK_BELOW_CALLER HUSH_HPP_CLEAR_STACK_BELOW_RETURN_ADDRESS("$" HUSH_STRINGIFY(HUSH_STACK_SCRUB_BYTES))

// The clearing, then every scratch register but the result's zeroed (the work leaves
// copies of the value it handled in them: the value read in r11 or rdi, an argument in
// a vector register), and the result given back where it came: an integer from the
// first argument's register into rax, a floating one in xmm0 throughout. Never inlined
// (naked), so that its clearing starts right below the caller's frame.
[[gnu::naked, gnu::noinline]] inline std::uint64_t ClearStackAndReturnWord(std::uint64_t) noexcept {
  __asm__("mov " HUSH_HPP_FIRST_ARGUMENT ", %rax\n\t" HUSH_CLEAR_STACK_BELOW_CALLER HUSH_HPP_SCRATCH_GENERAL_BUT_RAX
          HUSH_HPP_SCRATCH_XMM_BUT_XMM0 "pxor %xmm0, %xmm0\n\t ret");
}
[[gnu::naked, gnu::noinline]] inline double ClearStackAndReturnDouble(double) noexcept {
  __asm__(HUSH_CLEAR_STACK_BELOW_CALLER "xor %eax, %eax\n\t" HUSH_HPP_SCRATCH_GENERAL_BUT_RAX
          HUSH_HPP_SCRATCH_XMM_BUT_XMM0 "ret");
}
[[gnu::naked, gnu::noinline]] inline float ClearStackAndReturnFloat(float) noexcept {
  __asm__(HUSH_CLEAR_STACK_BELOW_CALLER "xor %eax, %eax\n\t" HUSH_HPP_SCRATCH_GENERAL_BUT_RAX
          HUSH_HPP_SCRATCH_XMM_BUT_XMM0 "ret");
}
#endif

#if defined(__aarch64__)
// Zeroes every scratch register but the one `result` is returned in (x0 or v0, bound
// to it here so that nothing moves it afterwards), as the x86-64 clearing above does.
// The callee-saved x19-x28 and the low halves of v8-v15 need nothing: every function
// the work called has given the game's values back.
template <class T>
[[gnu::always_inline]] inline T ClearScratchRegistersBut(T result) noexcept {
  if constexpr (std::is_floating_point_v<T>) {
    register T kept __asm__("v0") = result;
    __asm__ __volatile__("mov x0, xzr\n\t" HUSH_HPP_AARCH64_SCRATCH_GENERAL_BUT_X0 HUSH_HPP_AARCH64_SCRATCH_VECTOR_BUT_V0
                         : "+w"(kept)
                         :
                         : "x0", HUSH_HPP_AARCH64_SCRATCH_GENERAL_CLOBBERS, HUSH_HPP_AARCH64_SCRATCH_VECTOR_CLOBBERS);
    return kept;
  } else {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 8, "results travel in x0");
    register std::uint64_t kept __asm__("x0") = static_cast<std::uint64_t>(result);
    __asm__ __volatile__(HUSH_HPP_AARCH64_SCRATCH_GENERAL_BUT_X0 HUSH_HPP_AARCH64_SCRATCH_VECTOR_BUT_V0
                         "movi v0.2d, #0\n\t"
                         : "+r"(kept)
                         :
                         : HUSH_HPP_AARCH64_SCRATCH_GENERAL_CLOBBERS, HUSH_HPP_AARCH64_SCRATCH_VECTOR_CLOBBERS, "v0");
    return static_cast<T>(kept);
  }
}
#endif

// Zeroes `area`, kStackScrubBytes of the caller's frame: the stack half of the clearing
// where x86-64's naked form is not used (AArch64, other processors: the C++ wrapper's
// loop), and the benchmarks' variant that clears the stack and keeps the registers.
// Calls nothing and touches no register that a result may travel in (xmm5 is scratch
// in both calling conventions and declared clobbered).
[[gnu::always_inline]] inline void ClearStackArea(unsigned char* area) noexcept {
#if defined(__x86_64__)
  unsigned char* cursor = area;
  unsigned char* const end = area + kStackScrubBytes;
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
  // The Linux figure of kStackScrubBytes covers the AArch64 frames as well: the memory
  // hygiene tests, run under qemu-user, say so if a change makes a call go deeper.
  detail::ClearStackArea(area, kStackScrubBytes);
#endif
}

// Clears kStackScrubBytes of stack right below the caller's frame and every scratch
// register but the result's, then gives back `result`.
// pre: called by a frame that holds no plain value itself, right after the call that
// did the work returned, so that the clearing lies where that work's frames lay.
#if defined(__x86_64__)
template <class T>
[[gnu::always_inline]] inline T ScrubStackAndReturn(T result) noexcept {
  if constexpr (std::is_same_v<T, double>) {
    return ClearStackAndReturnDouble(result);
  } else if constexpr (std::is_same_v<T, float>) {
    return ClearStackAndReturnFloat(result);
  } else {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 8, "results travel in rax");
    return static_cast<T>(ClearStackAndReturnWord(static_cast<std::uint64_t>(result)));
  }
}
#else
// Elsewhere, a frame of its own never inlined, whose array lies where the work's
// frames lay.
template <class T>
[[gnu::noinline]] T ScrubStackAndReturn(T result) noexcept {
  alignas(16) unsigned char area[kStackScrubBytes];
  ClearStackArea(area);
#if defined(__aarch64__)
  return ClearScratchRegistersBut(result);
#else
  return result;
#endif
}
#endif

}  // namespace hush::platform
