// The fifteen exported functions: short fixed sequences of registry and variable
// operations. Nothing here may throw past the boundary; only creation can meet an
// exception (from the random device), and it is caught there.
//
// Every function that handles a value (and creation and release, which handle key
// material and where variables live) does its work in a function of its own that is
// never inlined, and hands the result to ScrubStackAndReturn, which clears the stack
// that work used. Keep the exported bodies to that one line: anything they computed
// themselves would lie above the cleared stack, out of its reach. In the checked build
// the rule checks run inside the work, so that the clearing still comes last, and so do
// its reports of calls that name no variable; elsewhere they are empty and compile to
// nothing.
#include <bit>
#include <cstdint>
#include <type_traits>

#include "api/process_state.h"
#include "api/rule_checks.h"
#include "hush.h"
#include "platform/secure_wipe.h"
#include "platform/stack_scrub.h"
#include "value/read_write.h"
#include "value/creation.h"
#include "value/value_kinds.h"

namespace {

using hush::api::Function;
using hush::api::RuleCheck;
using hush::platform::ScrubStackAndReturn;
using hush::platform::WipeOnExit;
using hush::value::ProtectedValue;

// Lookup, then ReadValue into `word`. One visit to the registry.
bool ReadWord(std::int64_t handle, std::uint64_t& word) noexcept {
  hush::registry::HandleRegistry* registry = hush::api::ActiveRegistry();
  if (registry == nullptr) return false;
  std::uint64_t expected = 0;
  ProtectedValue* variable = nullptr;
  if (!registry->Lookup(handle, expected, variable)) {
    hush::api::ReportNotFound();
    return false;
  }
  return hush::value::ReadValue(*variable, expected, &word, hush::value::kValueWordBytes);
}

// Lookup, WriteValue, then UpdateCheckWord, whose finding is the result. Two visits.
std::uint8_t WriteWord(std::int64_t handle, const std::uint64_t& word) noexcept {
  hush::registry::HandleRegistry* registry = hush::api::ActiveRegistry();
  if (registry == nullptr) return 0;
  std::uint64_t expected = 0;
  ProtectedValue* variable = nullptr;
  if (!registry->Lookup(handle, expected, variable)) {
    hush::api::ReportNotFound();
    return 0;
  }
  const std::uint64_t newWord = hush::value::WriteValue(*variable, expected, &word, hush::value::kValueWordBytes);
  if (newWord == 0) return 0;
  return registry->UpdateCheckWord(handle, newWord) ? 1 : 0;
}

// The views. A float lives in bytes 0..3; writing one zeroes bytes 4..7.
std::uint64_t WordOf(std::int64_t value) { return std::bit_cast<std::uint64_t>(value); }
std::uint64_t WordOf(double value) { return std::bit_cast<std::uint64_t>(value); }
std::uint64_t WordOf(float value) { return std::bit_cast<std::uint32_t>(value); }

template <class T>
T ViewOf(std::uint64_t word) {
  if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(word));
  } else {
    return std::bit_cast<T>(word);
  }
}

// A failed read yields +0 in every view (bit pattern all zero).
template <class T>
T Get(std::int64_t handle) noexcept {
  std::uint64_t word = 0;
  WipeOnExit<std::uint64_t> wipe(word);
  if (!ReadWord(handle, word)) return T{};
  return ViewOf<T>(word);
}

template <class T>
std::uint8_t Set(std::int64_t handle, T value) noexcept {
  std::uint64_t word = WordOf(value);
  WipeOnExit<std::uint64_t> wipe(word);
  return WriteWord(handle, word);
}

// Which of the two the Add and Sub functions do.
enum class Arithmetic : std::uint8_t { kAdd, kSubtract };

// Stored value on the left. Integers wrap modulo 2^64; doubles compute in binary64
// and floats in binary32, rounded as the caller's floating-point environment says.
std::int64_t Combine(std::int64_t stored, std::int64_t x, Arithmetic arithmetic) {
  const auto a = static_cast<std::uint64_t>(stored);
  const auto b = static_cast<std::uint64_t>(x);
  return static_cast<std::int64_t>(arithmetic == Arithmetic::kAdd ? a + b : a - b);
}
double Combine(double stored, double x, Arithmetic arithmetic) {
  return arithmetic == Arithmetic::kAdd ? stored + x : stored - x;
}
float Combine(float stored, float x, Arithmetic arithmetic) {
  return arithmetic == Arithmetic::kAdd ? stored + x : stored - x;
}

// A read, then a write with nothing held in between: three visits to the registry.
template <class T>
std::uint8_t Update(std::int64_t handle, T x, Arithmetic arithmetic) noexcept {
  T stored = Get<T>(handle);
  WipeOnExit<T> wipeStored(stored);
  T result = Combine(stored, x, arithmetic);
  WipeOnExit<T> wipeResult(result);
  return Set<T>(handle, result);
}

// One exported call's work, in a frame of its own: never inlined into the exported
// function, so that the scrub that follows it lies where this frame and its callees
// lay. The first argument is the handle (the kind, for creation, which the checks
// ignore).
template <auto Work, Function Called, class First, class... Rest>
[[gnu::noinline]] auto InOwnFrame(First first, Rest... rest) noexcept {
  [[maybe_unused]] const RuleCheck check(Called, static_cast<std::int64_t>(first));
  return Work(first, rest...);
}

// The whole body of an exported function: the work, then the stack it used cleared.
template <auto Work, Function Called, class... Args>
[[gnu::always_inline]] inline auto Scrubbed(Args... args) noexcept {
  return ScrubStackAndReturn(InOwnFrame<Work, Called>(args...));
}

std::int64_t Create(std::int32_t kind) noexcept {
  try {
    hush::registry::HandleRegistry* registry = hush::api::ActiveRegistry();
    if (registry == nullptr) return 0;
    if (!hush::value::IsKind(kind)) hush::api::ReportNotFound();
    const hush::value::CreatedValue created = hush::value::CreateValue(kind);
    if (created.variable == nullptr) return 0;
    const std::int64_t handle = registry->Register(created.firstCheckWord, created.variable);
    if (handle == 0) hush::value::DestroyValue(created.variable);
    return handle;
  } catch (...) {
    return 0;
  }
}

// A release's work handles where the variable lives, unmasked, and the destruction wipes
// its key material: it runs in a frame of its own and the stack it used is cleared, as
// for the value functions. The results only give the clearing something to return.
// The rule check is the work's own: the handle leaves it before the entry comes out.
[[gnu::noinline]] std::uint8_t Release(std::int64_t handle) noexcept {
  RuleCheck check(Function::kReleaseHushData, handle);
  hush::registry::HandleRegistry* registry = hush::api::ActiveRegistry();
  if (registry == nullptr) return 0;
  ProtectedValue* variable = nullptr;
  check.HandleLeaves();
  if (!registry->Remove(handle, variable)) {
    hush::api::ReportNotFound();
  } else if (variable != nullptr) {
    hush::value::DestroyValue(variable);
  }
  return 0;
}

[[gnu::noinline]] std::uint8_t ReleaseAll() noexcept {
  [[maybe_unused]] const RuleCheck check(Function::kReleaseHushDataAll, 0);
  hush::registry::HandleRegistry* registry = hush::api::ActiveRegistry();
  if (registry == nullptr) return 0;
  ProtectedValue* variable = nullptr;
  while (registry->RemoveFirst(variable)) {
    if (variable != nullptr) hush::value::DestroyValue(variable);
  }
  return 0;
}

}  // namespace

extern "C" {

// Creation handles no plain value, but its stack holds pads and key material.
HUSH_API int64_t CreateHushData(int32_t kind) {
  return Scrubbed<Create, Function::kCreateHushData>(kind);
}

HUSH_API int64_t GetHushData(int64_t handle) {
  return Scrubbed<Get<std::int64_t>, Function::kGetHushData>(handle);
}
HUSH_API double GetHushDataDouble(int64_t handle) {
  return Scrubbed<Get<double>, Function::kGetHushDataDouble>(handle);
}
HUSH_API float GetHushDataFloat(int64_t handle) {
  return Scrubbed<Get<float>, Function::kGetHushDataFloat>(handle);
}

HUSH_API uint8_t SetHushData(int64_t handle, int64_t value) {
  return Scrubbed<Set<std::int64_t>, Function::kSetHushData>(handle, value);
}
HUSH_API uint8_t SetHushDataDouble(int64_t handle, double value) {
  return Scrubbed<Set<double>, Function::kSetHushDataDouble>(handle, value);
}
HUSH_API uint8_t SetHushDataFloat(int64_t handle, float value) {
  return Scrubbed<Set<float>, Function::kSetHushDataFloat>(handle, value);
}

HUSH_API uint8_t AddHushData(int64_t handle, int64_t x) {
  return Scrubbed<Update<std::int64_t>, Function::kAddHushData>(handle, x, Arithmetic::kAdd);
}
HUSH_API uint8_t AddHushDataDouble(int64_t handle, double x) {
  return Scrubbed<Update<double>, Function::kAddHushDataDouble>(handle, x, Arithmetic::kAdd);
}
HUSH_API uint8_t AddHushDataFloat(int64_t handle, float x) {
  return Scrubbed<Update<float>, Function::kAddHushDataFloat>(handle, x, Arithmetic::kAdd);
}

HUSH_API uint8_t SubHushData(int64_t handle, int64_t x) {
  return Scrubbed<Update<std::int64_t>, Function::kSubHushData>(handle, x, Arithmetic::kSubtract);
}
HUSH_API uint8_t SubHushDataDouble(int64_t handle, double x) {
  return Scrubbed<Update<double>, Function::kSubHushDataDouble>(handle, x, Arithmetic::kSubtract);
}
HUSH_API uint8_t SubHushDataFloat(int64_t handle, float x) {
  return Scrubbed<Update<float>, Function::kSubHushDataFloat>(handle, x, Arithmetic::kSubtract);
}

HUSH_API void ReleaseHushData(int64_t handle) {
  static_cast<void>(ScrubStackAndReturn(Release(handle)));
}

HUSH_API void ReleaseHushDataAll(void) { static_cast<void>(ScrubStackAndReturn(ReleaseAll())); }

}  // extern "C"

namespace {

// hush.h's signatures against the list's operation and value type, so that the list
// the checks and the tests read cannot drift from the functions themselves.
enum class Operation { kCreate, kGet, kSet, kAdd, kSub, kRelease, kReleaseAll };
template <Operation, class T>
struct Signature;
template <class T>
struct Signature<Operation::kCreate, T> {
  using type = std::int64_t (*)(std::int32_t);
};
template <class T>
struct Signature<Operation::kGet, T> {
  using type = T (*)(std::int64_t);
};
template <class T>
struct Signature<Operation::kSet, T> {
  using type = std::uint8_t (*)(std::int64_t, T);
};
template <class T>
struct Signature<Operation::kAdd, T> : Signature<Operation::kSet, T> {};
template <class T>
struct Signature<Operation::kSub, T> : Signature<Operation::kSet, T> {};
template <class T>
struct Signature<Operation::kRelease, T> {
  using type = void (*)(std::int64_t);
};
template <class T>
struct Signature<Operation::kReleaseAll, T> {
  using type = void (*)();
};

#define HUSH_SIGNATURE_AGREES(name, operation, valueType, draws, handle)                             \
  static_assert(std::is_same_v<decltype(&::name), Signature<Operation::k##operation, valueType>::type>, \
                #name ": hush.h and api/exported_functions.h disagree");
HUSH_EXPORTED_FUNCTIONS(HUSH_SIGNATURE_AGREES)
#undef HUSH_SIGNATURE_AGREES

}  // namespace
