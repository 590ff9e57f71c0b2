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

// How deep below the exported function the work of one call may reach, with room to
// spare over the deepest reach the memory hygiene tests' footprints see, with GCC and
// with clang (the Windows release's compiler) alike, over thousands of calls of every
// kind, the engine's refills included. Windows frames go deeper (shadow space, saved
// xmm6-xmm15), hence the larger figure there. The tests scan 24 KiB of dead stack after
// every call that handles a value, on both platforms, and find nothing: if a change
// makes a call go deeper than this, they say so. Every 64 bytes more is paid on every
// call (bench/results.md#what-clearing-the-stack-costs).
#if defined(_WIN32)
#define HUSH_STACK_SCRUB_BYTES 1024
#else
#define HUSH_STACK_SCRUB_BYTES 640
#endif
inline constexpr std::size_t kStackScrubBytes = HUSH_STACK_SCRUB_BYTES;
static_assert(kStackScrubBytes % 64 == 0, "the clearing writes 64 bytes a step");
static_assert(kStackScrubBytes < 4096, "the clearing moves the stack pointer within one page, unprobed");

#if defined(__x86_64__)
// The scratch registers of the calling convention, but rax and xmm0, which the result
// travels in. Callee-saved registers need nothing: every function the work called has
// given the game's values back. Basic asm (one %), for the naked clearing below.
#if defined(_WIN32)
#define HUSH_SCRATCH_GENERAL_BUT_RAX                                              \
  "xor %ecx, %ecx\n\t xor %edx, %edx\n\t xor %r8d, %r8d\n\t xor %r9d, %r9d\n\t" \
  "xor %r10d, %r10d\n\t xor %r11d, %r11d\n\t"
#define HUSH_SCRATCH_XMM_BUT_XMM0                                                 \
  "pxor %xmm1, %xmm1\n\t pxor %xmm2, %xmm2\n\t pxor %xmm3, %xmm3\n\t"             \
  "pxor %xmm4, %xmm4\n\t pxor %xmm5, %xmm5\n\t"
#define HUSH_FIRST_INTEGER_ARGUMENT "%rcx"
#else
#define HUSH_SCRATCH_GENERAL_BUT_RAX                                              \
  "xor %ecx, %ecx\n\t xor %edx, %edx\n\t xor %esi, %esi\n\t xor %edi, %edi\n\t" \
  "xor %r8d, %r8d\n\t xor %r9d, %r9d\n\t xor %r10d, %r10d\n\t xor %r11d, %r11d\n\t"
#define HUSH_SCRATCH_XMM_BUT_XMM0                                                  \
  "pxor %xmm1, %xmm1\n\t pxor %xmm2, %xmm2\n\t pxor %xmm3, %xmm3\n\t"              \
  "pxor %xmm4, %xmm4\n\t pxor %xmm5, %xmm5\n\t pxor %xmm6, %xmm6\n\t"              \
  "pxor %xmm7, %xmm7\n\t pxor %xmm8, %xmm8\n\t pxor %xmm9, %xmm9\n\t"              \
  "pxor %xmm10, %xmm10\n\t pxor %xmm11, %xmm11\n\t pxor %xmm12, %xmm12\n\t"        \
  "pxor %xmm13, %xmm13\n\t pxor %xmm14, %xmm14\n\t pxor %xmm15, %xmm15\n\t"
#define HUSH_FIRST_INTEGER_ARGUMENT "%rdi"
#endif
#define HUSH_STRINGIFY_(x) #x
#define HUSH_STRINGIFY(x) HUSH_STRINGIFY_(x)

// Clears kStackScrubBytes of stack right below the caller's frame, up to the return
// address (the slot right below it included), touching neither rax nor xmm0.
// Hazard: an array in a frame the compiler lays out cannot reach that last slot (a
// 16-byte aligned area ends 8 bytes below the return address), and the work's frame
// keeps what it likes there. So the clearing is naked: it moves the stack pointer down
// over the area (nothing writes below it, where a signal would land or a memory
// checker sees no live data), clears from there up, and puts the stack pointer back.
// Unaligned stores, so that a misaligned stack cannot fault; they cost what aligned
// ones do.
#define HUSH_CLEAR_STACK_BELOW_CALLER                                      \
  "sub $(" HUSH_STRINGIFY(HUSH_STACK_SCRUB_BYTES) " + 8), %rsp\n\t"        \
  "mov %rsp, %rcx\n\t"                                                     \
  "lea " HUSH_STRINGIFY(HUSH_STACK_SCRUB_BYTES) "(%rsp), %rdx\n\t"         \
  "pxor %xmm5, %xmm5\n"                                                    \
  "1:\n\t"                                                                 \
  "movups %xmm5, (%rcx)\n\t"                                               \
  "movups %xmm5, 16(%rcx)\n\t"                                             \
  "movups %xmm5, 32(%rcx)\n\t"                                             \
  "movups %xmm5, 48(%rcx)\n\t"                                             \
  "add $64, %rcx\n\t"                                                      \
  "cmp %rdx, %rcx\n\t"                                                     \
  "jb 1b\n\t"                                                              \
  "movq $0, (%rdx)\n\t"                                                    \
  "add $(" HUSH_STRINGIFY(HUSH_STACK_SCRUB_BYTES) " + 8), %rsp\n\t"

// The clearing, then every scratch register but the result's zeroed (the work leaves
// copies of the value it handled in them: the value read in r11 or rdi, an argument in
// a vector register), and the result given back where it came: an integer from the
// first argument's register into rax, a floating one in xmm0 throughout. Zero idioms,
// which the processor retires without executing. Never inlined (naked), so that its
// clearing starts right below the caller's frame.
[[gnu::naked, gnu::noinline]] inline std::uint64_t ClearStackAndReturnWord(std::uint64_t) noexcept {
  __asm__("mov " HUSH_FIRST_INTEGER_ARGUMENT ", %rax\n\t" HUSH_CLEAR_STACK_BELOW_CALLER HUSH_SCRATCH_GENERAL_BUT_RAX
          HUSH_SCRATCH_XMM_BUT_XMM0 "pxor %xmm0, %xmm0\n\t ret");
}
[[gnu::naked, gnu::noinline]] inline double ClearStackAndReturnDouble(double) noexcept {
  __asm__(HUSH_CLEAR_STACK_BELOW_CALLER "xor %eax, %eax\n\t" HUSH_SCRATCH_GENERAL_BUT_RAX HUSH_SCRATCH_XMM_BUT_XMM0 "ret");
}
[[gnu::naked, gnu::noinline]] inline float ClearStackAndReturnFloat(float) noexcept {
  __asm__(HUSH_CLEAR_STACK_BELOW_CALLER "xor %eax, %eax\n\t" HUSH_SCRATCH_GENERAL_BUT_RAX HUSH_SCRATCH_XMM_BUT_XMM0 "ret");
}
#endif

#if defined(__aarch64__)
// The scratch registers of AAPCS64, but x0 and v0, which the caller of
// ScrubStackAndReturn names by how it binds the result: x1-x17 (x16 and x17 being the
// linker's veneer registers, free between calls) and v1-v7, v16-v31 in full. The
// callee-saved x19-x28 and the low halves of v8-v15 need nothing: every function the
// work called has given the game's values back.
#define HUSH_AARCH64_SCRATCH_GENERAL_BUT_X0                                                  \
  "mov x1, xzr\n\t mov x2, xzr\n\t mov x3, xzr\n\t mov x4, xzr\n\t mov x5, xzr\n\t"        \
  "mov x6, xzr\n\t mov x7, xzr\n\t mov x8, xzr\n\t mov x9, xzr\n\t mov x10, xzr\n\t"       \
  "mov x11, xzr\n\t mov x12, xzr\n\t mov x13, xzr\n\t mov x14, xzr\n\t mov x15, xzr\n\t"   \
  "mov x16, xzr\n\t mov x17, xzr\n\t"
#define HUSH_AARCH64_SCRATCH_GENERAL_CLOBBERS                                                \
  "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13", "x14", "x15", \
      "x16", "x17"
#define HUSH_AARCH64_SCRATCH_VECTOR_BUT_V0                                                   \
  "movi v1.2d, #0\n\t movi v2.2d, #0\n\t movi v3.2d, #0\n\t movi v4.2d, #0\n\t"             \
  "movi v5.2d, #0\n\t movi v6.2d, #0\n\t movi v7.2d, #0\n\t movi v16.2d, #0\n\t"            \
  "movi v17.2d, #0\n\t movi v18.2d, #0\n\t movi v19.2d, #0\n\t movi v20.2d, #0\n\t"         \
  "movi v21.2d, #0\n\t movi v22.2d, #0\n\t movi v23.2d, #0\n\t movi v24.2d, #0\n\t"         \
  "movi v25.2d, #0\n\t movi v26.2d, #0\n\t movi v27.2d, #0\n\t movi v28.2d, #0\n\t"         \
  "movi v29.2d, #0\n\t movi v30.2d, #0\n\t movi v31.2d, #0\n\t"
#define HUSH_AARCH64_SCRATCH_VECTOR_CLOBBERS                                                 \
  "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v16", "v17", "v18", "v19", "v20", "v21", "v22",    \
      "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31"

// Zeroes every scratch register but the one `result` is returned in (x0 or v0, bound
// to it here so that nothing moves it afterwards), as the x86-64 clearing above does.
template <class T>
[[gnu::always_inline]] inline T ClearScratchRegistersBut(T result) noexcept {
  if constexpr (std::is_floating_point_v<T>) {
    register T kept __asm__("v0") = result;
    __asm__ __volatile__("mov x0, xzr\n\t" HUSH_AARCH64_SCRATCH_GENERAL_BUT_X0 HUSH_AARCH64_SCRATCH_VECTOR_BUT_V0
                         : "+w"(kept)
                         :
                         : "x0", HUSH_AARCH64_SCRATCH_GENERAL_CLOBBERS, HUSH_AARCH64_SCRATCH_VECTOR_CLOBBERS);
    return kept;
  } else {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 8, "results travel in x0");
    register std::uint64_t kept __asm__("x0") = static_cast<std::uint64_t>(result);
    __asm__ __volatile__(HUSH_AARCH64_SCRATCH_GENERAL_BUT_X0 HUSH_AARCH64_SCRATCH_VECTOR_BUT_V0 "movi v0.2d, #0\n\t"
                         : "+r"(kept)
                         :
                         : HUSH_AARCH64_SCRATCH_GENERAL_CLOBBERS, HUSH_AARCH64_SCRATCH_VECTOR_CLOBBERS, "v0");
    return static_cast<T>(kept);
  }
}
#endif

// Zeroes `area`, kStackScrubBytes of the caller's frame: the stack half of the clearing
// where x86-64's naked form is not used (AArch64, other processors), and the benchmarks'
// variant that clears the stack and keeps the registers. Calls nothing and touches no
// register that a result may travel in (xmm5 is scratch in both calling conventions
// and declared clobbered).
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
#elif defined(__aarch64__)
  // Pairs of the zero register: no call (a call to memset would leave this frame's own
  // frame record and saved registers below the area) and no vector register. The
  // Linux figure of kStackScrubBytes covers the AArch64 frames as well: the memory
  // hygiene tests, run under qemu-user, say so if a change makes a call go deeper.
  unsigned char* cursor = area;
  unsigned char* const end = area + kStackScrubBytes;
  __asm__ __volatile__(
      "1:\n\t"
      "stp xzr, xzr, [%0]\n\t"
      "stp xzr, xzr, [%0, #16]\n\t"
      "stp xzr, xzr, [%0, #32]\n\t"
      "stp xzr, xzr, [%0, #48]\n\t"
      "add %0, %0, #64\n\t"
      "cmp %0, %1\n\t"
      "b.lo 1b"
      : "+r"(cursor)
      : "r"(end)
      : "memory", "cc");
#else
  SecureWipe(area, kStackScrubBytes);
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
