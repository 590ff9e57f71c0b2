#include "dead_stack.h"

#include <bit>
#include <cstddef>
#include <thread>
#include <type_traits>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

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

// The probed call of a value function, through the function's member of HushFunctions.
template <class T>
T Argument() {
  if constexpr (std::is_same_v<T, float>) {
    return AsFloat(gArgumentBits);
  } else if constexpr (std::is_same_v<T, double>) {
    return AsDouble(gArgumentBits);
  } else {
    return AsInteger(gArgumentBits);
  }
}
template <class T>
void CallProbed(T (*get)(std::int64_t)) {
  static_cast<void>(get(gHandle));
}
template <class T>
void CallProbed(std::uint8_t (*write)(std::int64_t, T)) {
  write(gHandle, Argument<T>());
}
template <auto Member>
void ProbeOf() {
  CallProbed(gFunctions->*Member);
}

// One probe per function, by its Function number; none (null) for creation and the
// releases, which FootprintOfCall probes in ways of their own.
template <class ValueType, auto Member>
constexpr Probe ValueProbe() {
  if constexpr (std::is_void_v<ValueType>) {
    return nullptr;
  } else {
    return &ProbeOf<Member>;
  }
}
#define HUSH_PROBE(name, operation, valueType, draws, handle) ValueProbe<valueType, &HushFunctions::name>(),
const Probe kProbes[] = {HUSH_EXPORTED_FUNCTIONS(HUSH_PROBE)};
#undef HUSH_PROBE

Probe ProbeFor(Function function) { return kProbes[static_cast<int>(function)]; }

enum class Kind { kGet, kSet, kAdd, kSub };
Kind KindOf(Function f) {
  switch (OperationOf(f)) {
    case Operation::kSet: return Kind::kSet;
    case Operation::kAdd: return Kind::kAdd;
    case Operation::kSub: return Kind::kSub;
    default: return Kind::kGet;
  }
}

// Zeroes the stack below the caller, so that what the scan finds was left by the call.
__attribute__((noinline)) void ZeroStackBelow() {
  volatile unsigned char area[kScanDepth + 2048];
  for (std::size_t i = 0; i < sizeof(area); ++i) area[i] = 0;
}

// The stack pointer of CallFromDeepFrame where it calls the probe.
const volatile unsigned char* volatile gCallSite = nullptr;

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
  const unsigned char* site;
#if defined(__aarch64__)
  __asm__ __volatile__("mov %0, sp" : "=r"(site));
#else
  __asm__ __volatile__("mov %%rsp, %0" : "=r"(site));
#endif
  gCallSite = site;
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

// ---- The footprint: what a call wrote below its caller ------------------------------

// What a callee may write above the call site: the shadow space of the Windows calling
// convention, where a callee may keep its register arguments.
#if defined(_WIN32)
constexpr std::size_t kCallerArea = 32;
#else
constexpr std::size_t kCallerArea = 0;
#endif
// The probe's own frame and the return address of its call into the library lie in
// these bytes right below the call site, above any frame of the library's, where no
// clearing of the library's can reach: return addresses may stay there.
constexpr long kProbeFrameBytes = 64;

// The fill of the stack below the call: a byte of its own at every address, never 0, so
// that a byte the call wrote reads as the fill again only where it happens to equal
// that address's fill byte.
inline unsigned char FillByte(std::uintptr_t address) {
  return static_cast<unsigned char>(((address * 0x9E3779B97F4A7C15ULL) >> 56) | 1u);
}

__attribute__((noinline)) void FillStackBelow() {
  volatile unsigned char area[kScanDepth + 2048];
  for (std::size_t i = 0; i < sizeof(area); ++i) {
    area[i] = FillByte(reinterpret_cast<std::uintptr_t>(&area[i]));
  }
}

struct LeftWord {
  long below;  // how many bytes below the call site the word ends
  std::uint64_t bytes;
};
constexpr int kMaxLeftWords = static_cast<int>((kScanDepth + kCallerArea) / 8);
struct RawFootprint {
  std::size_t reached;
  int leftCount;
  LeftWord left[kMaxLeftWords];
};
RawFootprint gRaw;

// A leaf with a small frame, so that it runs far above the call site. Reads from
// kCallerArea above the call site down, a stack-aligned word at a time: the deepest
// byte the call wrote, and every word in which it wrote a byte other than 0.
__attribute__((noinline)) void ReadFootprint() {
  const volatile unsigned char* const site = gCallSite;
  std::size_t reached = 0;
  int count = 0;
  for (long below = -static_cast<long>(kCallerArea); below < static_cast<long>(kScanDepth); below += 8) {
    std::uint64_t word = 0;
    bool wrote = false, leftNonZero = false;
    for (int b = 0; b < 8; ++b) {
      const volatile unsigned char* at = site - below - 8 + b;
      const unsigned char byte = *at;
      word |= static_cast<std::uint64_t>(byte) << (8 * b);
      if (byte != FillByte(reinterpret_cast<std::uintptr_t>(at))) {
        wrote = true;
        leftNonZero = leftNonZero || byte != 0;
      }
    }
    if (wrote && below + 8 > static_cast<long>(reached)) reached = static_cast<std::size_t>(below + 8);
    if (leftNonZero) gRaw.left[count++] = {below + 8, word};
  }
  gRaw.reached = reached;
  gRaw.leftCount = count;
}

// Whether `word` points into the image of a loaded module: a return address (or the
// address of a module's data), which every caller can compute and no call hides.
bool PointsIntoAModule(std::uint64_t word) {
#if defined(_WIN32)
  HMODULE module = nullptr;
  return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(word)), &module) != 0;
#else
  Dl_info info;
  return dladdr(reinterpret_cast<void*>(static_cast<std::uintptr_t>(word)), &info) != 0;
#endif
}

// Whether `word` points into the stack above the call site: a frame pointer the probe's
// own frame saved (an AArch64 frame record holds one beside the return address), as
// much the caller's to know as a return address.
bool PointsAboveTheCall(std::uint64_t word) {
  const auto site = reinterpret_cast<std::uintptr_t>(gCallSite);
  return word >= site && word - site < 64 * 1024;
}

std::string Hex(std::uint64_t word) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text = "0x";
  for (int shift = 60; shift >= 0; shift -= 4) text += kDigits[(word >> shift) & 0xf];
  return text;
}

// What the last call left that it may not: every word it wrote other than zero, save
// the return addresses in the probe's own frames.
std::string WhatTheCallLeft(std::vector<std::uint64_t>& words) {
  std::string left;
  int shown = 0;
  for (int i = 0; i < gRaw.leftCount; ++i) {
    const LeftWord& w = gRaw.left[i];
    if (w.below <= kProbeFrameBytes && (PointsIntoAModule(w.bytes) || PointsAboveTheCall(w.bytes))) continue;
    words.push_back(w.bytes);
    if (shown++ < 4) {
      left += (left.empty() ? "" : ", ") + Hex(w.bytes) + " " + std::to_string(w.below) +
              " bytes below the call";
    }
  }
  if (shown > 4) left += " and " + std::to_string(shown - 4) + " words more";
  return left;
}

// What FootprintOfCall's probes call and with what. The creation probe keeps nothing
// across the call, so that its frame saves none of its caller's registers.
constexpr int kMaxCreated = 1024;
std::int64_t gCreated[kMaxCreated];
int gCreatedCount = 0;
volatile std::int64_t gLastCreated = 0;
// The handle is stored by a call of its own, so that the probe needs no register kept
// across the call into the library (which would save its caller's in its frame).
__attribute__((noinline)) void KeepCreatedHandle(std::int64_t handle) { gLastCreated = handle; }
const Probe kCreateProbe = [] { KeepCreatedHandle(gFunctions->CreateHushData(2)); };
const Probe kReleaseProbe = [] { gFunctions->ReleaseHushData(gHandle); };
const Probe kReleaseAllProbe = [] { gFunctions->ReleaseHushDataAll(); };

// The caller's own hook, and what FootprintOfCall does before each call besides.
void (*gBeforeEachCall)() = nullptr;
std::uint64_t gStoredBits = 0;
void KeepLastCreated() {
  if (gLastCreated != 0) gCreated[gCreatedCount++] = gLastCreated;
  gLastCreated = 0;
}
void BeforeEachCreation() {
  KeepLastCreated();
  if (gBeforeEachCall != nullptr) gBeforeEachCall();
}
// Variables of `count` kinds, each holding a value, for the release to come.
template <int count>
void BeforeEachRelease() {
  for (int kind = 1; kind <= count; ++kind) {
    gHandle = gFunctions->CreateHushData(kind);
    gFunctions->SetHushData(gHandle, static_cast<std::int64_t>(gStoredBits));
  }
  if (gBeforeEachCall != nullptr) gBeforeEachCall();
}

}  // namespace

std::vector<StackCase> EveryValueCall() {
  struct Values {
    Function get, set, add, sub;
    std::uint64_t stored;
    std::uint64_t argument;
  };
  const Values kValues[] = {
      {Function::kGetHushData, Function::kSetHushData, Function::kAddHushData, Function::kSubHushData, 0x3C6EF372FE94F82BULL,
       0x1D2C3B4A59687706ULL},
      {Function::kGetHushDataDouble, Function::kSetHushDataDouble, Function::kAddHushDataDouble, Function::kSubHushDataDouble,
       std::bit_cast<std::uint64_t>(-98765.4321), std::bit_cast<std::uint64_t>(1234.5678)},
      {Function::kGetHushDataFloat, Function::kSetHushDataFloat, Function::kAddHushDataFloat, Function::kSubHushDataFloat,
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

Footprint FootprintOf(Probe probe, int calls, void (*beforeEach)()) {
  Footprint result;
  std::thread([&] {
    for (int i = 0; i < calls; ++i) {
      if (beforeEach != nullptr) beforeEach();
      FillStackBelow();
      CallFromDeepFrame(probe);
      ReadFootprint();
      if (gRaw.reached > result.reached) result.reached = gRaw.reached;
      if (result.left.empty()) {
        const std::string left = WhatTheCallLeft(result.leftWords);
        if (!left.empty()) {
          result.left = "call " + std::to_string(i + 1) + " of " + std::to_string(calls) + " left " + left;
        }
      }
    }
  }).join();
  return result;
}

std::vector<Function> EveryFunction() {
  std::vector<Function> functions;
  for (int f = 0; f < kFunctionCount; ++f) functions.push_back(static_cast<Function>(f));
  return functions;
}

Footprint FootprintOfCall(const HushFunctions& functions, Function function, int calls, void (*beforeEach)()) {
  gFunctions = &functions;
  gBeforeEachCall = beforeEach;
  // The values of EveryValueCall's cases, where a function's last case is on a variable
  // that holds a value; what the releases release holds the integer one.
  const bool release = function == Function::kReleaseHushData || function == Function::kReleaseHushDataAll;
  const Function valuesOf = release ? Function::kGetHushData : function;
  StackCase values{function, 0, 0};
  for (const StackCase& c : EveryValueCall()) {
    if (c.function == valuesOf) values = c;
  }
  gStoredBits = values.stored;
  switch (function) {
    case Function::kCreateHushData: {
      if (calls > kMaxCreated) return {0, "too many creations for one run", {}};
      gCreatedCount = 0;
      gLastCreated = 0;
      Footprint footprint = FootprintOf(kCreateProbe, calls, BeforeEachCreation);
      KeepLastCreated();
      if (gCreatedCount != calls) footprint.left += " (a creation failed)";
      for (int i = 0; i < gCreatedCount; ++i) functions.ReleaseHushData(gCreated[i]);
      return footprint;
    }
    case Function::kReleaseHushData: return FootprintOf(kReleaseProbe, calls, BeforeEachRelease<1>);
    case Function::kReleaseHushDataAll: return FootprintOf(kReleaseAllProbe, calls, BeforeEachRelease<3>);
    default: {
      const std::int64_t handle = functions.CreateHushData(2);
      if (handle == 0) return {0, "no variable could be created", {}};
      if (values.stored != 0 && StoreBits(functions, handle, ViewOf(function), values.stored) != 1) {
        functions.ReleaseHushData(handle);
        return {0, "the stored value could not be set", {}};
      }
      gHandle = handle;
      gArgumentBits = values.argument;
      Footprint footprint = FootprintOf(ProbeFor(function), calls, beforeEach);
      functions.ReleaseHushData(handle);
      return footprint;
    }
  }
  return {};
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
