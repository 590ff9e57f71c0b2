// A reference model of the fifteen exported functions: a map from handle to the 8 bytes
// of a value word (or, after arithmetic that yields a NaN, the few words IEEE 754
// permits), with the three views and the add and subtract rules, and a checker
// that makes one call on the library and on the model and says where they disagree.
// Header-only: the random-sequence test and the fuzzer both drive it.
//
// The model cannot predict handles (they come from keyed check words): it learns each
// one from CreateHushData's result and checks only what is promised of it.
#pragma once

#include <bit>
#include <cfloat>
#include <cstdint>
#include <sstream>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bit_patterns.h"
#include "hush.h"
// The library's list, by its path: the black-box suites see no other file of src/.
#include "../../src/api/exported_functions.h"

namespace hush::test {

// The model's float sums must be binary32 sums, as the library's are; an evaluation
// method that widens float arithmetic would make the model wrong, not the library.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must be evaluated in binary32");

// The fifteen functions, from the library's one list of them: kCreateHushData and so
// on, in hush.h's order. The list gives only what each function is (its name, its
// operation, its view); what each must do, the model below says on its own.
enum class Function : std::uint8_t {
#define HUSH_ENUMERATOR(name, operation, valueType, draws, handle) k##name,
  HUSH_EXPORTED_FUNCTIONS(HUSH_ENUMERATOR)
#undef HUSH_ENUMERATOR
};
#define HUSH_COUNT(name, operation, valueType, draws, handle) +1
inline constexpr int kFunctionCount = 0 HUSH_EXPORTED_FUNCTIONS(HUSH_COUNT);
#undef HUSH_COUNT

enum class Operation : std::uint8_t { kCreate, kGet, kSet, kAdd, kSub, kRelease, kReleaseAll };
enum class View : std::uint8_t { kInteger, kDouble, kFloat };

namespace list_detail {
template <class T>
constexpr View ViewOfType() {
  if constexpr (std::is_same_v<T, double>) return View::kDouble;
  if constexpr (std::is_same_v<T, float>) return View::kFloat;
  return View::kInteger;  // std::int64_t, and void for the functions without a value
}
struct Row {
  const char* name;
  Operation operation;
  View view;
};
inline constexpr Row kRows[] = {
#define HUSH_ROW(name, operation, valueType, draws, handle) \
  {#name, Operation::k##operation, ViewOfType<valueType>()},
    HUSH_EXPORTED_FUNCTIONS(HUSH_ROW)
#undef HUSH_ROW
};
}  // namespace list_detail

inline constexpr Operation OperationOf(Function function) {
  return list_detail::kRows[static_cast<int>(function)].operation;
}
// The integer view for the functions that handle no value.
inline constexpr View ViewOf(Function function) {
  return list_detail::kRows[static_cast<int>(function)].view;
}
inline constexpr const char* NameOf(Function function) {
  return list_detail::kRows[static_cast<int>(function)].name;
}

// One call: the kind for CreateHushData, otherwise the handle and the argument's bit
// pattern in the function's view (a float's pattern in the low 32 bits).
struct Call {
  Function function = Function::kGetHushData;
  std::int32_t kind = 0;
  std::int64_t handle = 0;
  std::uint64_t operand = 0;
};

// ---- Bit-level arithmetic of the three views ---------------------------------------

// The words a variable may hold. Almost always one; more only after arithmetic whose
// result is a NaN, where IEEE 754 leaves open the sign and which NaN operand gives its
// payload. Compilers use that freedom (clang turns a - b into a + -b and may swap the
// operands of +; GCC keeps them), so the model accepts every permitted result and
// narrows the set to what the next read shows.
class WordSet {
 public:
  WordSet() = default;
  explicit WordSet(std::uint64_t word) : words_{word} {}
  void Assign(std::uint64_t word) { words_.assign(1, word); }
  void Insert(std::uint64_t word) {
    for (const std::uint64_t w : words_) {
      if (w == word) return;
    }
    words_.push_back(word);
  }
  bool Contains(std::uint64_t word) const {
    for (const std::uint64_t w : words_) {
      if (w == word) return true;
    }
    return false;
  }
  std::size_t size() const { return words_.size(); }
  const std::vector<std::uint64_t>& words() const { return words_; }
  std::vector<std::uint64_t>& words() { return words_; }

 private:
  std::vector<std::uint64_t> words_;
};

template <class Bits>
struct Binary;
template <>
struct Binary<std::uint64_t> {
  using Number = double;
  static constexpr std::uint64_t kSign = 0x8000000000000000ULL;
  static constexpr std::uint64_t kExponent = 0x7ff0000000000000ULL;
  static constexpr std::uint64_t kQuiet = 0x0008000000000000ULL;
};
template <>
struct Binary<std::uint32_t> {
  using Number = float;
  static constexpr std::uint32_t kSign = 0x80000000u;
  static constexpr std::uint32_t kExponent = 0x7f800000u;
  static constexpr std::uint32_t kQuiet = 0x00400000u;
};

template <class Bits>
bool IsNaNBits(Bits bits) {
  using B = Binary<Bits>;
  return (bits & B::kExponent) == B::kExponent && (bits & ~(B::kExponent | B::kSign)) != 0;
}

// stored + x or stored - x in the format of Bits (binary64 or binary32), each possible
// result passed to `emit`. A result that is a number is exact and unique. A NaN result
// is quiet and carries the payload of a NaN operand, either one if both are NaNs, or
// the hardware's default NaN when neither is (inf - inf); its sign is free.
template <class Bits, class Emit>
void Combine(Bits stored, Bits x, bool subtract, Emit&& emit) {
  using B = Binary<Bits>;
  using Number = typename B::Number;
  const auto emitNaN = [&emit](Bits nan) {
    const auto quiet = static_cast<Bits>(nan | B::kQuiet);
    emit(quiet);
    emit(static_cast<Bits>(quiet ^ B::kSign));
  };
  if (IsNaNBits(stored) || IsNaNBits(x)) {
    if (IsNaNBits(stored)) emitNaN(stored);
    if (IsNaNBits(x)) emitNaN(x);
    return;
  }
  const auto a = std::bit_cast<Number>(stored);
  const auto b = std::bit_cast<Number>(x);
  const auto result = std::bit_cast<Bits>(subtract ? a - b : a + b);
  if (IsNaNBits(result)) {
    emitNaN(result);
  } else {
    emit(result);
  }
}

// Adds to `out` every word an add or subtract may store, from the stored word (0 when
// the read failed). Integers wrap modulo 2^64; doubles compute in binary64; floats
// read bytes 0..3, compute in binary32 (never through double) and write bytes 4..7 as
// zero.
inline void CombineWord(View view, std::uint64_t stored, std::uint64_t x, bool subtract,
                        WordSet& out) {
  switch (view) {
    case View::kInteger: out.Insert(subtract ? stored - x : stored + x); return;
    case View::kDouble:
      Combine<std::uint64_t>(stored, x, subtract, [&out](std::uint64_t w) { out.Insert(w); });
      return;
    case View::kFloat:
      Combine<std::uint32_t>(static_cast<std::uint32_t>(stored), static_cast<std::uint32_t>(x),
                             subtract, [&out](std::uint32_t w) { out.Insert(w); });
      return;
  }
}

// The word a set stores: all 8 bytes, or a float's 4 bytes and 4 zero bytes.
inline std::uint64_t SetWord(View view, std::uint64_t operand) {
  return view == View::kFloat ? (operand & 0xffffffffULL) : operand;
}

// What a read of `word` returns in the view, as bits of the result type widened to 64.
inline std::uint64_t ReadBits(View view, std::uint64_t word) {
  return view == View::kFloat ? (word & 0xffffffffULL) : word;
}

// ---- The model ---------------------------------------------------------------------

class ReferenceModel {
 public:
  // What a variable's memory says about itself. Only the tampering tests leave kSound:
  // a variable whose check fails reads as failed but takes writes (a write does not
  // verify the stored check word); one whose index word no longer decodes takes
  // nothing.
  enum class Health : std::uint8_t { kSound, kCheckFails, kUndecodable };

  static constexpr std::int64_t kLargestHandle = (std::int64_t{1} << 32) - 1;

  bool IsLive(std::int64_t handle) const { return variables_.count(handle) != 0; }
  std::size_t LiveCount() const { return live_.size(); }
  // Live handles in no particular order, for picking one.
  const std::vector<std::int64_t>& LiveHandles() const { return live_; }

  void SetHealth(std::int64_t handle, Health health) {
    const auto found = variables_.find(handle);
    if (found != variables_.end()) found->second.health = health;
  }
  // A handle that names no variable takes nothing, like an undecodable one.
  Health HealthOf(std::int64_t handle) const {
    const auto found = variables_.find(handle);
    return found == variables_.end() ? Health::kUndecodable : found->second.health;
  }

  // Checks CreateHushData's result and learns the handle. An empty string when the
  // result is one the library may give.
  std::string Created(std::int32_t kind, std::int64_t handle) {
    const bool validKind = kind >= 1 && kind <= 3;
    if (!validKind) {
      if (handle == 0) return {};
      return "a creation of an invalid kind returned a handle";
    }
    if (handle == 0) return "a creation of a valid kind failed";
    if (handle < 1 || handle > kLargestHandle) return "the handle lies outside 1 .. 2^32-1";
    if (IsLive(handle)) return "the handle is already live";
    variables_.emplace(handle, Variable{WordSet(0), Health::kSound, live_.size()});
    live_.push_back(handle);
    return {};
  }

  // Whether a read in the view may give `got` (the result's bits widened to 64): one of
  // the words the variable may hold, or 0 when the read must fail. The words that
  // would have read otherwise are dropped. `expected` says what was allowed.
  bool ReadGives(std::int64_t handle, View view, std::uint64_t got, std::string& expected) {
    const auto found = variables_.find(handle);
    if (found == variables_.end() || found->second.health != Health::kSound) {
      expected = "0x0 (a failed read)";
      return got == 0;
    }
    std::vector<std::uint64_t>& words = found->second.words.words();
    bool seen = false;
    for (const std::uint64_t word : words) seen = seen || ReadBits(view, word) == got;
    if (!seen) {
      std::ostringstream text;
      for (const std::uint64_t word : words) {
        text << (text.tellp() == 0 ? "0x" : " or 0x") << std::hex << ReadBits(view, word);
      }
      expected = text.str();
      return false;
    }
    std::erase_if(words, [&](std::uint64_t word) { return ReadBits(view, word) != got; });
    return true;
  }

  // A set: the flag it returns, with the model updated.
  std::uint8_t Write(std::int64_t handle, std::uint64_t word) {
    const auto found = variables_.find(handle);
    if (found == variables_.end() || found->second.health == Health::kUndecodable) return 0;
    found->second.words.Assign(word);
    found->second.health = Health::kSound;
    return 1;
  }

  // An add or subtract: the read (0 when it fails), the arithmetic, then the write.
  std::uint8_t Update(std::int64_t handle, View view, std::uint64_t x, bool subtract) {
    const auto found = variables_.find(handle);
    if (found == variables_.end() || found->second.health == Health::kUndecodable) return 0;
    Variable& variable = found->second;
    WordSet results;
    if (variable.health == Health::kSound) {
      for (const std::uint64_t stored : variable.words.words()) {
        CombineWord(view, stored, x, subtract, results);
      }
    } else {
      CombineWord(view, 0, x, subtract, results);
    }
    variable.words = std::move(results);
    variable.health = Health::kSound;
    return 1;
  }

  void Release(std::int64_t handle) {
    const auto found = variables_.find(handle);
    if (found == variables_.end()) return;
    const std::size_t position = found->second.position;
    variables_.erase(found);
    // Keep live_ dense: the last handle takes the released one's place.
    const std::int64_t last = live_.back();
    live_.pop_back();
    if (position < live_.size()) {
      live_[position] = last;
      variables_.at(last).position = position;
    }
  }

  void ReleaseAll() {
    variables_.clear();
    live_.clear();
  }

 private:
  struct Variable {
    WordSet words;
    Health health;
    std::size_t position;  // in live_
  };
  std::unordered_map<std::int64_t, Variable> variables_;
  std::vector<std::int64_t> live_;
};

// ---- Making a call on both -----------------------------------------------------------

inline std::string Describe(const Call& call) {
  const Operation operation = OperationOf(call.function);
  std::ostringstream text;
  text << NameOf(call.function) << '(';
  if (operation == Operation::kCreate) {
    text << call.kind;
  } else if (operation != Operation::kReleaseAll) {
    text << call.handle;
    if (operation == Operation::kSet || operation == Operation::kAdd || operation == Operation::kSub) {
      text << ", bits 0x" << std::hex << call.operand;
    }
  }
  text << ')';
  return text.str();
}

namespace model_detail {

inline std::string Mismatch(const Call& call, std::uint64_t got, std::uint64_t expected) {
  std::ostringstream text;
  text << Describe(call) << " gave 0x" << std::hex << got << ", the model expects 0x" << expected;
  return text.str();
}

inline std::uint64_t ResultBits(std::int64_t value) { return std::bit_cast<std::uint64_t>(value); }
inline std::uint64_t ResultBits(double value) { return std::bit_cast<std::uint64_t>(value); }
inline std::uint64_t ResultBits(float value) { return std::bit_cast<std::uint32_t>(value); }

// The argument's bit pattern in the view of T (a float's in the low 32 bits).
template <class T>
T Operand(std::uint64_t bits) {
  if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(bits));
  } else {
    return std::bit_cast<T>(bits);
  }
}

// The call made on the library, by the function's signature: the result's bits
// widened to 64 (the handle, for a creation; 0 for the releases).
inline std::uint64_t Invoke(std::int64_t (*create)(std::int32_t), const Call& call) {
  return ResultBits(create(call.kind));
}
template <class T>
std::uint64_t Invoke(T (*get)(std::int64_t), const Call& call) {
  return ResultBits(get(call.handle));
}
template <class T>
std::uint64_t Invoke(std::uint8_t (*write)(std::int64_t, T), const Call& call) {
  return write(call.handle, Operand<T>(call.operand));
}
inline std::uint64_t Invoke(void (*release)(std::int64_t), const Call& call) {
  release(call.handle);
  return 0;
}
inline std::uint64_t Invoke(void (*releaseAll)(), const Call&) {
  releaseAll();
  return 0;
}

}  // namespace model_detail

// Makes the call on the library and on the model. An empty string when they agree,
// otherwise what went wrong. Results are compared bit for bit, so NaN payloads and the
// sign of zero count; only a NaN that arithmetic produced may take any of the forms
// IEEE 754 permits (WordSet).
inline std::string CheckCall(ReferenceModel& model, const Call& call) {
  using model_detail::Mismatch;
  const std::int64_t h = call.handle;
  const std::uint64_t x = call.operand;
  const View view = ViewOf(call.function);

  std::uint64_t got = 0;
  switch (call.function) {
#define HUSH_INVOKE(name, operation, valueType, draws, handle) \
  case Function::k##name: got = model_detail::Invoke(&::name, call); break;
    HUSH_EXPORTED_FUNCTIONS(HUSH_INVOKE)
#undef HUSH_INVOKE
  }

  std::uint64_t expected = 0;
  switch (OperationOf(call.function)) {
    case Operation::kCreate: {
      const auto handle = static_cast<std::int64_t>(got);
      std::string why = model.Created(call.kind, handle);
      if (!why.empty()) why = Describe(call) + " gave " + std::to_string(handle) + ": " + why;
      return why;
    }
    case Operation::kGet: {
      std::string allowed;
      if (model.ReadGives(h, view, got, allowed)) return {};
      std::ostringstream text;
      text << Describe(call) << " gave 0x" << std::hex << got << ", the model expects " << allowed;
      return text.str();
    }
    case Operation::kSet: expected = model.Write(h, SetWord(view, x)); break;
    case Operation::kAdd: expected = model.Update(h, view, SetWord(view, x), false); break;
    case Operation::kSub: expected = model.Update(h, view, SetWord(view, x), true); break;
    case Operation::kRelease: model.Release(h); return {};
    case Operation::kReleaseAll: model.ReleaseAll(); return {};
  }
  if (got != expected) return Mismatch(call, got, expected);
  return {};
}

// ---- Arguments that name nothing --------------------------------------------------------

// Kinds that must fail: zero, just past the range, negatives and the extremes.
inline constexpr std::int32_t kBadKinds[] = {0, 4, -1, INT32_MAX, INT32_MIN, 5, -3};

// Handles no creation issues: 0, negatives, the extremes, and the numbers around 2^31
// and 2^32 where a handle cut to 32 bits (or widened with its sign) would land.
inline constexpr std::int64_t kUnissuedHandles[] = {0,
                                                    1,
                                                    -1,
                                                    INT64_MIN,
                                                    INT64_MAX,
                                                    std::int64_t{1} << 32,
                                                    (std::int64_t{1} << 32) - 1,
                                                    (std::int64_t{1} << 32) + 1,
                                                    std::int64_t{1} << 31,
                                                    -(std::int64_t{1} << 31),
                                                    -(std::int64_t{1} << 32)};

}  // namespace hush::test
