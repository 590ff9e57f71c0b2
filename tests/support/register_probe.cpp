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

#if defined(__aarch64__)
// x0 = call, x1 = after. Callee-saved here: x19-x28, x29 and x30 (the frame record),
// and the low 64 bits of v8-v15 (d8-d15). The frame: the frame record at 0, x19-x28 at
// 16..95, d8-d15 at 96..159, `after` at 160 and x0's slot at 168.
__asm__(
    ".pushsection .text\n"
    ".globl hush_probe_call\n"
    ".type hush_probe_call, %function\n"
    ".p2align 2\n"
    "hush_probe_call:\n"
    "stp x29, x30, [sp, #-176]!\n mov x29, sp\n"
    "stp x19, x20, [sp, #16]\n stp x21, x22, [sp, #32]\n stp x23, x24, [sp, #48]\n"
    "stp x25, x26, [sp, #64]\n stp x27, x28, [sp, #80]\n"
    "stp d8, d9, [sp, #96]\n stp d10, d11, [sp, #112]\n stp d12, d13, [sp, #128]\n"
    "stp d14, d15, [sp, #144]\n"
    "str x1, [sp, #160]\n"
    // Every register from the ProbedCall at x16 (the filler everywhere, then the
    // arguments); the call goes through x16.
    "mov x16, x0\n ldr x0, [x16, #40]\n"
    "mov x1, x0\n mov x2, x0\n mov x3, x0\n mov x4, x0\n mov x5, x0\n mov x6, x0\n"
    "mov x7, x0\n mov x8, x0\n mov x9, x0\n mov x10, x0\n mov x11, x0\n mov x12, x0\n"
    "mov x13, x0\n mov x14, x0\n mov x15, x0\n mov x17, x0\n mov x18, x0\n mov x19, x0\n"
    "mov x20, x0\n mov x21, x0\n mov x22, x0\n mov x23, x0\n mov x24, x0\n mov x25, x0\n"
    "mov x26, x0\n mov x27, x0\n mov x28, x0\n"
    "dup v0.2d, x0\n"
    "mov v1.16b, v0.16b\n mov v2.16b, v0.16b\n mov v3.16b, v0.16b\n mov v4.16b, v0.16b\n"
    "mov v5.16b, v0.16b\n mov v6.16b, v0.16b\n mov v7.16b, v0.16b\n mov v8.16b, v0.16b\n"
    "mov v9.16b, v0.16b\n mov v10.16b, v0.16b\n mov v11.16b, v0.16b\n mov v12.16b, v0.16b\n"
    "mov v13.16b, v0.16b\n mov v14.16b, v0.16b\n mov v15.16b, v0.16b\n mov v16.16b, v0.16b\n"
    "mov v17.16b, v0.16b\n mov v18.16b, v0.16b\n mov v19.16b, v0.16b\n mov v20.16b, v0.16b\n"
    "mov v21.16b, v0.16b\n mov v22.16b, v0.16b\n mov v23.16b, v0.16b\n mov v24.16b, v0.16b\n"
    "mov v25.16b, v0.16b\n mov v26.16b, v0.16b\n mov v27.16b, v0.16b\n mov v28.16b, v0.16b\n"
    "mov v29.16b, v0.16b\n mov v30.16b, v0.16b\n mov v31.16b, v0.16b\n"
    // A load of a d register zeroes the upper half, as the argument's caller leaves it.
    "ldr d0, [x16, #24]\n ldr d1, [x16, #32]\n"
    "ldr x0, [x16, #8]\n ldr x1, [x16, #16]\n"
    "ldr x16, [x16]\n blr x16\n"
    // Every register into the RegisterFile at `after`, in the order of its fields; x0
    // goes through its slot and x1, which is stored first.
    "str x0, [sp, #168]\n ldr x0, [sp, #160]\n"
    "str x1, [x0, #8]\n ldr x1, [sp, #168]\n str x1, [x0, #0]\n"
    "stp x2, x3, [x0, #16]\n stp x4, x5, [x0, #32]\n stp x6, x7, [x0, #48]\n"
    "stp x8, x9, [x0, #64]\n stp x10, x11, [x0, #80]\n stp x12, x13, [x0, #96]\n"
    "stp x14, x15, [x0, #112]\n stp x16, x17, [x0, #128]\n stp x18, x19, [x0, #144]\n"
    "stp x20, x21, [x0, #160]\n stp x22, x23, [x0, #176]\n stp x24, x25, [x0, #192]\n"
    "stp x26, x27, [x0, #208]\n stp x28, x30, [x0, #224]\n"
    "stp q0, q1, [x0, #240]\n stp q2, q3, [x0, #272]\n stp q4, q5, [x0, #304]\n"
    "stp q6, q7, [x0, #336]\n stp q8, q9, [x0, #368]\n stp q10, q11, [x0, #400]\n"
    "stp q12, q13, [x0, #432]\n stp q14, q15, [x0, #464]\n stp q16, q17, [x0, #496]\n"
    "stp q18, q19, [x0, #528]\n stp q20, q21, [x0, #560]\n stp q22, q23, [x0, #592]\n"
    "stp q24, q25, [x0, #624]\n stp q26, q27, [x0, #656]\n stp q28, q29, [x0, #688]\n"
    "stp q30, q31, [x0, #720]\n"
    "ldp x19, x20, [sp, #16]\n ldp x21, x22, [sp, #32]\n ldp x23, x24, [sp, #48]\n"
    "ldp x25, x26, [sp, #64]\n ldp x27, x28, [sp, #80]\n"
    "ldp d8, d9, [sp, #96]\n ldp d10, d11, [sp, #112]\n ldp d12, d13, [sp, #128]\n"
    "ldp d14, d15, [sp, #144]\n"
    "ldp x29, x30, [sp], #176\n ret\n"
    ".size hush_probe_call, .-hush_probe_call\n"
    ".globl hush_probe_return_at_once\n"
    ".type hush_probe_return_at_once, %function\n"
    ".p2align 2\n"
    "hush_probe_return_at_once:\n ret\n"
    ".size hush_probe_return_at_once, .-hush_probe_return_at_once\n"
    ".popsection\n");
#elif !defined(__x86_64__)
#error "the register probe is written for x86-64 and AArch64"
#else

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
#endif  // x86-64
