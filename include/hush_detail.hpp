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
#include <mutex>
#include <random>
#include <type_traits>

#include "hush.h"

#if defined(_MSC_VER) && !defined(__clang__)
#define HUSH_HPP_NOINLINE __declspec(noinline)
#define HUSH_HPP_INLINE __forceinline
#else
#define HUSH_HPP_NOINLINE __attribute__((noinline))
#define HUSH_HPP_INLINE inline __attribute__((always_inline))
#endif

namespace hush {

struct Detection;
using DetectionHandler = void (*)(const Detection&) noexcept;

// The key of a handle: the integer view of a held variable, GetHushData(handle), is the
// value's bits (a float's in the low four bytes) plus this, modulo 2^64. A bijective
// 64-bit mix (the finaliser of SplitMix64) of the handle moved off zero, so that no
// valid handle (1 .. 2^32-1) gets key 0 and the one value that would encode to 0 is no
// number a game is likelier to store than any other.
constexpr std::uint64_t KeyFor(std::int64_t handle) noexcept {
  std::uint64_t z = static_cast<std::uint64_t>(handle) + 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

namespace detail {

// The word a variable holds for one value word, and back: the bits plus the key of the
// variable's handle, modulo 2^64. Every wrapper, in every language, stores exactly this
// (the known-answer table of the tests holds them to it).
constexpr std::uint64_t Encode(std::int64_t handle, std::uint64_t bits) noexcept { return bits + KeyFor(handle); }
constexpr std::uint64_t Decode(std::int64_t handle, std::uint64_t word) noexcept { return word - KeyFor(handle); }

inline std::atomic<DetectionHandler> detectionHandler{nullptr};

// Overwrites n bytes at p with zeros in a way the optimiser may not drop.
inline void Wipe(void* p, std::size_t n) noexcept {
#if defined(__GNUC__) || defined(__clang__)
  std::memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
#else
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(p);
  while (n-- != 0) *bytes++ = 0;
#endif
}

// Wipes a local holding a plain value on every way out of its scope.
template <class T>
class WipeOnExit {
 public:
  explicit WipeOnExit(T& object) noexcept : object_(object) {}
  ~WipeOnExit() { Wipe(&object_, sizeof(T)); }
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
constexpr std::size_t StackScrubBytes(std::size_t words) noexcept {
#if defined(__OPTIMIZE__)
  return 512 + 64 * words;
#else
  return 1536 + 128 * words;
#endif
}

// Clears `bytes` of stack right below the caller's frame. Called right after the work
// that handled a plain value returned, so that this frame lies where that work's frames
// lay: what they kept there (locals, the registers the compiler saved, a plain argument
// among them) is cleared. Never inlined, for a frame of its own; it takes and gives no
// value, and it uses scratch registers only (rax, rcx, xmm5, in both x86-64 calling
// conventions), so that it saves none of the caller's registers, one of which may hold
// the value the caller is about to return. Aligned 16-byte stores rather than `rep
// stosb`, whose start-up cost outweighs a few hundred bytes of stores, as in the
// library's own clearing.
template <std::size_t bytes>
HUSH_HPP_NOINLINE void ScrubStack() noexcept {
  static_assert(bytes % 64 == 0, "the clearing writes 64 bytes a step");
  alignas(16) unsigned char area[bytes];
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
  __asm__ __volatile__(
      "pxor %%xmm5, %%xmm5\n"
      "1:\n\t"
      "movaps %%xmm5, (%%rax)\n\t"
      "movaps %%xmm5, 16(%%rax)\n\t"
      "movaps %%xmm5, 32(%%rax)\n\t"
      "movaps %%xmm5, 48(%%rax)\n\t"
      "add $64, %%rax\n\t"
      "cmp %%rcx, %%rax\n\t"
      "jb 1b"
      :
      : "a"(area), "c"(area + sizeof(area))
      : "xmm5", "memory", "cc");
#else
  Wipe(area, sizeof(area));
#endif
}

// A value's bytes, uninitialised for no T: a read that fails leaves them 0. The byte
// member starts the union's life; the value member is written with memcpy.
template <typename T>
union Storage {
  Storage() noexcept : none() {}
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
  void From(const void* value) noexcept {
    unsigned char bytes[kCount * 8] = {};
    std::memcpy(bytes, value, sizeof(T));
    std::memcpy(bits, bytes, sizeof(bytes));
    Wipe(bytes, sizeof(bytes));
  }

  // Writes the value into *out and says whether the words are ones a write of T can
  // leave: the padding bytes zero (a float's upper half, a 32-bit integer's), a bool 0
  // or 1. On false *out is left as it was.
  bool To(void* out) const noexcept {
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
T Combine(T stored, T x, Step step) noexcept {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    const auto a = static_cast<U>(stored);
    const auto b = static_cast<U>(x);
    return static_cast<T>(static_cast<U>(step == Step::Add ? a + b : a - b));
  } else {
    return step == Step::Add ? stored + x : stored - x;
  }
}

// Whether a U may be stored in a variable of T: a number that converts without
// narrowing (what T{x} accepts for a variable x: int into std::int64_t, float into
// double, never double into an integer or into float, a 64-bit unsigned into a signed
// one) for a number T; bool only for bool; a T itself for any other T (an enum, a
// struct).
template <typename From, typename To, typename = void>
struct Widens : std::false_type {};
template <typename From, typename To>
struct Widens<From, To, std::void_t<decltype(To{std::declval<From>()})>>
    : std::bool_constant<std::is_arithmetic_v<From> && !std::is_same_v<From, bool>> {};
template <typename From, typename To>
inline constexpr bool kAccepts = kHasArithmetic<To> ? Widens<From, To>::value : std::is_same_v<From, To>;

// The key of this module's handle binding: drawn once, from the system's random device
// where it works; a failing device leaves a key made of addresses and the time, which
// still differs from run to run.
inline std::uint64_t DrawBindingKey() noexcept {
  try {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  } catch (...) {
    static const int anchor = 0;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return KeyFor(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(&anchor))) ^
           static_cast<std::uint64_t>(now);
  }
}

// The word an object keeps for the handle of its variable `index`: the handle XOR a
// keyed mix of the object's address and the index. A word copied or swapped into
// another object, or into another index, decodes there to a number that is no handle
// (outside 1 .. 2^32-1), except once in about 2^32 pairs of addresses.
inline std::uint64_t Binding(const void* object, std::size_t index) noexcept {
  static const std::uint64_t key = DrawBindingKey();
  return KeyFor(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(object) ^ key) +
                static_cast<std::int64_t>(index));
}

inline constexpr std::int64_t kMaxHandle = 0xFFFFFFFF;

// What a call found, for the report made after it.
enum class Outcome : std::uint8_t { Done, Detected, Refused };
struct Result {
  Outcome outcome;
  std::int64_t handle;  // the first variable's, or 0 when a handle word names none
  bool decoyRestored;   // the decoy had changed and was set back to the true value
};

// The drawing lock of this module's wrappers: creation and every write, add and
// subtract of every locked object hold it. A function's static, so that it exists
// before any static object of the game that holds a variable.
inline std::mutex& DrawingMutex() noexcept {
  static std::mutex mutex;
  return mutex;
}

// A lock that does nothing, for objects whose caller keeps the rules.
struct NoLock {
  void lock() noexcept {}
  bool try_lock() noexcept { return true; }
  void unlock() noexcept {}
};

}  // namespace detail
}  // namespace hush

#endif /* HUSH_DETAIL_HPP */
