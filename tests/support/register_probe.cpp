#include "register_probe.h"

#include <cstddef>

namespace hush::test {

static_assert(offsetof(ProbedCall, integer) == 8 && offsetof(ProbedCall, floating) == 24 &&
                  offsetof(ProbedCall, filler) == 40,
              "the offsets the probe's code reads");
static_assert(offsetof(RegisterFile, xmm) == 8 * kGeneralRegisterCount, "the offsets the probe's code writes");

ProbedCall CallOf(const void* function, std::int64_t handle, std::uint64_t argument,
                  bool floatingArgument, std::uint64_t filler) {
  ProbedCall call{function, {static_cast<std::uint64_t>(handle), filler}, {filler, filler}, filler};
  if (!floatingArgument) {
    call.integer[1] = argument;
  } else {
#if defined(_WIN32)
    call.floating[1] = argument;
#else
    call.floating[0] = argument;
#endif
  }
  return call;
}

}  // namespace hush::test

#if !defined(__x86_64__)
#error "the register probe is written for x86-64"
#endif

// Stores every register into the RegisterFile at %rax, in the order of its fields;
// rax itself was saved at 0(%rsp) and goes through rcx, which is stored first.
#define HUSH_PROBE_STORE_ALL                                                              \
  "mov %rbx, 8(%rax)\n mov %rcx, 16(%rax)\n mov %rdx, 24(%rax)\n mov %rsi, 32(%rax)\n"  \
  "mov %rdi, 40(%rax)\n mov %r8, 48(%rax)\n mov %r9, 56(%rax)\n mov %r10, 64(%rax)\n"   \
  "mov %r11, 72(%rax)\n mov %r12, 80(%rax)\n mov %r13, 88(%rax)\n mov %r14, 96(%rax)\n" \
  "mov %r15, 104(%rax)\n mov (%rsp), %rcx\n mov %rcx, 0(%rax)\n"                        \
  "movdqu %xmm0, 112(%rax)\n movdqu %xmm1, 128(%rax)\n movdqu %xmm2, 144(%rax)\n"       \
  "movdqu %xmm3, 160(%rax)\n movdqu %xmm4, 176(%rax)\n movdqu %xmm5, 192(%rax)\n"       \
  "movdqu %xmm6, 208(%rax)\n movdqu %xmm7, 224(%rax)\n movdqu %xmm8, 240(%rax)\n"       \
  "movdqu %xmm9, 256(%rax)\n movdqu %xmm10, 272(%rax)\n movdqu %xmm11, 288(%rax)\n"     \
  "movdqu %xmm12, 304(%rax)\n movdqu %xmm13, 320(%rax)\n movdqu %xmm14, 336(%rax)\n"    \
  "movdqu %xmm15, 352(%rax)\n"

// Sets every register from the ProbedCall at %r11 (the filler everywhere, then the
// arguments) and calls its function through r11.
#define HUSH_PROBE_FILL_AND_CALL(FIRST, SECOND)                                           \
  "mov 40(%r11), %rax\n mov %rax, %rbx\n mov %rax, %rcx\n mov %rax, %rdx\n"             \
  "mov %rax, %rsi\n mov %rax, %rdi\n mov %rax, %r8\n mov %rax, %r9\n mov %rax, %r10\n"  \
  "mov %rax, %r12\n mov %rax, %r13\n mov %rax, %r14\n mov %rax, %r15\n"                 \
  "movq %rax, %xmm2\n punpcklqdq %xmm2, %xmm2\n movdqa %xmm2, %xmm3\n"                  \
  "movdqa %xmm2, %xmm4\n movdqa %xmm2, %xmm5\n movdqa %xmm2, %xmm6\n"                   \
  "movdqa %xmm2, %xmm7\n movdqa %xmm2, %xmm8\n movdqa %xmm2, %xmm9\n"                   \
  "movdqa %xmm2, %xmm10\n movdqa %xmm2, %xmm11\n movdqa %xmm2, %xmm12\n"                \
  "movdqa %xmm2, %xmm13\n movdqa %xmm2, %xmm14\n movdqa %xmm2, %xmm15\n"                \
  "movdqa %xmm2, %xmm0\n movdqa %xmm2, %xmm1\n"                                         \
  "movq 24(%r11), %xmm0\n movq 32(%r11), %xmm1\n"                                       \
  "mov 8(%r11), " FIRST "\n mov 16(%r11), " SECOND "\n"                                 \
  "mov (%r11), %r11\n call *%r11\n"

#if defined(_WIN32)
// rcx = call, rdx = after. Callee-saved here: rbx, rbp, rsi, rdi, r12-r15, xmm6-xmm15.
__asm__(
    ".text\n"
    ".globl hush_probe_call\n"
    "hush_probe_call:\n"
    "push %rbp\n mov %rsp, %rbp\n"
    "push %rbx\n push %rsi\n push %rdi\n push %r12\n push %r13\n push %r14\n push %r15\n"
    "push %rdx\n"  // after, at -64(%rbp)
    // Shadow space 0..31, rax's slot at 32, xmm6-xmm15 at 48..207; 16-aligned at the call.
    "sub $208, %rsp\n"
    "movdqu %xmm6, 48(%rsp)\n movdqu %xmm7, 64(%rsp)\n movdqu %xmm8, 80(%rsp)\n"
    "movdqu %xmm9, 96(%rsp)\n movdqu %xmm10, 112(%rsp)\n movdqu %xmm11, 128(%rsp)\n"
    "movdqu %xmm12, 144(%rsp)\n movdqu %xmm13, 160(%rsp)\n movdqu %xmm14, 176(%rsp)\n"
    "movdqu %xmm15, 192(%rsp)\n"
    "mov %rcx, %r11\n"
    HUSH_PROBE_FILL_AND_CALL("%rcx", "%rdx")
    "mov %rax, 32(%rsp)\n"
    "mov -64(%rbp), %rax\n"
    "add $32, %rsp\n"  // the store reads rax's slot at 0(%rsp)
    HUSH_PROBE_STORE_ALL
    "sub $32, %rsp\n"
    "movdqu 48(%rsp), %xmm6\n movdqu 64(%rsp), %xmm7\n movdqu 80(%rsp), %xmm8\n"
    "movdqu 96(%rsp), %xmm9\n movdqu 112(%rsp), %xmm10\n movdqu 128(%rsp), %xmm11\n"
    "movdqu 144(%rsp), %xmm12\n movdqu 160(%rsp), %xmm13\n movdqu 176(%rsp), %xmm14\n"
    "movdqu 192(%rsp), %xmm15\n"
    "add $216, %rsp\n"  // the frame and the saved `after`
    "pop %r15\n pop %r14\n pop %r13\n pop %r12\n pop %rdi\n pop %rsi\n pop %rbx\n"
    "pop %rbp\n ret\n"
    ".globl hush_probe_return_at_once\n"
    "hush_probe_return_at_once:\n ret\n");
#else
// rdi = call, rsi = after. Callee-saved here: rbx, rbp, r12-r15.
__asm__(
    ".pushsection .text\n"
    ".globl hush_probe_call\n"
    ".type hush_probe_call, @function\n"
    "hush_probe_call:\n"
    "push %rbp\n mov %rsp, %rbp\n"
    "push %rbx\n push %r12\n push %r13\n push %r14\n push %r15\n"
    "push %rsi\n"  // after, at -48(%rbp)
    "sub $16, %rsp\n"  // rax's slot at 0(%rsp); 16-aligned at the call
    "mov %rdi, %r11\n"
    HUSH_PROBE_FILL_AND_CALL("%rdi", "%rsi")
    "mov %rax, (%rsp)\n"
    "mov -48(%rbp), %rax\n"
    HUSH_PROBE_STORE_ALL
    "add $24, %rsp\n"  // the slot, the padding and the saved `after`
    "pop %r15\n pop %r14\n pop %r13\n pop %r12\n pop %rbx\n"
    "pop %rbp\n ret\n"
    ".size hush_probe_call, .-hush_probe_call\n"
    ".globl hush_probe_return_at_once\n"
    ".type hush_probe_return_at_once, @function\n"
    "hush_probe_return_at_once:\n ret\n"
    ".size hush_probe_return_at_once, .-hush_probe_return_at_once\n"
    ".popsection\n");
#endif
