// The dead stack after every read and write of the C++ wrapper, for every type family,
// decoyed or not: no plain value (the value read, the operand, the result) and no
// encoded word (a word's bits plus the key of its handle, as good as the value to whom
// holds the handle) is left below the calling function; nothing the game did not ask
// for (a value read by a write, a result, an encoded word, a handle, the key of a
// handle or a binding word: the handle XOR its object's word, with it the handle) is
// left in the calling function's own frame either, nor a handle, key, binding word or
// encoded word in any register once the calling function returned. What the game asked
// for is its own: the operand it passes, the value a read gives it. After a call that
// reported something, the handle went to the handler alone. The build makes this
// program at every optimisation level a game may use, with each compiler the platform
// has.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "dead_stack.h"
#include "hush.hpp"
#include "register_probe.h"
#include "wrapper_layout.h"

namespace {

struct Vec3 {
  float x, y, z;
};
// The largest value the wrapper holds: eight words.
struct Inventory {
  std::uint32_t counts[16];
};
enum class Class : std::uint16_t { Warrior = 0x51A7, Mage = 0x6E3D };

// ---- The game's frame --------------------------------------------------------------------
//
// The wrapper's entry points are inlined into the calling function: their locals are that
// function's, as the value it reads is, and what the game's own code does with the
// value (unoptimised code keeps every local in its frame, a struct is handled in
// memory, an optional is dereferenced there) is the game's. So the probe, which plays
// the game's function, has its own frame zeroed once it has returned, and the scan
// looks at what the wrapper's own frames left below it.

volatile std::uintptr_t gGameFrameBottom = 0;
volatile std::uintptr_t gGameFrameTop = 0;
hush::test::Probe volatile gGameFunction = nullptr;

// The game function's frame: from its stack pointer, read by the function itself
// before anything else, up to the stack pointer of the function that calls it (less the
// return address, and on Windows above the shadow space the game function may use).
// Both read as stack pointers, not frame addresses: Windows compilers may set the frame
// pointer anywhere inside the frame.
#if defined(_WIN32)
constexpr std::uintptr_t kShadowSpace = 32;
#else
constexpr std::uintptr_t kShadowSpace = 0;
#endif
#if defined(__aarch64__)
#define HUSH_TEST_READ_STACK_POINTER(into) __asm__ __volatile__("mov %0, sp" : "=r"(into))
#else
#define HUSH_TEST_READ_STACK_POINTER(into) __asm__ __volatile__("mov %%rsp, %0" : "=r"(into))
#endif
#define HUSH_TEST_GAME_FRAME()                                   \
  do {                                                           \
    std::uintptr_t stackPointer;                                 \
    HUSH_TEST_READ_STACK_POINTER(stackPointer);                  \
    gGameFrameBottom = stackPointer;                             \
  } while (false)

// Runs the game function, then zeroes the frame it had (below this frame's stack
// pointer, with no call in between).
__attribute__((noinline)) void CallGameFunctionAndZeroItsFrame() {
  std::uintptr_t site;
  HUSH_TEST_READ_STACK_POINTER(site);
  gGameFrameTop = site + kShadowSpace;
  gGameFunction();
  std::uintptr_t cursor = gGameFrameTop;
  const std::uintptr_t bottom = gGameFrameBottom;
#if defined(__aarch64__)
  __asm__ __volatile__(
      "1:\n\t"
      "sub %0, %0, #8\n\t"
      "str xzr, [%0]\n\t"
      "cmp %0, %1\n\t"
      "b.hi 1b"
      : "+r"(cursor)
      : "r"(bottom)
      : "memory", "cc");
#else
  __asm__ __volatile__(
      "1:\n\t"
      "sub $8, %0\n\t"
      "movq $0, (%0)\n\t"
      "cmp %1, %0\n\t"
      "ja 1b"
      : "+r"(cursor)
      : "r"(bottom)
      : "memory", "cc");
#endif
}

// ---- The one use of the dead-stack scan ------------------------------------------------

// One secret a call handles: `bytes` (4 or 8) bytes of `bits`. One the game did not ask
// for (anything but the operand it passes and the value a read gives it) is searched for
// in the game function's frame too, where the inlined entry points keep their locals
// and an unoptimised caller keeps what a call returned, used or not.
struct Secret {
  std::string what;
  std::uint64_t bits;
  std::size_t bytes;
  bool notAskedFor = false;
};

// Runs probe (the game's function) and looks for secret in the dead stack below it; with
// gameFrameIsItsOwn, the probe's own frame is zeroed first (the scan's own guard runs
// without). "" when nothing was found.
std::string LeftBehind(hush::test::Probe probe, const Secret& secret, bool gameFrameIsItsOwn = true) {
  // The scan looks for the value a read of the integer or the float view handles: as
  // the case's stored value, 8 or 4 bytes of it.
  const hush::test::StackCase c{secret.bytes == 4 ? hush::test::Function::kGetHushDataFloat : hush::test::Function::kGetHushData,
                                secret.bits, 0};
  std::string found;
  if (gameFrameIsItsOwn) {
    gGameFunction = probe;
    found = hush::test::LeftInDeadStackAfter(&CallGameFunctionAndZeroItsFrame, c);
  } else {
    found = hush::test::LeftInDeadStackAfter(probe, c);
  }
  return found.empty() ? found : secret.what + ": " + found;
}

// ---- What each call handles ------------------------------------------------------------

template <typename T>
std::vector<std::uint64_t> WordsOf(const T& value) {
  std::vector<std::uint64_t> words((sizeof(T) + 7) / 8, 0);
  std::memcpy(words.data(), &value, sizeof(T));
  return words;
}

// The plain secrets of a value: every 4-byte lane and every 8-byte word of it. A number
// below 2^16 (a value of one or two bytes, the 1 of a postfix step on 0) is no pattern a
// scan can tell from other data; its encoded words are, and are searched for.
constexpr std::uint64_t kDistinctive = 0x10000;
template <typename T>
void AddPlain(std::vector<Secret>& secrets, const std::string& what, const T& value, bool notAskedFor) {
  if constexpr (sizeof(T) >= 4) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (std::size_t at = 0; at + 4 <= sizeof(T); at += 4) {
      std::uint32_t lane = 0;
      std::memcpy(&lane, bytes + at, 4);
      if (lane >= kDistinctive) secrets.push_back({what + " (bytes " + std::to_string(at) + "..)", lane, 4, notAskedFor});
    }
    const std::vector<std::uint64_t> words = WordsOf(value);
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (sizeof(T) >= 8 * i + 8 && words[i] >= kDistinctive) {
        secrets.push_back({what + " (word " + std::to_string(i) + ")", words[i], 8, notAskedFor});
      }
    }
  }
}

// The wrapper's own secrets of an object: each handle (its 4 low bytes, the high ones
// being 0; a handle below 2^16 is no pattern a scan can tell from other data), the key
// of each handle, and each binding word.
template <typename P>
void AddHandles(std::vector<Secret>& secrets, const P& object) {
  for (std::size_t i = 0; i < P::kVariables; ++i) {
    const std::int64_t handle = object.handle(i);
    const std::string at = " (word " + std::to_string(i) + ")";
    // (As 0, which the scan does not search for, so that every object has as many.)
    const auto bits = static_cast<std::uint64_t>(handle);
    secrets.push_back({"the handle" + at, bits >= kDistinctive ? bits : 0, 4, true});
    secrets.push_back({"the key of the handle" + at, hush::KeyFor(handle), 8, true});
    secrets.push_back({"the binding word" + at, hush::detail::Binding(&object, i, object.has_decoy() ? 1 : 0), 8, true});
  }
}

// The encoded words of a value held by the object whose handles are given: what the
// integer view of each variable shows.
template <typename T>
void AddEncoded(std::vector<Secret>& secrets, const std::string& what, const T& value,
                const std::vector<std::int64_t>& handles) {
  const std::vector<std::uint64_t> words = WordsOf(value);
  for (std::size_t i = 0; i < words.size(); ++i) {
    secrets.push_back({what + " encoded (word " + std::to_string(i) + ")", words[i] + hush::KeyFor(handles[i]), 8, true});
  }
}

enum class Call { kGet, kTryGet, kValid, kSet, kAssign, kAdd, kSub, kAddAssign, kPostfixIncrement };
const char* NameOf(Call call) {
  switch (call) {
    case Call::kGet: return "get()";
    case Call::kTryGet: return "try_get()";
    case Call::kValid: return "valid()";
    case Call::kSet: return "set()";
    case Call::kAssign: return "= v";
    case Call::kAdd: return "add()";
    case Call::kSub: return "sub()";
    case Call::kAddAssign: return "+= x";
    case Call::kPostfixIncrement: return "postfix ++";
  }
  return "";
}
bool Reads(Call call) { return call != Call::kSet && call != Call::kAssign; }
bool Writes(Call call) { return call != Call::kGet && call != Call::kTryGet && call != Call::kValid; }
// Whether the game asked for the value the call read: a read gives it, and so does a
// postfix step (the value before the step).
bool GivesTheValueRead(Call call) {
  return call == Call::kGet || call == Call::kTryGet || call == Call::kPostfixIncrement;
}

// What the probes call and with what, read from globals so that the probe's own frame
// need not hold the operand: it travels as a game passes it, as a U (an integer of
// another type than T, for an integer T, is converted inside the call).
template <typename P, typename U = typename P::value_type>
struct Target {
  using T = typename P::value_type;
  static inline P* volatile object = nullptr;
  static inline volatile unsigned char operand[sizeof(U)] = {};
  static inline volatile bool sink = false;

  static U Operand() {
    U value;
    std::memcpy(&value, const_cast<const unsigned char*>(operand), sizeof(U));
    return value;
  }
  // A use of a value read that makes the wrapper decode it, without storing it.
  __attribute__((always_inline)) static bool Use(T value) {
    if constexpr (std::is_arithmetic_v<T>) {
      return value > T{};
    } else if constexpr (std::is_enum_v<T>) {
      return value == T{};
    } else {
      return std::memcmp(&value, const_cast<const unsigned char*>(operand), sizeof(T)) == 0;
    }
  }

  template <Call call>
  static void Probe() {
    HUSH_TEST_GAME_FRAME();
    P& o = *object;
    if constexpr (call == Call::kGet) sink = Use(o.get());
    if constexpr (call == Call::kTryGet) sink = Use(*o.try_get());
    if constexpr (call == Call::kValid) sink = o.valid();
    if constexpr (call == Call::kSet) sink = o.set(Operand());
    if constexpr (call == Call::kAssign) o = Operand();
    if constexpr (detail_arithmetic) {
      if constexpr (call == Call::kAdd) sink = o.add(Operand());
      if constexpr (call == Call::kSub) sink = o.sub(Operand());
      if constexpr (call == Call::kAddAssign) o += Operand();
      if constexpr (call == Call::kPostfixIncrement) sink = Use(o++);
    }
  }
  static constexpr bool detail_arithmetic = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

  static hush::test::Probe ProbeFor(Call call) {
    switch (call) {
      case Call::kGet: return &Probe<Call::kGet>;
      case Call::kTryGet: return &Probe<Call::kTryGet>;
      case Call::kValid: return &Probe<Call::kValid>;
      case Call::kSet: return &Probe<Call::kSet>;
      case Call::kAssign: return &Probe<Call::kAssign>;
      case Call::kAdd: return &Probe<Call::kAdd>;
      case Call::kSub: return &Probe<Call::kSub>;
      case Call::kAddAssign: return &Probe<Call::kAddAssign>;
      case Call::kPostfixIncrement: return &Probe<Call::kPostfixIncrement>;
    }
    return nullptr;
  }
};

// Every call P has: the arithmetic ones for numbers only.
template <typename P>
std::vector<Call> CallsOf() {
  std::vector<Call> calls = {Call::kGet, Call::kTryGet, Call::kValid, Call::kSet, Call::kAssign};
  if constexpr (Target<P>::detail_arithmetic) {
    calls.insert(calls.end(), {Call::kAdd, Call::kSub, Call::kAddAssign, Call::kPostfixIncrement});
  }
  return calls;
}

template <typename T>
T Combined(T stored, T operand, Call call) {
  if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
    switch (call) {
      case Call::kAdd:
      case Call::kAddAssign: return hush::detail::Combine(stored, operand, hush::detail::Step::Add);
      case Call::kSub: return hush::detail::Combine(stored, operand, hush::detail::Step::Sub);
      case Call::kPostfixIncrement: return hush::detail::Combine(stored, T{1}, hush::detail::Step::Add);
      default: break;
    }
  }
  return operand;
}

// For every call of P, on an object holding stored (decoyed or not) with operand: one
// scan per secret the call handles, each on a fresh object. Returns what was found.
template <typename P, typename U>
std::vector<std::string> ScanEveryCall(const typename P::value_type& stored, const U& passed, bool decoy) {
  using T = typename P::value_type;
  using TargetP = Target<P, U>;
  // As the call converts it (a set of one that does not fit refuses it).
  const T operand = static_cast<T>(passed);
  std::vector<std::string> found;
  for (const Call call : CallsOf<P>()) {
    const T result = Writes(call) ? Combined(stored, operand, call) : stored;
    const auto make = [&] { return decoy ? P(stored, hush::withDecoy) : P(stored); };
    const auto secretsOf = [&](const P& object) {
      std::vector<std::int64_t> handles;
      for (std::size_t i = 0; i < P::kVariables; ++i) handles.push_back(object.handle(i));
      std::vector<Secret> secrets;
      // A decoyed object's set reads too, for the decoy's sake.
      if (Reads(call) || decoy) AddPlain(secrets, "the value read", stored, !GivesTheValueRead(call));
      AddEncoded(secrets, "the value read", stored, handles);
      if (Writes(call) && call != Call::kPostfixIncrement) {
        AddPlain(secrets, "the operand", operand, false);
        if constexpr (!std::is_same_v<U, T>) AddPlain(secrets, "the operand as passed", passed, false);
      }
      if (Writes(call)) {
        // A set's result is its operand, which the game holds.
        AddPlain(secrets, "the result", result, call != Call::kSet && call != Call::kAssign);
        AddEncoded(secrets, "the result", result, handles);
      }
      AddHandles(secrets, object);
      // A lane of the result that equals one of the value before (an add that leaves
      // the high half alone) is in the game's frame as the value it asked for.
      for (Secret& secret : secrets) {
        for (const Secret& asked : secrets) {
          if (!asked.notAskedFor && asked.bits == secret.bits && asked.bytes == secret.bytes) secret.notAskedFor = false;
        }
      }
      return secrets;
    };
    const std::size_t secretCount = secretsOf(make()).size();
    for (std::size_t s = 0; s < secretCount; ++s) {
      // A fresh object per scan: the call changes what the object holds.
      P object = make();
      if (!object.valid()) {
        found.push_back("no object could be made");
        continue;
      }
      const std::vector<Secret> secrets = secretsOf(object);
      TargetP::object = &object;
      std::memcpy(const_cast<unsigned char*>(TargetP::operand), &passed, sizeof(U));
      const std::string left = LeftBehind(TargetP::ProbeFor(call), secrets[s], !secrets[s].notAskedFor);
      if (!left.empty()) found.push_back(std::string(NameOf(call)) + (decoy ? " (decoyed): " : ": ") + left);
    }
  }
  return found;
}

// ---- After a report ---------------------------------------------------------------------
//
// A call that reports something hands the handle to the handler, which is the game's to
// keep. Nothing else of the call keeps it: not the calling function's frame, where the
// work's result held it for the report, nor the dead stack below, where the report was
// made (the handler here keeps nothing of it). The tampering calls no C function with a
// handle that names no variable: a checked library reports that misuse, handle and all.

volatile int gReports = 0;
void CountReport(const hush::Detection& /*detection*/) noexcept { gReports = gReports + 1; }

// A word of 0 (written through the C view, as any editor's write that fails the
// variable's check reads) makes a read and every add or subtract fail and report; a
// set stores over it unreported. A changed decoy is reported by every call.
enum class Tamper { kWordZeroed, kDecoyChanged };

template <typename P>
std::vector<std::string> HandleLeftAfterEveryReport(const typename P::value_type& stored,
                                                    const typename P::value_type& operand) {
  using T = typename P::value_type;
  using TargetP = Target<P>;
  std::vector<std::string> found;
  for (const Call call : CallsOf<P>()) {
    if (call == Call::kValid) continue;  // it reports nothing
    for (const Tamper tamper : {Tamper::kWordZeroed, Tamper::kDecoyChanged}) {
      if (tamper == Tamper::kWordZeroed && !Reads(call)) continue;
      const std::string what = std::string(NameOf(call)) +
                               (tamper == Tamper::kWordZeroed ? ", word zeroed: " : ", decoy changed: ");
      P object(stored, hush::withDecoy);
      // A handle below 2^16 is no pattern a scan can tell from other data: another object.
      for (int attempt = 0; attempt < 8 && object.handle() < static_cast<std::int64_t>(kDistinctive); ++attempt) {
        object = P(stored, hush::withDecoy);
      }
      const std::int64_t handle = object.handle();
      if (handle < static_cast<std::int64_t>(kDistinctive)) {
        found.push_back(what + "no object with a distinctive handle could be made");
        continue;
      }
      if (tamper == Tamper::kWordZeroed) {
        SetHushData(handle, 0);
      } else {
        hush::test::DecoyBytesOf(object)[0] ^= 0x40;
      }
      TargetP::object = &object;
      std::memcpy(const_cast<unsigned char*>(TargetP::operand), &operand, sizeof(T));
      gReports = 0;
      const hush::DetectionHandler previous = hush::SetDetectionHandler(&CountReport);
      const std::string left = LeftBehind(TargetP::ProbeFor(call), {"the reported handle", static_cast<std::uint64_t>(handle), 4, true}, false);
      hush::SetDetectionHandler(previous);
      if (gReports != 1) found.push_back(what + std::to_string(gReports) + " reports, not 1");
      if (!left.empty()) found.push_back(what + left);
    }
  }
  return found;
}

// ---- The registers --------------------------------------------------------------------
//
// The game function is called with every register set to a filler; once it returned,
// no register may hold a secret of the wrapper's (a handle, in any 8 bytes or the low 4
// of them; its key; a binding word) nor an encoded word, which the game's own code
// never handles either. The plain value is the game's: its function may well keep it
// in a register.

constexpr std::uint64_t kFiller = 0x5EC0DF111E5EC0DFULL;

// What the registers hold, as 64-bit lanes with their names.
std::vector<std::pair<std::string, std::uint64_t>> LanesAfter(hush::test::Probe probe) {
  const hush::test::ProbedCall call{reinterpret_cast<const void*>(probe), {kFiller, kFiller}, {kFiller, kFiller},
                                    kFiller};
  hush::test::RegisterFile after{};
  hush_probe_call(&call, &after);
  std::vector<std::pair<std::string, std::uint64_t>> lanes;
  for (int r = 0; r < hush::test::kGeneralRegisterCount; ++r) {
    lanes.emplace_back(hush::test::kGeneralRegisterNames[r], after.general[r]);
  }
  for (int x = 0; x < hush::test::kVectorRegisterCount; ++x) {
    for (int half = 0; half < 2; ++half) {
      lanes.emplace_back(hush::test::VectorLaneName(x, half), after.xmm[x][half]);
    }
  }
  return lanes;
}

// The registers that hold one of secrets after probe: "" when none does.
std::string LeftInRegisters(hush::test::Probe probe, const std::vector<Secret>& secrets) {
  std::string found;
  for (const auto& [name, lane] : LanesAfter(probe)) {
    for (const Secret& secret : secrets) {
      const std::uint64_t mask = secret.bytes == 4 ? 0xFFFFFFFFULL : ~std::uint64_t{0};
      if (secret.bits != 0 && (lane & mask) == secret.bits) found += (found.empty() ? "" : ", ") + secret.what + " in " + name;
    }
  }
  return found;
}

// For every call of P, on an object holding stored (decoyed or not) with operand: what
// the registers hold after the game function made the call.
template <typename P>
std::vector<std::string> RegistersAfterEveryCall(const typename P::value_type& stored,
                                                 const typename P::value_type& operand, bool decoy) {
  using T = typename P::value_type;
  using TargetP = Target<P>;
  std::vector<std::string> found;
  for (const Call call : CallsOf<P>()) {
    P object = decoy ? P(stored, hush::withDecoy) : P(stored);
    if (!object.valid()) {
      found.push_back("no object could be made");
      continue;
    }
    std::vector<std::int64_t> handles;
    for (std::size_t i = 0; i < P::kVariables; ++i) handles.push_back(object.handle(i));
    std::vector<Secret> secrets;
    AddHandles(secrets, object);
    AddEncoded(secrets, "the value read", stored, handles);
    if (Writes(call)) AddEncoded(secrets, "the result", Combined(stored, operand, call), handles);
    TargetP::object = &object;
    std::memcpy(const_cast<unsigned char*>(TargetP::operand), &operand, sizeof(T));
    const std::string left = LeftInRegisters(TargetP::ProbeFor(call), secrets);
    if (!left.empty()) found.push_back(std::string(NameOf(call)) + (decoy ? " (decoyed): " : ": ") + left);
  }
  return found;
}

// The register read itself must find a handle a game function leaves in a scratch
// register, as a 32-bit number or a whole one.
volatile std::int64_t gPlantedHandle = 0x7A3C5E19;
__attribute__((noinline)) void LeaveAHandleInRdx() {
  const std::int64_t handle = gPlantedHandle;
#if defined(__aarch64__)
  __asm__ __volatile__("mov x2, %0" : : "r"(handle) : "x2");
#else
  __asm__ __volatile__("mov %0, %%rdx" : : "r"(handle) : "rdx");
#endif
}
__attribute__((noinline)) void LeaveAHandleInXmm3() {
  const std::int64_t handle = gPlantedHandle;
#if defined(__aarch64__)
  __asm__ __volatile__("fmov s3, %w0" : : "r"(handle) : "v3");
#else
  __asm__ __volatile__("movd %k0, %%xmm3" : : "r"(handle) : "xmm3");
#endif
}

// ---- The cases -----------------------------------------------------------------------

#define HUSH_EXPECT_CLEAN(found)                                      \
  do {                                                                \
    const std::vector<std::string> f = (found);                       \
    for (const std::string& line : f) ADD_FAILURE() << line;          \
  } while (false)

class WrapperHygiene : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hush::test::kStackScanMeasuresThisBuild) GTEST_SKIP() << hush::test::kStackScanSkipReason;
  }
};

// The scan itself must find what a game function leaves below itself, and must not find
// what it keeps in its own frame once that frame is zeroed. The planting functions make a
// call after the store, so that the value lies in a frame of theirs (a leaf function may
// keep it below its stack pointer, where the next call of any kind overwrites it).
volatile std::uint64_t gPlanted = 0x0F1E2D3C4B5A6978ULL;
__attribute__((noinline)) void Opaque() { __asm__ __volatile__("" ::: "memory"); }
__attribute__((noinline)) void PlantInOwnFrame() {
  volatile std::uint64_t kept[4];
  kept[2] = gPlanted;
  Opaque();
  static_cast<void>(kept[2]);
}
void GameFunctionThatCallsAPlanter() {
  HUSH_TEST_GAME_FRAME();
  PlantInOwnFrame();
  Opaque();
}
void GameFunctionThatPlantsInItsOwnFrame() {
  HUSH_TEST_GAME_FRAME();
  volatile std::uint64_t kept[4];
  kept[2] = gPlanted;
  Opaque();
  static_cast<void>(kept[2]);
}

TEST_F(WrapperHygiene, TheScanFindsAValueLeftBelowTheGameFunctionOnly) {
  const Secret secret{"planted", gPlanted, 8};
  EXPECT_NE(LeftBehind(&GameFunctionThatCallsAPlanter, secret), "");
  EXPECT_NE(LeftBehind(&GameFunctionThatPlantsInItsOwnFrame, secret, false), "");
  EXPECT_EQ(LeftBehind(&GameFunctionThatPlantsInItsOwnFrame, secret), "");
}

TEST_F(WrapperHygiene, IntegersOfEveryWidthAndSignLeaveNothing) {
  HUSH_EXPECT_CLEAN(ScanEveryCall<hush::Int8>(std::int8_t{-0x5B}, std::int8_t{0x3C}, false));
  HUSH_EXPECT_CLEAN(ScanEveryCall<hush::Int16>(std::int16_t{-0x5BC7}, std::int16_t{0x3CA1}, false));
  HUSH_EXPECT_CLEAN(ScanEveryCall<hush::Int32>(std::int32_t{-0x5BC7A19D}, std::int32_t{0x3CA1E27B}, false));
  HUSH_EXPECT_CLEAN(ScanEveryCall<hush::UInt8>(std::uint8_t{0xA7}, std::uint8_t{0x3C}, false));
  HUSH_EXPECT_CLEAN(ScanEveryCall<hush::UInt16>(std::uint16_t{0xA7C3}, std::uint16_t{0x3CA1}, false));
  HUSH_EXPECT_CLEAN(ScanEveryCall<hush::UInt32>(std::uint32_t{0xA7C35B19}, std::uint32_t{0x3CA1E27B}, false));
  HUSH_EXPECT_CLEAN(
      ScanEveryCall<hush::UInt64>(std::uint64_t{0xC36EF372FE94F82B}, std::uint64_t{0x1D2C3B4A59687706}, false));
}

// An integer of another type, converted inside the call: wrapped by an add, stored by a
// set where it fits (the first and third rows) and refused where it does not.
TEST_F(WrapperHygiene, IntegerOperandsOfAnotherTypeLeaveNothing) {
  HUSH_EXPECT_CLEAN(ScanEveryCall<hush::Int32>(std::int32_t{-0x5BC7A19D}, std::int64_t{0x3CA1E27B}, false));
  HUSH_EXPECT_CLEAN(
      ScanEveryCall<hush::UInt32>(std::uint32_t{0xA7C35B19}, std::int64_t{-0x1D2C3B4A59687706}, false));
  HUSH_EXPECT_CLEAN(
      ScanEveryCall<hush::Int64>(std::int64_t{0x3C6EF372FE94F82B}, std::uint32_t{0xA7C35B19}, true));
  HUSH_EXPECT_CLEAN(ScanEveryCall<hush::UInt16>(std::uint16_t{0xA7C3}, int{-0x3CA1E27B}, false));
}

TEST_F(WrapperHygiene, NoWrapperCallLeavesAPlainValueInDeadStack) {
  HUSH_EXPECT_CLEAN(
      ScanEveryCall<hush::Int64>(std::int64_t{0x3C6EF372FE94F82B}, std::int64_t{0x1D2C3B4A59687706}, false));
  HUSH_EXPECT_CLEAN(ScanEveryCall<hush::Double>(-98765.4321, 1234.5678, false));
  HUSH_EXPECT_CLEAN(ScanEveryCall<hush::Float>(-777.125f, 12345.678f, false));
}

TEST_F(WrapperHygiene, FlagsEnumsAndStructsLeaveNothing) {
  HUSH_EXPECT_CLEAN(ScanEveryCall<hush::Bool>(true, false, false));
  HUSH_EXPECT_CLEAN(ScanEveryCall<hush::Protected<Class>>(Class::Warrior, Class::Mage, false));
  HUSH_EXPECT_CLEAN(ScanEveryCall<hush::Protected<Vec3>>(Vec3{-777.125f, 12345.678f, 0.0625f},
                                                         Vec3{3.5e7f, -0.1234f, 99.75f}, false));
  Inventory stored{};
  Inventory operand{};
  for (std::uint32_t i = 0; i < 16; ++i) {
    stored.counts[i] = 0x9E3779B9u * (i + 1);
    operand.counts[i] = 0x85EBCA6Bu * (i + 3);
  }
  HUSH_EXPECT_CLEAN(ScanEveryCall<hush::Protected<Inventory>>(stored, operand, false));
}

TEST_F(WrapperHygiene, DecoyedValuesLeaveNothing) {
  HUSH_EXPECT_CLEAN(
      ScanEveryCall<hush::Int64>(std::int64_t{0x3C6EF372FE94F82B}, std::int64_t{0x1D2C3B4A59687706}, true));
  HUSH_EXPECT_CLEAN(ScanEveryCall<hush::Int32>(std::int32_t{-0x5BC7A19D}, std::int32_t{0x3CA1E27B}, true));
  HUSH_EXPECT_CLEAN(ScanEveryCall<hush::Protected<Vec3>>(Vec3{-777.125f, 12345.678f, 0.0625f},
                                                         Vec3{3.5e7f, -0.1234f, 99.75f}, true));
}

TEST_F(WrapperHygiene, NoOperatorOfTheUnlockedObjectsLeavesAPlainValueInDeadStack) {
  HUSH_EXPECT_CLEAN(ScanEveryCall<hush::unlocked::Int64>(std::int64_t{0x3C6EF372FE94F82B},
                                                         std::int64_t{0x1D2C3B4A59687706}, false));
  HUSH_EXPECT_CLEAN(ScanEveryCall<hush::unlocked::Double>(-98765.4321, 1234.5678, false));
  HUSH_EXPECT_CLEAN(ScanEveryCall<hush::unlocked::Float>(-777.125f, 12345.678f, false));
  HUSH_EXPECT_CLEAN(ScanEveryCall<hush::unlocked::Protected<Vec3>>(Vec3{-777.125f, 12345.678f, 0.0625f},
                                                                   Vec3{3.5e7f, -0.1234f, 99.75f}, true));
}

TEST_F(WrapperHygiene, TheRegisterReadFindsAHandleLeftInARegister) {
  const std::vector<Secret> secrets = {{"the handle", static_cast<std::uint64_t>(gPlantedHandle), 4, true}};
  EXPECT_NE(LeftInRegisters(&LeaveAHandleInRdx, secrets), "");
  EXPECT_NE(LeftInRegisters(&LeaveAHandleInXmm3, secrets), "");
  EXPECT_EQ(LeftInRegisters(&Opaque, secrets), "");
}

TEST_F(WrapperHygiene, NoWrapperCallLeavesAHandleItsKeyOrAnEncodedWordInARegister) {
  HUSH_EXPECT_CLEAN(
      RegistersAfterEveryCall<hush::Int64>(std::int64_t{0x3C6EF372FE94F82B}, std::int64_t{0x1D2C3B4A59687706}, false));
  HUSH_EXPECT_CLEAN(
      RegistersAfterEveryCall<hush::Int64>(std::int64_t{0x3C6EF372FE94F82B}, std::int64_t{0x1D2C3B4A59687706}, true));
  HUSH_EXPECT_CLEAN(RegistersAfterEveryCall<hush::Int32>(std::int32_t{-0x5BC7A19D}, std::int32_t{0x3CA1E27B}, false));
  HUSH_EXPECT_CLEAN(RegistersAfterEveryCall<hush::Double>(-98765.4321, 1234.5678, false));
  HUSH_EXPECT_CLEAN(RegistersAfterEveryCall<hush::Float>(-777.125f, 12345.678f, false));
  HUSH_EXPECT_CLEAN(RegistersAfterEveryCall<hush::Bool>(true, false, false));
  HUSH_EXPECT_CLEAN(RegistersAfterEveryCall<hush::Protected<Vec3>>(Vec3{-777.125f, 12345.678f, 0.0625f},
                                                                   Vec3{3.5e7f, -0.1234f, 99.75f}, true));
  HUSH_EXPECT_CLEAN(RegistersAfterEveryCall<hush::unlocked::Int64>(std::int64_t{0x3C6EF372FE94F82B},
                                                                   std::int64_t{0x1D2C3B4A59687706}, false));
  HUSH_EXPECT_CLEAN(RegistersAfterEveryCall<hush::Int64>(std::int64_t{0}, std::int64_t{0x1D2C3B4A59687706}, false));
}

TEST_F(WrapperHygiene, AReportedHandleGoesToTheHandlerAloneAndStaysInNoFrame) {
  HUSH_EXPECT_CLEAN(HandleLeftAfterEveryReport<hush::Int64>(std::int64_t{0x3C6EF372FE94F82B}, std::int64_t{0x1D2C3B4A59687706}));
  HUSH_EXPECT_CLEAN(HandleLeftAfterEveryReport<hush::Double>(-98765.4321, 1234.5678));
  HUSH_EXPECT_CLEAN(HandleLeftAfterEveryReport<hush::Float>(-777.125f, 12345.678f));
  HUSH_EXPECT_CLEAN(HandleLeftAfterEveryReport<hush::Protected<Vec3>>(Vec3{-777.125f, 12345.678f, 0.0625f},
                                                                      Vec3{3.5e7f, -0.1234f, 99.75f}));
  HUSH_EXPECT_CLEAN(HandleLeftAfterEveryReport<hush::unlocked::Int64>(std::int64_t{0x3C6EF372FE94F82B},
                                                                      std::int64_t{0x1D2C3B4A59687706}));
}

// Holding 0 (the start of every variable, and what a failed read yields): the operand
// and the result are the secrets, and the encoded 0 is the key itself.
TEST_F(WrapperHygiene, CallsOnAZeroValueLeaveNothing) {
  HUSH_EXPECT_CLEAN(ScanEveryCall<hush::Int64>(std::int64_t{0}, std::int64_t{0x1D2C3B4A59687706}, false));
  HUSH_EXPECT_CLEAN(ScanEveryCall<hush::Double>(0.0, 1234.5678, false));
  HUSH_EXPECT_CLEAN(ScanEveryCall<hush::Float>(0.0f, 12345.678f, false));
}

}  // namespace
