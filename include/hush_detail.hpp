/* SPDX-License-Identifier: MIT */
/*
 * The machinery of hush.hpp: the wipe, the stack clearing, the value's words, the
 * binding of a handle word to its object, the locks. Include hush.hpp, not this file;
 * nothing here is part of the API, and it may change in any release.
 */
#ifndef HUSH_DETAIL_HPP
#define HUSH_DETAIL_HPP

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <type_traits>

#include "hush.h"

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

#if defined(_MSC_VER) && !defined(__clang__)
#define HUSH_HPP_NOINLINE __declspec(noinline) HUSH_HPP_LOCAL
#define HUSH_HPP_INLINE __forceinline HUSH_HPP_LOCAL
#else
#define HUSH_HPP_NOINLINE __attribute__((noinline)) HUSH_HPP_LOCAL
#define HUSH_HPP_INLINE inline __attribute__((always_inline)) HUSH_HPP_LOCAL
#endif

// Every function and variable of namespace hush is the including module's own (on ELF
// platforms; a Windows DLL exports nothing it does not name). Without this, GCC makes the
// header's inline statics (the binding keys, the detection handler, the drawing lock)
// unique symbols that a shared object exports even when stripped, and the functions
// that use them interposable: another module of the process, or a library preloaded
// into it, would share them, change the game's handler, and find the binding keys by
// name. Functions and variables only, each marked: hidden types would make the compiler
// warn about every struct of the game's that holds a hush object.
// Clang drops the attribute on a member function template's instantiations, and does
// not warn about fields of hidden types, so it hides the class template itself.
#if !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define HUSH_HPP_LOCAL __attribute__((visibility("hidden")))
#else
#define HUSH_HPP_LOCAL
#endif
#if !defined(_WIN32) && defined(__clang__)
#define HUSH_HPP_LOCAL_CLASS HUSH_HPP_LOCAL
#else
#define HUSH_HPP_LOCAL_CLASS
#endif

namespace hush {

struct Detection;
using DetectionHandler = void (*)(const Detection&) noexcept;
using ContextDetectionHandler = void (*)(const Detection&, void* context) noexcept;

namespace detail {

// The SplitMix64 stream: its step (2^64 divided by the golden ratio, odd, so the state
// visits every value once) and its output function, a bijective 64-bit finaliser that
// spreads every input bit over the output. Both are SplitMix64's own, not to be tuned:
// the handle keys below and the library's key stream (src/random/bit_mix.h) are made
// of them, and the known-answer table of the tests holds the keys to them.
inline constexpr std::uint64_t kSplitMixStep = 0x9E3779B97F4A7C15ULL;
HUSH_HPP_LOCAL constexpr std::uint64_t Mix64(std::uint64_t z) noexcept {
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ULL;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return z;
}

}  // namespace detail

// The key of a handle: the integer view of a held variable, GetHushData(handle), is the
// value's bits (a float's in the low four bytes) plus this, modulo 2^64. The SplitMix64
// output of the handle moved off zero by one step, so that no valid handle
// (1 .. 2^32-1) gets key 0 and the one value that would encode to 0 is no number a game
// is likelier to store than any other.
HUSH_HPP_LOCAL constexpr std::uint64_t KeyFor(std::int64_t handle) noexcept {
  return detail::Mix64(static_cast<std::uint64_t>(handle) + detail::kSplitMixStep);
}

namespace detail {

// The word a variable holds for one value word, and back: the bits plus the key of the
// variable's handle, modulo 2^64. Every wrapper, in every language, stores exactly this
// (the known-answer table of the tests holds them to it).
HUSH_HPP_LOCAL constexpr std::uint64_t Encode(std::int64_t handle, std::uint64_t bits) noexcept { return bits + KeyFor(handle); }
HUSH_HPP_LOCAL constexpr std::uint64_t Decode(std::int64_t handle, std::uint64_t word) noexcept { return word - KeyFor(handle); }

// The module's detection handler: one of the two forms, the other null, and the
// context of the second. Read and changed under DetectionHandlerGuard, so that a report
// never pairs one handler with another's context; a plain struct, not an atomic of a
// hush type (a standard template over a type of hush, which a module would export).
struct DetectionHandlerSlot {
  DetectionHandler plain;
  ContextDetectionHandler withContext;
  void* context;
};
HUSH_HPP_LOCAL inline DetectionHandlerSlot detectionHandler{nullptr, nullptr, nullptr};
// A flag spun on rather than a std::mutex: a report takes it while the reported handle
// may sit in a callee-saved register, and a mutex's lock function would save that
// register in its frame, below the calling function, where the clearing does not reach.
// It is held for a copy of three pointers, and handlers are set rarely.
HUSH_HPP_LOCAL inline std::atomic_flag detectionHandlerBusy = ATOMIC_FLAG_INIT;
struct DetectionHandlerGuard {
  DetectionHandlerGuard() noexcept {
    while (detectionHandlerBusy.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~DetectionHandlerGuard() { detectionHandlerBusy.clear(std::memory_order_release); }
  DetectionHandlerGuard(const DetectionHandlerGuard&) = delete;
  DetectionHandlerGuard& operator=(const DetectionHandlerGuard&) = delete;
};

// Overwrites n bytes at p with zeros in a way the optimiser may not drop, even when
// the object is dead right after (the usual fate of a local holding a plain value):
// the empty asm claims to read all memory through p, so the stores before it must
// happen. The library's wipe too (src/platform/secure_wipe.h).
HUSH_HPP_LOCAL inline void Wipe(void* p, std::size_t n) noexcept {
#if defined(__GNUC__) || defined(__clang__)
  std::memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
#else
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(p);
  while (n-- != 0) *bytes++ = 0;
#endif
}

// Makes the stores made so far into the memory at p happen, even where the object they
// belong to ends right after: a compiler may drop stores into an object whose life
// ends (GCC drops a destructor's), and what a destroyed object leaves is what a scan of
// freed memory or of a dead stack finds.
HUSH_HPP_LOCAL inline void KeepStores(const void* p) noexcept {
#if defined(__GNUC__) || defined(__clang__)
  __asm__ __volatile__("" : : "r"(p) : "memory");
#else
  static_cast<void>(p);
  _ReadWriteBarrier();
#endif
}

// Wipes a local holding a plain value on every way out of its scope.
template <class T>
class WipeOnExit {
 public:
  HUSH_HPP_LOCAL explicit WipeOnExit(T& object) noexcept : object_(object) {}
  HUSH_HPP_LOCAL ~WipeOnExit() { Wipe(&object_, sizeof(T)); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  T& object_;
};

// How deep below the calling frame the work of one read or write reaches with its own
// frame, its locks' and the frames of the C functions it calls (whose work below them
// the library clears itself), for a value of `words` words. Unoptimised code (a game's
// debug build) keeps every local and every argument in a frame slot and calls every
// helper, so it reaches further. The wrapper's dead-stack test measures these depths at
// every optimisation level with the locks free; a lock that has to wait goes into the
// system through frames of its own, which that test does not measure.
HUSH_HPP_LOCAL constexpr std::size_t StackScrubBytes(std::size_t words) noexcept {
#if defined(__OPTIMIZE__)
  return 512 + 64 * words;
#else
  return 1536 + 128 * words;
#endif
}

// The scratch registers of the calling convention, which every call may overwrite, so
// that clearing them costs the caller nothing: Windows x64 keeps xmm6-xmm15, the
// System V convention none of the vector registers. Zero idioms, which the processor
// retires without executing. In two parts, rax and xmm0 apart, because the library's
// clearing (src/platform/stack_scrub.h) keeps its result in one of them; basic asm
// (one %), for the naked clearing below and the library's.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#if defined(_WIN32)
#define HUSH_HPP_SCRATCH_GENERAL_BUT_RAX                                          \
  "xor %ecx, %ecx\n\t xor %edx, %edx\n\t xor %r8d, %r8d\n\t xor %r9d, %r9d\n\t" \
  "xor %r10d, %r10d\n\t xor %r11d, %r11d\n\t"
#define HUSH_HPP_SCRATCH_XMM_BUT_XMM0                                 \
  "pxor %xmm1, %xmm1\n\t pxor %xmm2, %xmm2\n\t pxor %xmm3, %xmm3\n\t" \
  "pxor %xmm4, %xmm4\n\t pxor %xmm5, %xmm5\n\t"
#define HUSH_HPP_FIRST_ARGUMENT "%rcx"
#else
#define HUSH_HPP_SCRATCH_GENERAL_BUT_RAX                                          \
  "xor %ecx, %ecx\n\t xor %edx, %edx\n\t xor %esi, %esi\n\t xor %edi, %edi\n\t" \
  "xor %r8d, %r8d\n\t xor %r9d, %r9d\n\t xor %r10d, %r10d\n\t xor %r11d, %r11d\n\t"
#define HUSH_HPP_SCRATCH_XMM_BUT_XMM0                                          \
  "pxor %xmm1, %xmm1\n\t pxor %xmm2, %xmm2\n\t pxor %xmm3, %xmm3\n\t"          \
  "pxor %xmm4, %xmm4\n\t pxor %xmm5, %xmm5\n\t pxor %xmm6, %xmm6\n\t"          \
  "pxor %xmm7, %xmm7\n\t pxor %xmm8, %xmm8\n\t pxor %xmm9, %xmm9\n\t"          \
  "pxor %xmm10, %xmm10\n\t pxor %xmm11, %xmm11\n\t pxor %xmm12, %xmm12\n\t"    \
  "pxor %xmm13, %xmm13\n\t pxor %xmm14, %xmm14\n\t pxor %xmm15, %xmm15\n\t"
#define HUSH_HPP_FIRST_ARGUMENT "%rdi"
#endif
#define HUSH_HPP_CLEAR_SCRATCH \
  "xor %eax, %eax\n\t" HUSH_HPP_SCRATCH_GENERAL_BUT_RAX "pxor %xmm0, %xmm0\n\t" HUSH_HPP_SCRATCH_XMM_BUT_XMM0

// The stack clearing of a naked function, as basic asm: zeroes the slot right below
// the return address and `bytes` (an immediate "$n" or a register, not rdx) below it.
// Hazard: a function with a frame the compiler lays out cannot reach that last slot: a
// 16-byte aligned area ends 8 bytes below the return address, and clang's Win64 -O0
// code keeps the return value of the work right there. So it moves the stack pointer
// down over the area (nothing writes below it, where a signal or a checker would find
// live data overwritten), clears from there up, and puts the stack pointer back.
// Unaligned stores, so that a game built with a smaller stack alignment still runs;
// they cost what aligned ones do. Writes rcx, rdx, xmm5 and the flags alone.
// pre: bytes a multiple of 64, at least 64 and below the 4 KiB a frame may take
// without probing the stack page by page.
#define HUSH_HPP_CLEAR_STACK_BELOW_RETURN_ADDRESS(bytes) \
  "lea -8(%rsp), %rdx\n\t"                               \
  "sub $8, %rsp\n\t"                                     \
  "sub " bytes ", %rsp\n\t"                              \
  "mov %rsp, %rcx\n\t"                                   \
  "pxor %xmm5, %xmm5\n"                                  \
  "1:\n\t"                                               \
  "movups %xmm5, (%rcx)\n\t"                             \
  "movups %xmm5, 16(%rcx)\n\t"                           \
  "movups %xmm5, 32(%rcx)\n\t"                           \
  "movups %xmm5, 48(%rcx)\n\t"                           \
  "add $64, %rcx\n\t"                                    \
  "cmp %rdx, %rcx\n\t"                                   \
  "jb 1b\n\t"                                            \
  "movq $0, (%rdx)\n\t"                                  \
  "lea 8(%rdx), %rsp\n\t"
#endif

// AAPCS64's scratch registers, in two parts as on x86-64 (x0 and v0 apart): x0-x17
// (x16 and x17 being the linker's veneer registers, free between calls) and v0-v7,
// v16-v31 in full (only the low halves of v8-v15 are kept across a call). Each list
// with the clobbers that name it.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__aarch64__)
#define HUSH_HPP_AARCH64_SCRATCH_GENERAL_BUT_X0                                            \
  "mov x1, xzr\n\t mov x2, xzr\n\t mov x3, xzr\n\t mov x4, xzr\n\t mov x5, xzr\n\t"      \
  "mov x6, xzr\n\t mov x7, xzr\n\t mov x8, xzr\n\t mov x9, xzr\n\t mov x10, xzr\n\t"     \
  "mov x11, xzr\n\t mov x12, xzr\n\t mov x13, xzr\n\t mov x14, xzr\n\t mov x15, xzr\n\t" \
  "mov x16, xzr\n\t mov x17, xzr\n\t"
#define HUSH_HPP_AARCH64_SCRATCH_GENERAL_CLOBBERS                                                 \
  "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13", "x14", "x15", \
      "x16", "x17"
#define HUSH_HPP_AARCH64_SCRATCH_VECTOR_BUT_V0                                     \
  "movi v1.2d, #0\n\t movi v2.2d, #0\n\t movi v3.2d, #0\n\t movi v4.2d, #0\n\t"     \
  "movi v5.2d, #0\n\t movi v6.2d, #0\n\t movi v7.2d, #0\n\t movi v16.2d, #0\n\t"    \
  "movi v17.2d, #0\n\t movi v18.2d, #0\n\t movi v19.2d, #0\n\t movi v20.2d, #0\n\t" \
  "movi v21.2d, #0\n\t movi v22.2d, #0\n\t movi v23.2d, #0\n\t movi v24.2d, #0\n\t" \
  "movi v25.2d, #0\n\t movi v26.2d, #0\n\t movi v27.2d, #0\n\t movi v28.2d, #0\n\t" \
  "movi v29.2d, #0\n\t movi v30.2d, #0\n\t movi v31.2d, #0\n\t"
#define HUSH_HPP_AARCH64_SCRATCH_VECTOR_CLOBBERS                                                \
  "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v16", "v17", "v18", "v19", "v20", "v21", "v22", \
      "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31"
#endif

// Zeroes `bytes` at `area`, an array of a frame of its own that lies where the work's
// frames lay: the stack clearing where no naked form is used. On AArch64 pairs of the
// zero register, with no call and no vector register: a call to memset would leave
// this frame's own frame record below the area.
// pre: bytes a multiple of 64.
HUSH_HPP_INLINE void ClearStackArea(unsigned char* area, std::size_t bytes) noexcept {
#if (defined(__GNUC__) || defined(__clang__)) && defined(__aarch64__)
  unsigned char* cursor = area;
  unsigned char* const end = area + bytes;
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
  Wipe(area, bytes);
#endif
}

// Clears `bytes` of stack right below the caller's frame, up to the return address of
// the call (the slot right below it included), then every scratch register. Called
// right after the work that handled a plain value (or a handle) returned, from the
// same frame, so that the area is where that work's frames lay: what they kept there
// (locals, the registers the compiler saved, a value returned through memory, a plain
// argument) is cleared, and so is what the work and the functions it called left in
// scratch registers (a handle in rdx, an argument in a vector register), where the
// game's next instructions would find it. It takes and gives no value. A call is what
// makes the scratch registers free: the caller keeps whatever it needs after a call
// elsewhere. On x86-64 naked, for the reach of HUSH_HPP_CLEAR_STACK_BELOW_RETURN_ADDRESS.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
__attribute__((naked)) HUSH_HPP_NOINLINE inline void ClearStackBelowCaller(std::size_t /*bytes*/) noexcept {
  __asm__(HUSH_HPP_CLEAR_STACK_BELOW_RETURN_ADDRESS(HUSH_HPP_FIRST_ARGUMENT) HUSH_HPP_CLEAR_SCRATCH "ret");
}
template <std::size_t bytes>
HUSH_HPP_INLINE void ScrubStack() noexcept {
  static_assert(bytes % 64 == 0 && bytes >= 64 && bytes < 4096, "the clearing writes 64 bytes a step, in one page");
  ClearStackBelowCaller(bytes);
}
#else
// Elsewhere, a frame of its own never inlined, whose array lies where the work's
// frames lay.
template <std::size_t bytes>
HUSH_HPP_NOINLINE void ScrubStack() noexcept {
  static_assert(bytes % 64 == 0, "the clearing writes 64 bytes a step");
  alignas(16) unsigned char area[bytes];
  ClearStackArea(area, sizeof(area));
#if (defined(__GNUC__) || defined(__clang__)) && defined(__aarch64__)
  __asm__ __volatile__("mov x0, xzr\n\t" HUSH_HPP_AARCH64_SCRATCH_GENERAL_BUT_X0 "movi v0.2d, #0\n\t"
                       HUSH_HPP_AARCH64_SCRATCH_VECTOR_BUT_V0
                       :
                       :
                       : "x0", HUSH_HPP_AARCH64_SCRATCH_GENERAL_CLOBBERS, "v0",
                         HUSH_HPP_AARCH64_SCRATCH_VECTOR_CLOBBERS, "cc");
#endif
}
#endif

// A value's bytes, uninitialised for no T: a read that fails leaves them 0. The byte
// member starts the union's life; the value member is written with memcpy.
template <typename T>
union Storage {
  HUSH_HPP_LOCAL Storage() noexcept : none() {}
  unsigned char none[sizeof(T)];
  T value;
};

// The value words of T: each 8 bytes of the value, little-endian, the last padded with
// zero bytes. A word encodes to its bits plus the key of the handle of its own variable.
template <typename T>
struct Words {
  static constexpr std::size_t kCount = (sizeof(T) + 7) / 8;
  std::uint64_t bits[kCount];

  // pre: value points to a T.
  HUSH_HPP_LOCAL void From(const void* value) noexcept {
    unsigned char bytes[kCount * 8] = {};
    std::memcpy(bytes, value, sizeof(T));
    std::memcpy(bits, bytes, sizeof(bytes));
    Wipe(bytes, sizeof(bytes));
  }

  // Writes the value into *out and says whether the words are ones a write of T can
  // leave: the padding bytes zero (a float's upper half, a 32-bit integer's), a bool 0
  // or 1. On false *out is left as it was.
  HUSH_HPP_LOCAL bool To(void* out) const noexcept {
    unsigned char bytes[kCount * 8];
    std::memcpy(bytes, bits, sizeof(bytes));
    bool valid = true;
    for (std::size_t i = sizeof(T); i < sizeof(bytes); ++i) valid = valid && bytes[i] == 0;
    if constexpr (std::is_same_v<T, bool>) valid = valid && bytes[0] <= 1;
    if (valid) std::memcpy(out, bytes, sizeof(T));
    Wipe(bytes, sizeof(bytes));
    return valid;
  }
};

// Arithmetic exists for numbers, not for bool.
template <typename T>
inline constexpr bool kHasArithmetic = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

// What an add or subtract stores: integers wrap at their own width (the arithmetic is
// done unsigned, where wrapping is defined), floating types compute in their own
// precision, rounded as the calling thread's environment says.
enum class Step : std::uint8_t { Add, Sub };
template <typename T>
HUSH_HPP_LOCAL T Combine(T stored, T x, Step step) noexcept {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    const auto a = static_cast<U>(stored);
    const auto b = static_cast<U>(x);
    return static_cast<T>(static_cast<U>(step == Step::Add ? a + b : a - b));
  } else {
    return step == Step::Add ? stored + x : stored - x;
  }
}

// The integers, bool aside: a bool is no number to a variable.
template <typename T>
inline constexpr bool kIsInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// Whether a U may be stored in a variable of T: an integer of any width and sign for an
// integer T (a set stores it only where it Fits; an add or subtract wraps it at T's
// width); a floating number that converts without narrowing (what T{x} accepts for a
// variable x: float into double, never double into float) for a floating T; bool only
// for bool; a T itself for any other T (an enum, a struct). hush.hpp refuses each other
// U with a static_assert naming its rule.
template <typename From, typename To, typename = void>
struct Widens : std::false_type {};
template <typename From, typename To>
struct Widens<From, To, std::void_t<decltype(To{std::declval<From>()})>> : std::is_floating_point<From> {};
template <typename From, typename To>
inline constexpr bool kAccepts = kIsInteger<To>                 ? kIsInteger<From>
                                 : std::is_floating_point_v<To> ? Widens<From, To>::value
                                                                : std::is_same_v<From, To>;

// Whether x is a value of T, for a set or a construction of an integer T from an
// integer of another type: 300 is no std::uint8_t, -1 no unsigned value, 2^63 no
// std::int64_t. Always inlined, so that x stays in the frame that handles it.
template <typename T, typename From>
HUSH_HPP_INLINE bool Fits(From x) noexcept {
  if constexpr (kIsInteger<T> && kIsInteger<From>) {
    if constexpr (std::is_signed_v<From>) {
      const auto wide = static_cast<std::intmax_t>(x);
      if (wide < 0) return wide >= static_cast<std::intmax_t>(std::numeric_limits<T>::min());
    }
    return static_cast<std::uintmax_t>(x) <= static_cast<std::uintmax_t>(std::numeric_limits<T>::max());
  } else {
    return true;
  }
}

// The low and the high half of the 128-bit product of a and b, XORed: the handle
// binding's mix here, and the library's check words' (src/value/check_state.h).
HUSH_HPP_LOCAL inline std::uint64_t MultiplyFold(std::uint64_t a, std::uint64_t b) noexcept {
#if defined(_MSC_VER) && !defined(__clang__)
  std::uint64_t high = 0;
  const std::uint64_t low = _umul128(a, b, &high);
  return low ^ high;
#else
  __extension__ using Wide = unsigned __int128;
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
#endif
}

// The two keys of this module's handle binding: drawn once, from the system's random
// device where it works; a failing device leaves keys made of addresses and the time,
// which still differ from run to run. The factor is odd, so that it is never 0.
struct BindingKeys {
  std::uint64_t mask;
  std::uint64_t factor;
};

// How deep below the frame that draws the keys the random device's frames reach: its
// object (libstdc++ keeps a whole generator's state in it, some 5 KB), its constructor
// and its reads, and the drawing function's own frame, with a margin over the deepest
// of the toolchains the game may be built with (g++ and clang, on Linux and MinGW).
// Hazard: too shallow a clearing leaves the draws, the keys' very halves, in dead stack
// below the game's frame, where a tool that reads the game's memory finds them;
// tests/shipped/wrapper/wrapper_keys_stack_test.cpp scans for them on every toolchain.
inline constexpr std::size_t kDrawStackBytes = 16384;

// Draws the keys straight into `keys` (the static that holds them, so that no copy is
// made in a frame that dies). Never inlined, so that the random device and every draw
// lie in frames below the caller's, which the caller clears next.
HUSH_HPP_NOINLINE inline void DrawBindingKeysInto(BindingKeys* keys) noexcept {
  try {
    std::random_device device;
    keys->mask = static_cast<std::uint64_t>(device()) << 32;
    keys->mask ^= device();
    keys->factor = static_cast<std::uint64_t>(device()) << 32;
    keys->factor ^= device();
    keys->factor |= 1u;
  } catch (...) {
    static const int anchor = 0;
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const auto place = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(&anchor));
    keys->mask = KeyFor(place) ^ now;
    keys->factor = KeyFor(static_cast<std::int64_t>(now) ^ place) | 1u;
  }
}

// Clears kDrawStackBytes of stack below the caller: a frame of its own never inlined,
// whose array lies where the drawing's frames lay, written through a volatile pointer
// so that the stores to an array never read again are kept. Once per module, so a
// plain loop; on Windows the compiler probes a frame this large page by page, which
// costs nothing here.
HUSH_HPP_NOINLINE inline void ClearDrawStack() noexcept {
  unsigned char area[kDrawStackBytes];
  volatile unsigned char* const cursor = area;
  for (std::size_t i = 0; i < sizeof(area); ++i) {
    cursor[i] = 0;
  }
}

// The keys, drawn when the static that holds them is made (the module's first
// binding): the drawing and the clearing are called from the same frame, so that the
// clearing's array covers what the drawing's frames left. The constructor keeps only
// the address of the static, no key.
struct DrawnBindingKeys {
  BindingKeys keys;
  HUSH_HPP_LOCAL DrawnBindingKeys() noexcept : keys{0, 0} {
    DrawBindingKeysInto(&keys);
    ClearDrawStack();
  }
};

// The word an object keeps for the handle of its variable `index`: the handle XOR a
// keyed 64x64->128 multiply-fold of the object's place: its address plus the index,
// with the object's decoy flag in the top byte (which no address of the game's
// reaches), so that a flag changed behind the object unbinds every word. A word copied
// or swapped into another object, or into another index, or left under a changed flag,
// decodes there to a number that is no handle (outside 1 .. 2^32-1), except once in
// about 2^32 pairs of places. Hazards: no invertible mix of the place under one key
// will do. With such a mix, one handle that leaked (from dead stack, a register, a
// report) together with its object's word and address gives the key, and with it
// every other object's handles and words; one known binding of this fold leaves both
// keys open. Both halves of the product count: the low half alone is solved bit by
// bit, from the lowest up, by two known bindings of one object's two words.
HUSH_HPP_LOCAL inline std::uint64_t Binding(const void* object, std::size_t index, std::uint8_t decoyFlag) noexcept {
  static const DrawnBindingKeys keys;
  const std::uint64_t address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(object));
  const std::uint64_t place = (address + index) ^ (static_cast<std::uint64_t>(decoyFlag) << 56);
  return MultiplyFold(place ^ keys.keys.mask, keys.keys.factor);
}

// The word an empty object keeps in place `index`: its address plus the index, which
// holds nothing of the keys (a reset, destroyed or moved-from object would otherwise
// leave a binding, a known input and output of the keyed fold, in plain memory), and
// which no other object's word equals, so that a word copied from an empty object into
// another, or a word zeroed, is no empty word there. A live word equals it only where
// its handle XOR its binding does, once in 2^64.
HUSH_HPP_LOCAL inline std::uint64_t EmptyWord(const void* object, std::size_t index) noexcept {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(object)) + index;
}

inline constexpr std::int64_t kMaxHandle = 0xFFFFFFFF;

// What a call found, for the report made after it.
enum class Outcome : std::uint8_t { Done, Detected, Refused };
struct Result {
  Outcome outcome;
  bool decoyRestored;   // the decoy had changed and was set back to the true value
  // For the report alone, and 0 whenever there is none to make: the first variable's
  // handle when a call detected a failure or set the decoy back, 0 when a handle word
  // names no variable. A success leaves no handle in the calling function's frame,
  // where it would give a cheat what the binding hides.
  std::int64_t handle;
};

// The drawing lock of this module's wrappers: creation and every write, add and
// subtract of every locked object hold it. A function's static, so that it exists
// before any static object of the game that holds a variable.
HUSH_HPP_LOCAL inline std::mutex& DrawingMutex() noexcept {
  static std::mutex mutex;
  return mutex;
}

// A lock that does nothing, for objects whose caller keeps the rules.
struct NoLock {
  HUSH_HPP_LOCAL void lock() noexcept {}
  HUSH_HPP_LOCAL bool try_lock() noexcept { return true; }
  HUSH_HPP_LOCAL void unlock() noexcept {}
};

}  // namespace detail
}  // namespace hush

// The asm strings are the header's own, but for the library, whose clearing is made of
// them too.
#undef HUSH_HPP_CLEAR_SCRATCH
#if !defined(HUSH_BUILDING_LIBRARY)
#undef HUSH_HPP_SCRATCH_GENERAL_BUT_RAX
#undef HUSH_HPP_SCRATCH_XMM_BUT_XMM0
#undef HUSH_HPP_FIRST_ARGUMENT
#undef HUSH_HPP_CLEAR_STACK_BELOW_RETURN_ADDRESS
#undef HUSH_HPP_AARCH64_SCRATCH_GENERAL_BUT_X0
#undef HUSH_HPP_AARCH64_SCRATCH_GENERAL_CLOBBERS
#undef HUSH_HPP_AARCH64_SCRATCH_VECTOR_BUT_V0
#undef HUSH_HPP_AARCH64_SCRATCH_VECTOR_CLOBBERS
#endif

#endif /* HUSH_DETAIL_HPP */
