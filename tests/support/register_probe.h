// Calls a function with chosen argument registers and every other register set to a
// filler, and records every register as the call left them: the general-purpose ones
// (but the stack and frame pointers) and the vector registers in full (xmm0-xmm15 on
// x86-64, v0-v31 on AArch64). What a call leaves in a register is in reach of whatever
// runs next in the thread (the game's code, an injected probe, a signal frame), so the
// register tests read it all.
#pragma once

#include <cstdint>
#include <string>

namespace hush::test {

#if defined(__aarch64__)
// x0-x28 and the link register x30; x18 is an ordinary scratch register on Linux.
inline constexpr int kGeneralRegisterCount = 30;
inline constexpr const char* kGeneralRegisterNames[kGeneralRegisterCount] = {
    "x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",  "x10", "x11", "x12", "x13", "x14",
    "x15", "x16", "x17", "x18", "x19", "x20", "x21", "x22", "x23", "x24", "x25", "x26", "x27", "x28", "x30"};
inline constexpr int kVectorRegisterCount = 32;
inline constexpr const char* kVectorRegisterPrefix = "v";
#else
inline constexpr int kGeneralRegisterCount = 14;
// The order of RegisterFile::general.
inline constexpr const char* kGeneralRegisterNames[kGeneralRegisterCount] = {
    "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15"};
inline constexpr int kVectorRegisterCount = 16;
inline constexpr const char* kVectorRegisterPrefix = "xmm";
#endif
// Where RegisterFile::general holds the integer result register (rax, x0).
inline constexpr int kRaxAt = 0;

struct RegisterFile {
  std::uint64_t general[kGeneralRegisterCount];
  std::uint64_t xmm[kVectorRegisterCount][2];  // low and high 64 bits of each vector register
};

// "xmm3 (low)", "v17 (high)": a half of a vector register, by RegisterFile::xmm's index.
inline std::string VectorLaneName(int vector, int half) {
  std::string name = kVectorRegisterPrefix;
  name += std::to_string(vector);
  name += half == 0 ? " (low)" : " (high)";
  return name;
}

// The argument registers of a call of up to two arguments, in the platform's calling
// convention: the n-th argument travels in integer[n] or floating[n] (the n-th integer
// or vector argument register of the convention: rdi/rsi and xmm0/xmm1 on x86-64
// Linux, x0/x1 and v0/v1 on AArch64; rcx/rdx or xmm0/xmm1 by position on Windows, so a
// double second argument is floating[1] there and floating[0] elsewhere).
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
