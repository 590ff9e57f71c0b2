// The dead stack after the module's first object: that object's construction draws the
// binding keys from the random device, whose frames lie far below the game's (its
// object alone is some 5 KB in libstdc++). Nothing of the keys may stay there: neither
// key word, nor either 4-byte half (each half is one draw of the device; the factor's
// low draw may differ from the key in bit 0, which the drawing sets). A tool that finds
// them binds any object's handle into any other.
//
// One process is one module that draws once, so this is a program of its own, not a
// case among others: a case run after another object was made would find nothing to
// find. The stack below main is zeroed first, so that whatever is non-zero below the
// game's frame afterwards was left by the construction; the snapshot is copied by the
// game's function itself, with no call in between, and scanned from the copy.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "hush.hpp"

namespace {

}  // namespace

// The keys (mask, then factor), from binding_keys_door.cpp.
const std::uint64_t* HushBindingKeysForTests();

namespace {

// Deeper than the drawing goes on any toolchain, so that a clearing too shallow shows.
constexpr std::size_t kDepth = 32768;
alignas(16) unsigned char gSnapshot[kDepth];

// Zeroes kDepth and more below the caller, so that nothing from before the first object
// (the runtime's start, the loader) is mistaken for what the construction left.
__attribute__((noinline)) void ZeroBelow() {
  unsigned char area[kDepth + 4096];
  volatile unsigned char* const cursor = area;
  for (std::size_t i = 0; i < sizeof(area); ++i) {
    cursor[i] = 0;
  }
}

// Copies the kDepth bytes right below the stack pointer into gSnapshot, with no call.
#if defined(__aarch64__)
#define HUSH_TEST_SNAPSHOT()                                                                    \
  do {                                                                                         \
    unsigned char* into = gSnapshot;                                                           \
    std::uintptr_t from;                                                                       \
    std::uintptr_t left = kDepth;                                                              \
    __asm__ __volatile__("mov %0, sp\n\t"                                                      \
                         "sub %0, %0, %3\n"                                                    \
                         "1:\n\t"                                                              \
                         "ldrb w9, [%0], #1\n\t"                                               \
                         "strb w9, [%1], #1\n\t"                                               \
                         "subs %2, %2, #1\n\t"                                                 \
                         "b.ne 1b"                                                             \
                         : "=&r"(from), "+r"(into), "+r"(left)                                 \
                         : "r"(kDepth)                                                         \
                         : "x9", "memory", "cc");                                              \
  } while (false)
#else
#define HUSH_TEST_SNAPSHOT()                                                                    \
  __asm__ __volatile__("lea -32768(%%rsp), %%rsi\n\t"                                          \
                       "lea %c[into](%%rip), %%rdi\n\t"                                        \
                       "mov $32768, %%rcx\n\t"                                                 \
                       "cld\n\t"                                                               \
                       "rep movsb"                                                             \
                       :                                                                       \
                       : [into] "i"(gSnapshot)                                                 \
                       : "rsi", "rdi", "rcx", "memory")
static_assert(kDepth == 32768, "the snapshot's depth is written out in its instructions");
#endif

// The game's function: the module's first object, then the snapshot. The object lives
// on, so its handle is live, not a leftover.
__attribute__((noinline)) std::int64_t Game() {
  hush::Int64 gold(std::int64_t{100});
  HUSH_TEST_SNAPSHOT();
  return gold.handle() != 0 ? 1 : 0;
}

// How many times the `size` bytes at `pattern` appear in the snapshot, and the depth
// below the game's stack pointer of the deepest.
// A pattern of zero bytes (a key half that happened to draw 0, once in 2^32) is
// skipped: it cannot be told from the cleared stack.
int Count(const void* pattern, std::size_t size, std::size_t* deepest) {
  static const unsigned char kZeroes[8] = {};
  if (std::memcmp(pattern, kZeroes, size) == 0) return 0;
  int hits = 0;
  for (std::size_t at = 0; at + size <= kDepth; ++at) {
    if (std::memcmp(gSnapshot + at, pattern, size) == 0) {
      ++hits;
      if (kDepth - at > *deepest) *deepest = kDepth - at;
    }
  }
  return hits;
}

}  // namespace

int main() {
  ZeroBelow();
  if (Game() != 1) {
    std::printf("FAIL: the first object holds no handle\n");
    return 1;
  }
  const std::uint64_t mask = HushBindingKeysForTests()[0];
  const std::uint64_t factor = HushBindingKeysForTests()[1];
  if (mask == 0 && factor == 0) {
    std::printf("FAIL: the door read no keys\n");
    return 1;
  }
  // What was written at all below the game's frame, for the depth the clearing must
  // cover (the clearing itself writes zeroes, so with it this is the deepest leftover).
  std::size_t written = 0;
  for (std::size_t at = 0; at < kDepth; ++at) {
    if (gSnapshot[at] != 0) {
      written = kDepth - at;
      break;
    }
  }
  std::printf("deepest non-zero byte below the game's stack pointer: %lu\n", static_cast<unsigned long>(written));

  const std::uint32_t halves[] = {static_cast<std::uint32_t>(mask >> 32), static_cast<std::uint32_t>(mask),
                                  static_cast<std::uint32_t>(factor >> 32), static_cast<std::uint32_t>(factor),
                                  static_cast<std::uint32_t>(factor) ^ 1u};
  const char* const halfNames[] = {"mask high half", "mask low half", "factor high half", "factor low half",
                                   "factor low draw (bit 0 as drawn)"};
  int found = 0;
  std::size_t deepest = 0;
  const struct {
    const char* name;
    std::uint64_t word;
  } words[] = {{"mask", mask}, {"factor", factor}};
  for (const auto& w : words) {
    const int hits = Count(&w.word, sizeof(w.word), &deepest);
    if (hits != 0) std::printf("FAIL: %s (8 bytes) found %d times in dead stack\n", w.name, hits);
    found += hits;
  }
  for (std::size_t i = 0; i < sizeof(halves) / sizeof(halves[0]); ++i) {
    const int hits = Count(&halves[i], sizeof(halves[i]), &deepest);
    if (hits != 0) std::printf("FAIL: %s (4 bytes) found %d times in dead stack\n", halfNames[i], hits);
    found += hits;
  }
  if (found != 0) {
    std::printf("FAIL: the binding keys are in dead stack, the deepest %lu bytes below the game's frame\n",
                static_cast<unsigned long>(deepest));
    return 1;
  }
  std::printf("PASS: nothing of the binding keys in %lu bytes of dead stack\n", static_cast<unsigned long>(kDepth));
  return 0;
}
