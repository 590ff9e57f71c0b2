// After any call returns, the plain value must be nowhere in the memory the library
// used: not in the variable's blocks, and not in the dead stack below the caller.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <thread>

#include "api/process_state.h"
#include "hush.h"
#include "value/protected_value.h"

namespace hush {
namespace {

constexpr std::size_t kScanDepth = 24 * 1024;
// The patterns are kept XORed with this, so the scanner never holds them in plain.
constexpr std::uint64_t kMask = 0xA5A5A5A5A5A5A5A5ULL;

// Inputs of the probed call, read from globals so the probe's own frame need not hold
// them; the handle and the argument are passed in registers as a game would.
volatile std::int64_t gHandle = 0;
volatile std::uint64_t gArgumentBits = 0;
volatile std::uint64_t gMaskedPattern = 0;
volatile std::size_t gPatternBytes = 8;

using Probe = void (*)();

// Zeroes the stack below the caller, so that what the scan finds was left by the call.
__attribute__((noinline)) void ZeroStackBelow() {
  volatile unsigned char area[kScanDepth + 2048];
  for (std::size_t i = 0; i < sizeof(area); ++i) area[i] = 0;
}

// Runs the probed call from a frame deep enough that the scanner's own frame, which
// lies where this one lay, cannot overwrite what the library's frames left.
__attribute__((noinline)) void CallFromDeepFrame(Probe probe) {
  volatile unsigned char pad[1024];
  pad[0] = 0;
  probe();
  pad[1] = pad[0];
}

// Byte offset below this frame of the first copy of the pattern, or -1.
__attribute__((noinline)) long ScanDeadStack() {
  const auto* top = static_cast<const volatile unsigned char*>(__builtin_frame_address(0)) - 512;
  const std::size_t bytes = gPatternBytes;
  const std::uint64_t masked = gMaskedPattern;
  for (std::size_t offset = 0; offset + bytes <= kScanDepth; ++offset) {
    std::uint64_t window = 0;
    for (std::size_t b = 0; b < bytes; ++b) {
      window |= static_cast<std::uint64_t>(top[-static_cast<long>(offset + bytes) + static_cast<long>(b)]) << (8 * b);
    }
    const std::uint64_t maskBits = bytes == 8 ? kMask : (kMask & 0xffffffffULL);
    if ((window ^ maskBits) == masked) return static_cast<long>(offset);
  }
  return -1;
}

long ProbeOnFreshThread(Probe probe) {
  long found = -2;
  std::thread([&] {
    ZeroStackBelow();
    CallFromDeepFrame(probe);
    found = ScanDeadStack();
  }).join();
  return found;
}

bool BlocksHold(std::int64_t handle, std::uint64_t pattern, std::size_t bytes) {
  std::uint64_t expected = 0;
  value::ProtectedValue* variable = nullptr;
  if (!api::ActiveRegistry()->Lookup(handle, expected, variable)) return false;
  auto holds = [&](const void* block, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(block);
    for (std::size_t at = 0; at + bytes <= size; ++at) {
      if (std::memcmp(p + at, &pattern, bytes) == 0) return true;
    }
    return false;
  };
  bool found = holds(variable, sizeof(value::ProtectedValue)) || holds(variable->indexWord, 8);
  for (const value::Slot* slot : variable->slots) found = found || holds(slot, sizeof(value::Slot));
  return found;
}

struct Case {
  const char* name;
  std::uint64_t stored;    // the value the variable holds before the call
  std::uint64_t argument;  // the call's value argument, as bits
  std::uint64_t pattern;   // the plain value the call handles, which must not remain
  std::size_t bytes;
  Probe probe;
};

std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }
std::uint64_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

const Case kCases[] = {
    {"SetHushData", 0, 0x5A17C0DE9B3E4F21ULL, 0x5A17C0DE9B3E4F21ULL, 8,
     [] { SetHushData(gHandle, static_cast<std::int64_t>(gArgumentBits)); }},
    {"SetHushDataDouble", 0, Bits(1234.5678), Bits(1234.5678), 8,
     [] { SetHushDataDouble(gHandle, std::bit_cast<double>(std::uint64_t{gArgumentBits})); }},
    {"SetHushDataFloat", 0, Bits(12345.678f), Bits(12345.678f), 4,
     [] { SetHushDataFloat(gHandle, std::bit_cast<float>(static_cast<std::uint32_t>(gArgumentBits))); }},
    {"GetHushData", 0x3C6EF372FE94F82BULL, 0, 0x3C6EF372FE94F82BULL, 8,
     [] { static_cast<void>(GetHushData(gHandle)); }},
    {"GetHushDataDouble", Bits(-98765.4321), 0, Bits(-98765.4321), 8,
     [] { static_cast<void>(GetHushDataDouble(gHandle)); }},
    {"GetHushDataFloat", Bits(-777.125f), 0, Bits(-777.125f), 4,
     [] { static_cast<void>(GetHushDataFloat(gHandle)); }},
    {"AddHushData (stored value)", 0x1111222233334444ULL, 0x0101010101010101ULL, 0x1111222233334444ULL, 8,
     [] { AddHushData(gHandle, static_cast<std::int64_t>(gArgumentBits)); }},
    {"AddHushData (sum)", 0x1111222233334444ULL, 0x0101010101010101ULL, 0x1212232334344545ULL, 8,
     [] { AddHushData(gHandle, static_cast<std::int64_t>(gArgumentBits)); }},
    {"SubHushDataDouble (difference)", Bits(5000.25), Bits(0.125), Bits(5000.125), 8,
     [] { SubHushDataDouble(gHandle, std::bit_cast<double>(std::uint64_t{gArgumentBits})); }},
    {"AddHushDataFloat (sum)", Bits(300.5f), Bits(0.25f), Bits(300.75f), 4,
     [] { AddHushDataFloat(gHandle, std::bit_cast<float>(static_cast<std::uint32_t>(gArgumentBits))); }},
};

TEST(MemoryHygiene, NoCallLeavesThePlainValueInDeadStackOrInTheVariable) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // What the dead stack holds depends on the code the compiler made. Sanitizers add
  // frames, redzones and runtime calls of their own below the call, which keep copies
  // the shipped code never makes; the plain builds measure the shipped code.
  GTEST_SKIP() << "the stack scan measures uninstrumented code only";
#endif
  for (const Case& c : kCases) {
    const std::int64_t handle = CreateHushData(2);
    ASSERT_NE(handle, 0);
    if (c.stored != 0) {
      ASSERT_EQ(SetHushData(handle, static_cast<std::int64_t>(c.stored)), 1);
    }
    gHandle = handle;
    gArgumentBits = c.argument;
    gPatternBytes = c.bytes;
    gMaskedPattern = c.pattern ^ (c.bytes == 8 ? kMask : (kMask & 0xffffffffULL));
    const long offset = ProbeOnFreshThread(c.probe);
    EXPECT_EQ(offset, -1) << c.name << ": plain value found " << offset << " bytes below the call";
    EXPECT_FALSE(BlocksHold(handle, c.pattern, c.bytes)) << c.name;
    ReleaseHushData(handle);
  }
}

TEST(MemoryHygiene, TheScanFindsAValueLeftInDeadStack) {
  // Guards the scan itself: a frame that leaves the value behind must be caught.
  gPatternBytes = 8;
  gArgumentBits = 0x0F1E2D3C4B5A6978ULL;
  gMaskedPattern = 0x0F1E2D3C4B5A6978ULL ^ kMask;
  const long offset = ProbeOnFreshThread([] {
    volatile std::uint64_t leftBehind[4];
    leftBehind[2] = gArgumentBits;
    static_cast<void>(leftBehind[2]);
  });
  EXPECT_GE(offset, 0);
}

}  // namespace
}  // namespace hush
