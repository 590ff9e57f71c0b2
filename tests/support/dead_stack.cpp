#include "dead_stack.h"

#include <bit>
#include <cstddef>
#include <thread>

namespace hush::test {
namespace {

constexpr std::size_t kScanDepth = 24 * 1024;
// The patterns are kept XORed with this, so the scanner never holds them in plain.
constexpr std::uint64_t kMask = 0xA5A5A5A5A5A5A5A5ULL;
constexpr int kMaxPatterns = 3;

// What the probe calls and with what, read from globals so that the probe's own frame
// need not hold the value: the handle and the argument travel in registers, as a
// game passes them.
const HushFunctions* volatile gFunctions = nullptr;
volatile std::int64_t gHandle = 0;
volatile std::uint64_t gArgumentBits = 0;

struct MaskedPattern {
  const char* what;
  std::uint64_t masked;
  std::size_t bytes;
};
MaskedPattern gPatterns[kMaxPatterns];
volatile int gPatternCount = 0;

std::uint64_t MaskFor(std::size_t bytes) { return bytes == 8 ? kMask : (kMask & 0xffffffffULL); }

double AsDouble(std::uint64_t bits) { return std::bit_cast<double>(bits); }
float AsFloat(std::uint64_t bits) { return std::bit_cast<float>(static_cast<std::uint32_t>(bits)); }
std::int64_t AsInteger(std::uint64_t bits) { return static_cast<std::int64_t>(bits); }

// One probe per value function, in the order of Function from kGet to kSubFloat.
const Probe kProbes[] = {
    [] { static_cast<void>(gFunctions->GetHushData(gHandle)); },
    [] { static_cast<void>(gFunctions->GetHushDataDouble(gHandle)); },
    [] { static_cast<void>(gFunctions->GetHushDataFloat(gHandle)); },
    [] { gFunctions->SetHushData(gHandle, AsInteger(gArgumentBits)); },
    [] { gFunctions->SetHushDataDouble(gHandle, AsDouble(gArgumentBits)); },
    [] { gFunctions->SetHushDataFloat(gHandle, AsFloat(gArgumentBits)); },
    [] { gFunctions->AddHushData(gHandle, AsInteger(gArgumentBits)); },
    [] { gFunctions->AddHushDataDouble(gHandle, AsDouble(gArgumentBits)); },
    [] { gFunctions->AddHushDataFloat(gHandle, AsFloat(gArgumentBits)); },
    [] { gFunctions->SubHushData(gHandle, AsInteger(gArgumentBits)); },
    [] { gFunctions->SubHushDataDouble(gHandle, AsDouble(gArgumentBits)); },
    [] { gFunctions->SubHushDataFloat(gHandle, AsFloat(gArgumentBits)); },
};

Probe ProbeFor(Function function) {
  return kProbes[static_cast<int>(function) - static_cast<int>(Function::kGet)];
}

enum class Kind { kGet, kSet, kAdd, kSub };
Kind KindOf(Function f) {
  const int offset = static_cast<int>(f) - static_cast<int>(Function::kGet);
  return static_cast<Kind>(offset / 3);
}

// Zeroes the stack below the caller, so that what the scan finds was left by the call.
__attribute__((noinline)) void ZeroStackBelow() {
  volatile unsigned char area[kScanDepth + 2048];
  for (std::size_t i = 0; i < sizeof(area); ++i) area[i] = 0;
}

// Runs the probed call from a frame deep enough that the scanner's own frame, which
// lies where this one lay, cannot overwrite what the library's frames left. Under
// clang the pad's address goes to an empty asm: clang otherwise keeps only the two
// bytes the function touches, volatile or not, and the frame is no deeper than any
// other. GCC keeps the whole pad, and its code stays as it was (where ThreadSanitizer's
// calls after the probe fall depends on it).
__attribute__((noinline)) void CallFromDeepFrame(Probe probe) {
  volatile unsigned char pad[1024];
#if defined(__clang__)
  __asm__ __volatile__("" : : "r"(pad) : "memory");
#endif
  pad[0] = 0;
  probe();
  pad[1] = pad[0];
}

struct Finding {
  int pattern = -1;
  long offset = -1;
};

// The first copy of any pattern below this frame: which one and how many bytes below.
// The scan starts 512 bytes below this frame, above where the probe's frame began.
__attribute__((noinline)) Finding ScanDeadStack() {
  const auto* top = static_cast<const volatile unsigned char*>(__builtin_frame_address(0)) - 512;
  const int count = gPatternCount;
  for (std::size_t offset = 0; offset + 8 <= kScanDepth; ++offset) {
    for (int p = 0; p < count; ++p) {
      const std::size_t bytes = gPatterns[p].bytes;
      std::uint64_t window = 0;
      for (std::size_t b = 0; b < bytes; ++b) {
        window |= static_cast<std::uint64_t>(top[-static_cast<long>(offset + bytes) + static_cast<long>(b)])
                  << (8 * b);
      }
      if ((window ^ MaskFor(bytes)) == gPatterns[p].masked) return {p, static_cast<long>(offset)};
    }
  }
  return {};
}

Finding ProbeOnFreshThread(Probe probe) {
  Finding found;
  std::thread([&] {
    ZeroStackBelow();
    CallFromDeepFrame(probe);
    found = ScanDeadStack();
  }).join();
  return found;
}

void AddPattern(const char* what, std::uint64_t plain, std::size_t bytes) {
  if (plain == 0) return;  // zero bytes are everywhere; a zero value cannot be searched for
  gPatterns[gPatternCount] = {what, plain ^ MaskFor(bytes), bytes};
  gPatternCount = gPatternCount + 1;
}

// The stored value after the call, as the view computes it.
std::uint64_t ResultOf(const StackCase& c) {
  if (KindOf(c.function) == Kind::kSet) return c.argument;
  const bool add = KindOf(c.function) == Kind::kAdd;
  switch (ViewOf(c.function)) {
    case View::kInteger:
      return add ? c.stored + c.argument : c.stored - c.argument;
    case View::kDouble: {
      const double r = add ? AsDouble(c.stored) + AsDouble(c.argument)
                           : AsDouble(c.stored) - AsDouble(c.argument);
      return std::bit_cast<std::uint64_t>(r);
    }
    case View::kFloat: {
      const float r = add ? AsFloat(c.stored) + AsFloat(c.argument)
                          : AsFloat(c.stored) - AsFloat(c.argument);
      return std::bit_cast<std::uint32_t>(r);
    }
  }
  return 0;
}

std::uint8_t StoreBits(const HushFunctions& f, std::int64_t handle, View view, std::uint64_t bits) {
  switch (view) {
    case View::kInteger: return f.SetHushData(handle, AsInteger(bits));
    case View::kDouble: return f.SetHushDataDouble(handle, AsDouble(bits));
    case View::kFloat: return f.SetHushDataFloat(handle, AsFloat(bits));
  }
  return 0;
}

}  // namespace

std::vector<StackCase> EveryValueCall() {
  struct Values {
    Function get, set, add, sub;
    std::uint64_t stored;
    std::uint64_t argument;
  };
  const Values kValues[] = {
      {Function::kGet, Function::kSet, Function::kAdd, Function::kSub, 0x3C6EF372FE94F82BULL,
       0x1D2C3B4A59687706ULL},
      {Function::kGetDouble, Function::kSetDouble, Function::kAddDouble, Function::kSubDouble,
       std::bit_cast<std::uint64_t>(-98765.4321), std::bit_cast<std::uint64_t>(1234.5678)},
      {Function::kGetFloat, Function::kSetFloat, Function::kAddFloat, Function::kSubFloat,
       std::bit_cast<std::uint32_t>(-777.125f), std::bit_cast<std::uint32_t>(12345.678f)},
  };
  std::vector<StackCase> cases;
  for (const Values& v : kValues) {
    cases.push_back({v.get, v.stored, 0});
    cases.push_back({v.set, 0, v.argument});
    for (const Function f : {v.add, v.sub}) {
      cases.push_back({f, 0, v.argument});
      cases.push_back({f, v.stored, v.argument});
    }
  }
  return cases;
}

std::string Describe(const StackCase& c) {
  return std::string(NameOf(c.function)) +
         (c.stored == 0 ? " on a variable holding 0" : " on a variable holding a value");
}

std::string LeftInDeadStack(const HushFunctions& functions, const StackCase& c) {
  const std::int64_t handle = functions.CreateHushData(2);
  if (handle == 0) return "no variable could be created";
  const View view = ViewOf(c.function);
  if (c.stored != 0 && StoreBits(functions, handle, view, c.stored) != 1) {
    functions.ReleaseHushData(handle);
    return "the stored value could not be set";
  }
  gFunctions = &functions;
  gHandle = handle;
  gArgumentBits = c.argument;
  std::string found = LeftInDeadStackAfter(ProbeFor(c.function), c);
  functions.ReleaseHushData(handle);
  return found;
}

std::string LeftInDeadStackAfter(Probe probe, const StackCase& c) {
  const std::size_t bytes = ViewOf(c.function) == View::kFloat ? 4 : 8;
  const Kind kind = KindOf(c.function);
  gPatternCount = 0;
  if (kind != Kind::kSet) AddPattern("the value read", c.stored, bytes);
  if (kind != Kind::kGet) AddPattern("the argument", c.argument, bytes);
  if (kind != Kind::kGet) AddPattern("the result", ResultOf(c), bytes);
  const Finding found = ProbeOnFreshThread(probe);
  if (found.pattern < 0) return {};
  return std::string(gPatterns[found.pattern].what) + " " + std::to_string(found.offset) +
         " bytes below the call";
}

bool ScanFindsAPlantedValue() {
  gPatternCount = 0;
  AddPattern("the planted value", 0x0F1E2D3C4B5A6978ULL, 8);
  gArgumentBits = 0x0F1E2D3C4B5A6978ULL;
  const Finding found = ProbeOnFreshThread([] {
    volatile std::uint64_t leftBehind[4];
    leftBehind[2] = gArgumentBits;
    static_cast<void>(leftBehind[2]);
  });
  return found.pattern == 0;
}

}  // namespace hush::test
