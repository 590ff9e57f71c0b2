// Calls a function with chosen argument registers and every other register set to a
// filler, and records every register as the call left them: the general-purpose ones
// (but the stack and frame pointers) and xmm0-xmm15 in full. What a call leaves in a
// register is in reach of whatever runs next in the thread (the game's code, an
// injected probe, a signal frame), so the register tests read it all.
#pragma once

#include <cstdint>

namespace hush::test {

inline constexpr int kGeneralRegisterCount = 14;
// The order of RegisterFile::general.
inline constexpr const char* kGeneralRegisterNames[kGeneralRegisterCount] = {
    "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15"};
inline constexpr int kRaxAt = 0;

struct RegisterFile {
  std::uint64_t general[kGeneralRegisterCount];
  std::uint64_t xmm[16][2];  // low and high 64 bits of xmm0..xmm15
};

// The argument registers of a call of up to two arguments, in the platform's calling
// convention: the n-th argument travels in integer[n] or floating[n] (the n-th integer
// or vector argument register of the convention: rdi/rsi and xmm0/xmm1 on Linux;
// rcx/rdx or xmm0/xmm1 by position on Windows, so a double second argument is
// floating[1] there and floating[0] here).
struct ProbedCall {
  const void* function;
  std::uint64_t integer[2];
  std::uint64_t floating[2];
  std::uint64_t filler;  // every register that carries no argument, before the call
};

// A call of `function`(handle, argument) whose argument is an integer (`floatingArgument`
// false) or the low bits of a vector register, laid out for this platform's convention.
ProbedCall CallOf(const void* function, std::int64_t handle, std::uint64_t argument,
                  bool floatingArgument, std::uint64_t filler);

}  // namespace hush::test

// Makes the call; `after` receives every register right after it returned. Restores
// the caller's callee-saved registers itself.
extern "C" void hush_probe_call(const hush::test::ProbedCall* call, hush::test::RegisterFile* after);
// Returns at once: what a call that clears nothing leaves (its arguments, the filler).
extern "C" void hush_probe_return_at_once();
