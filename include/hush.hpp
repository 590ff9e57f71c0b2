/* SPDX-License-Identifier: MIT */
/*
 * hush for C++: move-only owners of protected values, over the C functions of hush.h
 * and nothing else. Header-only; C++17 or later. docs/api.md ("The C++ layer") is the
 * manual: every call and what it takes, the encoding, the decoys, the detection
 * handler and the tests that show each; docs/threading.md says which of hush.h's
 * threading rules the objects keep and which stay the caller's.
 *
 *   hush::Int64 gold = 100;            // creates a variable (kind 1) holding 100
 *   gold += 50;                        // a verified add; its flag is gold.last_write_ok()
 *   if (auto g = gold.try_get()) {     // empty when the variable was tampered with
 *     if (*g >= 100) { ... }
 *   }
 *   if (gold.get() >= 100) { ... }     // every read is a call that can be seen
 *   hush::Protected<Vec3> position(Vec3{1, 2, 3});   // any small plain struct
 *   hush::Int32 score(std::int32_t{0}, hush::withDecoy);  // a lure for scanners
 *
 * hush::Protected<T> holds any trivially copyable T of at most 64 bytes that is not a
 * pointer (hush::Int8 .. Int64, UInt8 .. UInt64, Bool, Float and Double name the
 * common ones), in one variable per 8 bytes of T. Construction creates them,
 * destruction releases them, a move hands them over and leaves the source empty; a
 * failed creation leaves the object empty (valid() is false). Nothing throws (a mutex
 * that cannot be locked ends the process, as under any noexcept).
 *
 * The contract:
 *  - A failure is told apart from every stored value (0, -0.0 and NaNs included): a
 *    read gives the whole value or nothing (try_get() empty, get() 0), and add, sub and
 *    set give false; add and sub write nothing after a failed read. Each failed call is
 *    reported once to the module's detection handler, from its thread, after the call.
 *  - A call takes what T holds exactly, as the built-in types take it where nothing is
 *    lost unseen; anything else stops the build with a static_assert naming the rule.
 *    An integer that T cannot hold is refused when the call runs, unreported.
 *  - Calls on the objects keep hush.h's threading rules from any number of threads;
 *    hush::unlocked's types take no lock and leave every rule to the caller.
 *  - Reads, writes and valid() leave no plain value, encoded word or handle below the
 *    calling function or in a scratch register, at any optimisation level. What the
 *    calling function keeps in its own frame is its own, as any local of it is.
 *  - The detection handler, the binding keys and the drawing lock are each module's
 *    own (the program, shared object or DLL that includes this header), and no module
 *    exports or shares them.
 *
 * Hazards:
 *  - handle() is a handle for the C functions, but the C views of it show the encoded
 *    word, not the value. Write to it only through the object.
 *  - ReleaseHushDataAll releases the variables of live objects too. Their destructors
 *    then release the old numbers, which a later creation may have issued to a new
 *    variable. Destroy or reset() every object first.
 *  - Every word of an object set to its empty word makes the object look empty, which
 *    is no detection: it reads nothing and refuses writes, unreported
 *    (docs/security.md).
 */
#ifndef HUSH_HPP
#define HUSH_HPP

#if defined(_MSVC_LANG) ? _MSVC_LANG < 201703L : __cplusplus < 201703L
#error "hush.hpp needs C++17 or later: compile with -std=c++17 (MSVC: /std:c++17)"
#else  /* the whole header, so that an older standard sees the message alone */

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "hush_detail.hpp"

namespace hush {

// The variable's class: kind 1, 2 or 3 of CreateHushData. All kinds behave alike.
enum class Kind : std::int32_t { One = 1, Two = 2, Three = 3 };

inline constexpr Kind kDefaultKind = Kind::One;

// What a detected failure interrupted; Decoy: a read or write found the decoy changed.
enum class Operation { Read, Set, Add, Sub, Decoy };

// One detected failure: which object, its (first) handle when the call was made, or 0
// when the object's handle word names no variable, and which call.
struct Detection {
  const void* variable;
  std::int64_t handle;
  Operation operation;
};

// Called once per detected failure. It may call hush, on the failed object too: the
// call that detected the failure is over and holds nothing of the library.
using DetectionHandler = void (*)(const Detection&) noexcept;
// The same, with the context given beside it: a game object receives its own reports,
// `hush::SetDetectionHandler(&Game::OnTamper, this)` for a static member
// `void OnTamper(const hush::Detection&, void* self) noexcept`.
using ContextDetectionHandler = void (*)(const Detection&, void* context) noexcept;

// Sets the module's detection handler (nullptr for none) and gives the previous one;
// nullptr when the previous one was set with a context. A module has one handler: this
// replaces one set with a context too.
HUSH_HPP_LOCAL inline DetectionHandler SetDetectionHandler(DetectionHandler handler) noexcept {
  const detail::DetectionHandlerGuard guard;
  const DetectionHandler previous = detail::detectionHandler.plain;
  detail::detectionHandler = {handler, nullptr, nullptr};
  return previous;
}
// Sets the module's handler to one that is called with context (which hush passes on
// and never reads; the caller keeps what it points to alive while the handler is set),
// in place of the handler of either form set before. nullptr for none, as above.
HUSH_HPP_LOCAL inline void SetDetectionHandler(ContextDetectionHandler handler, void* context) noexcept {
  const detail::DetectionHandlerGuard guard;
  detail::detectionHandler = {nullptr, handler, handler != nullptr ? context : nullptr};
}

namespace detail {
template <typename F>
inline constexpr bool kIsFunctionLike = std::is_class_v<F> || (std::is_pointer_v<F> &&
                                                               std::is_function_v<std::remove_pointer_t<F>>);

// The module's handler, taken under the lock and called outside it, so that the handler
// may set another.
HUSH_HPP_LOCAL inline DetectionHandlerSlot CurrentDetectionHandler() noexcept {
  const DetectionHandlerGuard guard;
  return detectionHandler;
}
// Calls the handler of either form, if one is set (at most one is).
HUSH_HPP_LOCAL inline void CallDetectionHandler(const DetectionHandlerSlot& slot, const Detection& detection) noexcept {
  if (slot.plain != nullptr) {
    slot.plain(detection);
  } else if (slot.withContext != nullptr) {
    slot.withContext(detection, slot.context);
  }
}
}  // namespace detail

// Any other function given as a handler: refused with the rule it breaks. A handler is
// noexcept because it runs inside the noexcept calls of the objects: an exception
// thrown from it would end the process.
template <typename F, std::enable_if_t<
                          detail::kIsFunctionLike<F> && !std::is_convertible_v<F, DetectionHandler>, int> = 0>
HUSH_HPP_LOCAL DetectionHandler SetDetectionHandler(F) noexcept {
  static_assert(
      !std::is_convertible_v<F, void (*)(const Detection&)>,
      "hush: a detection handler must be noexcept: void OnDetection(const hush::Detection&) noexcept");
  static_assert(
      std::is_convertible_v<F, void (*)(const Detection&)>,
      "hush: a detection handler is a function void(const hush::Detection&) noexcept (a lambda without "
      "captures will do); one that takes a context is set with SetDetectionHandler(handler, context)");
  return nullptr;
}
template <typename F,
          std::enable_if_t<detail::kIsFunctionLike<F> && !std::is_convertible_v<F, ContextDetectionHandler>,
                           int> = 0>
HUSH_HPP_LOCAL void SetDetectionHandler(F, void*) noexcept {
  static_assert(
      !std::is_convertible_v<F, void (*)(const Detection&, void*)>,
      "hush: a detection handler must be noexcept: void OnDetection(const hush::Detection&, void* context) "
      "noexcept");
  static_assert(
      std::is_convertible_v<F, void (*)(const Detection&, void*)>,
      "hush: a detection handler with a context is a function void(const hush::Detection&, void* context) "
      "noexcept (a lambda without captures will do)");
}

// Asks a constructor for a decoy: `hush::Int64 gold(100, hush::withDecoy);`.
struct WithDecoy {
  explicit constexpr WithDecoy() = default;
};
inline constexpr WithDecoy withDecoy{};

// The objects' locking: WrapperLocks (the default) keeps the rules of hush.h for every
// call through the objects; CallerLocks takes no lock and hands every rule back.
struct WrapperLocks {
  using ObjectLock = std::mutex;
  HUSH_HPP_LOCAL static std::mutex& DrawingLock() noexcept { return detail::DrawingMutex(); }
};
struct CallerLocks {
  using ObjectLock = detail::NoLock;
  HUSH_HPP_LOCAL static detail::NoLock& DrawingLock() noexcept {
    static detail::NoLock none;
    return none;
  }
};

template <typename T, typename Locks = WrapperLocks>
class HUSH_HPP_LOCAL_CLASS Protected {
  static_assert(std::is_trivially_copyable_v<T>, "hush::Protected holds trivially copyable values");
  static_assert(!std::is_pointer_v<T> && !std::is_member_pointer_v<T> && !std::is_null_pointer_v<T>,
                "an address is no value to protect: its target moves with the game");
  static_assert(!std::is_array_v<T> && !std::is_const_v<T> && !std::is_volatile_v<T>,
                "hold a std::array or a struct, without const or volatile");
  static_assert(sizeof(T) <= 64, "hush::Protected holds values of at most 64 bytes");

  using ObjectLock = typename Locks::ObjectLock;
  using DrawingLock = std::remove_reference_t<decltype(Locks::DrawingLock())>;
  using OwnGuard = std::lock_guard<ObjectLock>;
  using DrawingGuard = std::lock_guard<DrawingLock>;
  // Every value but another object of this type reaches the rules of Takes.
  template <typename U>
  using IfValue = std::enable_if_t<!std::is_same_v<U, Protected>, int>;
  template <typename U>
  using IfArithmetic = std::enable_if_t<detail::kHasArithmetic<T> && !std::is_same_v<U, Protected>, int>;

  // What a call takes, one rule each, so that a refused value stops the build with the
  // rule it breaks rather than with a list of overloads. A U breaks at most one; the
  // last catches a U that detail::kAccepts refuses and no rule names, which would
  // otherwise compile and store nothing of it.
  template <typename U>
  HUSH_HPP_INLINE static constexpr void Takes() noexcept {
    constexpr bool number = detail::kHasArithmetic<T>;
    constexpr bool floatingIntoInteger = detail::kIsInteger<T> && std::is_floating_point_v<U>;
    constexpr bool numberIntoBool = std::is_same_v<T, bool> && !std::is_same_v<U, bool>;
    constexpr bool wideIntoFloating =
        std::is_floating_point_v<T> && std::is_floating_point_v<U> && !detail::kAccepts<U, T>;
    constexpr bool integerIntoFloating = std::is_floating_point_v<T> && detail::kIsInteger<U>;
    constexpr bool boolIntoNumber = number && std::is_same_v<U, bool>;
    constexpr bool otherIntoNumber = number && !std::is_arithmetic_v<U>;
    constexpr bool otherIntoValue = !number && !std::is_same_v<T, bool> && !std::is_same_v<U, T>;
    static_assert(!floatingIntoInteger,
                  "hush: an integer variable takes no floating-point number: round it as the game means it "
                  "(std::lround) and pass the integer");
    static_assert(!numberIntoBool, "hush: a hush::Bool takes a bool alone, never a number: write value != 0");
    static_assert(
        !wideIntoFloating,
        "hush: a double does not go into a hush::Float without a cast, which says it rounds: write 1.5f "
        "or static_cast<float>(x)");
    static_assert(
        !integerIntoFloating,
        "hush: an integer does not go into a floating variable without a cast: write 100.0 (100.0f) or "
        "static_cast<double>(x)");
    static_assert(!boolIntoNumber, "hush: a bool is no number to a variable: write flag ? 1 : 0");
    static_assert(!otherIntoNumber,
                  "hush: a number variable takes a number (an enum converts with static_cast)");
    static_assert(!otherIntoValue,
                  "hush: a variable of an enum or a struct takes a value of its own type alone");
    static_assert(detail::kAccepts<U, T> || floatingIntoInteger || numberIntoBool || wideIntoFloating ||
                      integerIntoFloating || boolIntoNumber || otherIntoNumber || otherIntoValue,
                  "hush: this variable does not take a value of this type");
  }

 public:
  using value_type = T;
  // How many variables of the library the object holds: one per 8 bytes of T.
  static constexpr std::size_t kVariables = detail::Words<T>::kCount;

  // New variables holding T{} (0 for a number); empty if they could not be made or
  // written.
  HUSH_HPP_INLINE explicit Protected(Kind kind = kDefaultKind) noexcept : Protected(T{}, kind) {}

  // New variables holding initial (a value the rules at the top take: an integer of any
  // type for an integer T, `hush::UInt8 level = 3;`). Empty if they could not be made or
  // written, and empty, with nothing reported, when initial is an integer that T cannot
  // hold (300 for a UInt8, -1 for an unsigned T).
  template <typename U, IfValue<U> = 0>
  HUSH_HPP_INLINE Protected(U initial) noexcept : Protected(initial, kDefaultKind) {  // NOLINT: implicit by design
    detail::Wipe(&initial, sizeof(U));
  }
  template <typename U, IfValue<U> = 0>
  HUSH_HPP_INLINE Protected(U initial, Kind kind) noexcept : kind_(kind) {
    Takes<U>();
    Create(&initial);
  }
  // The same, with a decoy.
  template <typename U, IfValue<U> = 0>
  HUSH_HPP_INLINE Protected(U initial, WithDecoy) noexcept : Protected(initial, kDefaultKind, withDecoy) {
    detail::Wipe(&initial, sizeof(U));
  }
  template <typename U, IfValue<U> = 0>
  HUSH_HPP_INLINE Protected(U initial, Kind kind, WithDecoy) noexcept : kind_(kind), hasDecoy_(true) {
    Takes<U>();
    Create(&initial);
  }

  // The empty words (which hold nothing of the keys) are what the object leaves.
  HUSH_HPP_LOCAL ~Protected() {
    reset();
    detail::KeepStores(handleWords_);
  }

  Protected(const Protected&) = delete;
  Protected& operator=(const Protected&) = delete;

  HUSH_HPP_LOCAL Protected(Protected&& other) noexcept {
    const OwnGuard theirs(other.lock_);
    TakeOver(other);
  }

  // Releases this object's own variables and takes over other's. Moving an object
  // into itself changes nothing.
  HUSH_HPP_LOCAL Protected& operator=(Protected&& other) noexcept {
    if (this != &other) {
      const std::scoped_lock both(lock_, other.lock_);
      ReleaseAll();
      TakeOver(other);
    }
    return *this;
  }

  // Whether the object holds variables: false after a failed creation, a move away or
  // reset().
  [[nodiscard]] HUSH_HPP_INLINE bool valid() const noexcept {
    const bool holds = HoldsWork(this);
    detail::ScrubStack<kScrubBytes>();
    return holds;
  }

  // The handle of the object's variable `index` (0 .. kVariables-1), for the C
  // functions; 0 when empty. Still owned by this object. The C views of it show the
  // encoded word (that word's bits plus KeyFor(handle)), and it changes in the one case
  // in 2^64 where a write moves to a new variable.
  [[nodiscard]] HUSH_HPP_LOCAL std::int64_t handle(std::size_t index = 0) const noexcept {
    const OwnGuard own(lock_);
    return index < kVariables ? HandleAt(index) : 0;
  }

  // Whether the object keeps a decoy.
  [[nodiscard]] HUSH_HPP_LOCAL bool has_decoy() const noexcept { return hasDecoy_ != 0; }

  // The value, or nothing: when the object is empty, or when the read failed (reported
  // to the detection handler).
  [[nodiscard]] HUSH_HPP_INLINE std::optional<T> try_get() const noexcept { return Read<std::optional<T>>(); }

  // The value; 0 (all bytes zero) when try_get() would be empty. The conversion is
  // explicit, so that no comparison or `if (gold)` makes a library call unseen: write
  // gold.get() >= 100.
  [[nodiscard]] HUSH_HPP_INLINE T get() const noexcept { return Read<T>(); }
  HUSH_HPP_INLINE explicit operator T() const noexcept { return get(); }

  // Stores value; true on success. A failure on a held variable (it was released
  // behind the object, or its memory no longer decodes) is reported. An integer that T
  // cannot hold is refused: false, nothing stored, nothing reported.
  template <typename U, IfValue<U> = 0>
  HUSH_HPP_INLINE bool set(U value) noexcept {
    Takes<U>();
    return Write(&value, WriteKind::Set, Operation::Set);
  }

  // Stores the stored value + x, or - x, after the read verified it; true on success.
  // On a failed read nothing is written and the failure is reported. An integer x of
  // any type wraps at T's width, as the built-in `+=` of T does.
  template <typename U, IfArithmetic<U> = 0>
  HUSH_HPP_INLINE bool add(U x) noexcept {
    Takes<U>();
    return Write(&x, WriteKind::Add, Operation::Add);
  }
  template <typename U, IfArithmetic<U> = 0>
  HUSH_HPP_INLINE bool sub(U x) noexcept {
    Takes<U>();
    return Write(&x, WriteKind::Sub, Operation::Sub);
  }

  // As set, add and sub; their flag is last_write_ok().
  template <typename U, IfValue<U> = 0>
  HUSH_HPP_INLINE Protected& operator=(U value) noexcept {
    Takes<U>();
    Write(&value, WriteKind::Set, Operation::Set);
    return *this;
  }
  template <typename U, IfArithmetic<U> = 0>
  HUSH_HPP_INLINE Protected& operator+=(U x) noexcept {
    Takes<U>();
    Write(&x, WriteKind::Add, Operation::Add);
    return *this;
  }
  template <typename U, IfArithmetic<U> = 0>
  HUSH_HPP_INLINE Protected& operator-=(U x) noexcept {
    Takes<U>();
    Write(&x, WriteKind::Sub, Operation::Sub);
    return *this;
  }
  template <typename U = T, IfArithmetic<U> = 0>
  HUSH_HPP_INLINE Protected& operator++() noexcept {
    return *this += T{1};
  }
  template <typename U = T, IfArithmetic<U> = 0>
  HUSH_HPP_INLINE Protected& operator--() noexcept {
    return *this -= T{1};
  }
  // The value before the step (0 when the read failed, and then nothing is written).
  template <typename U = T, IfArithmetic<U> = 0>
  HUSH_HPP_INLINE T operator++(int) noexcept {
    return StepPostfix(WriteKind::Add, Operation::Add);
  }
  template <typename U = T, IfArithmetic<U> = 0>
  HUSH_HPP_INLINE T operator--(int) noexcept {
    return StepPostfix(WriteKind::Sub, Operation::Sub);
  }

  // Whether the object's last write, add or subtract (by any call, operators included)
  // succeeded; true before the first.
  [[nodiscard]] HUSH_HPP_LOCAL bool last_write_ok() const noexcept {
    const OwnGuard own(lock_);
    return lastWriteOk_;
  }

  // Releases the variables now and leaves the object empty.
  HUSH_HPP_LOCAL void reset() noexcept {
    const OwnGuard own(lock_);
    ReleaseAll();
  }

 private:
  // What a write stores: its operand, or the stored value plus or minus it.
  enum class WriteKind : std::uint8_t { Set, Add, Sub };
  // What the object's handle words hold.
  enum class Holding : std::uint8_t { Variables, Nothing, ForgedWord };

  static constexpr std::size_t kScrubBytes = detail::StackScrubBytes(kVariables);

  // Whether word `index` is the empty word of its place (an empty object's).
  HUSH_HPP_LOCAL bool IsEmptyWord(std::size_t index) const noexcept {
    return handleWords_[index] == detail::EmptyWord(this, index);
  }
  // The handle a word names: 0 for an empty word, else the stored word unbound from
  // this object, its place and its decoy flag.
  HUSH_HPP_LOCAL std::int64_t HandleAt(std::size_t index) const noexcept {
    if (IsEmptyWord(index)) return 0;
    return static_cast<std::int64_t>(handleWords_[index] ^ detail::Binding(this, index, hasDecoy_));
  }
  // pre: hasDecoy_ already what the object keeps.
  HUSH_HPP_LOCAL void SetHandle(std::size_t index, std::int64_t handle) noexcept {
    handleWords_[index] = handle == 0 ? detail::EmptyWord(this, index)
                                      : static_cast<std::uint64_t>(handle) ^ detail::Binding(this, index, hasDecoy_);
  }
  HUSH_HPP_LOCAL static bool IsHandle(std::int64_t handle) noexcept { return handle > 0 && handle <= detail::kMaxHandle; }

  // The handles into `handles`, and what they are: every word empty (the object holds
  // nothing), every word a handle, or neither (a word changed, zeroed, copied or swapped
  // behind the object, or the decoy flag changed). An empty word beside a handle is a
  // forgery too: nothing the object does empties one word of several.
  // pre: the object's lock held.
  HUSH_HPP_LOCAL Holding Handles(std::int64_t (&handles)[kVariables]) const noexcept {
    std::size_t empty = 0;
    std::size_t named = 0;
    for (std::size_t i = 0; i < kVariables; ++i) {
      handles[i] = HandleAt(i);
      if (IsEmptyWord(i)) ++empty;
      if (IsHandle(handles[i])) ++named;
    }
    if (empty == kVariables) return Holding::Nothing;
    return named == kVariables ? Holding::Variables : Holding::ForgedWord;
  }

  // pre: the object's lock held, or the object not yet shared.
  HUSH_HPP_LOCAL void ReleaseAll() noexcept {
    for (std::size_t i = 0; i < kVariables; ++i) {
      const std::int64_t handle = HandleAt(i);
      if (IsHandle(handle)) ReleaseHushData(handle);
      SetHandle(i, 0);
    }
  }

  // pre: other's lock held (and this object's, if it is shared); this object empty.
  HUSH_HPP_LOCAL void TakeOver(Protected& other) noexcept {
    kind_ = other.kind_;
    hasDecoy_ = other.hasDecoy_;  // first: it binds the words
    for (std::size_t i = 0; i < kVariables; ++i) {
      SetHandle(i, other.HandleAt(i));
      other.SetHandle(i, 0);
    }
    std::memcpy(&decoy_, &other.decoy_, sizeof(decoy_));
    detail::Wipe(&other.decoy_, sizeof(other.decoy_));
  }

  // Makes the object's variables and stores *initial; leaves the object empty when
  // either step fails, and wipes *initial.
  template <typename U>
  HUSH_HPP_INLINE void Create(U* initial) noexcept {
    for (std::size_t i = 0; i < kVariables; ++i) SetHandle(i, 0);
    bool made = true;
    {
      const DrawingGuard drawing(Locks::DrawingLock());
      for (std::size_t i = 0; i < kVariables && made; ++i) {
        const std::int64_t handle = CreateHushData(static_cast<std::int32_t>(kind_));
        SetHandle(i, handle);
        made = handle != 0;
      }
    }
    detail::Result result{};
    WriteWork(this, initial, WriteKind::Set, &result, nullptr);
    detail::ScrubStack<kScrubBytes>();
    detail::Wipe(initial, sizeof(U));
    const bool written = result.outcome == detail::Outcome::Done;
    *static_cast<volatile std::int64_t*>(&result.handle) = 0;
    if (!made || !written) ReleaseAll();
    lastWriteOk_ = true;
  }

  // The handle given to the handler is its to keep; the copies in this frame (the
  // report, and the argument, which unoptimised code keeps in a slot) are wiped, so that
  // the dead stack below the calling function holds none once the handler returned.
  HUSH_HPP_NOINLINE void Report(Operation operation, std::int64_t handle) const noexcept {
    // The handler first: the handle is put into the report only once nothing but the
    // handler's own call is left to make.
    const detail::DetectionHandlerSlot slot = detail::CurrentDetectionHandler();
    Detection detection{this, handle, operation};
    detail::CallDetectionHandler(slot, detection);
    detail::Wipe(&detection, sizeof(detection));
    detail::Wipe(&handle, sizeof(handle));
  }

  // Called with no lock held, so that the handler may call this object. Inlined, and the
  // handler's call made only when there is something to report: a call made while the
  // caller holds the value read in a register may save it in the callee's frame.
  // Clears the result's handle (there only when there is something to report), which
  // would otherwise stay in the calling function's frame. A store, not a call: the
  // calling function may hold the value read in a register that a callee saves in its
  // own frame, below the cleared stack.
  HUSH_HPP_INLINE bool Finish(detail::Result* result, Operation operation) const noexcept {
    if (result->outcome == detail::Outcome::Detected) {
      Report(operation, result->handle);
    } else if (result->decoyRestored) {
      Report(Operation::Decoy, result->handle);
    }
    const bool done = result->outcome == detail::Outcome::Done;
    *static_cast<volatile std::int64_t*>(&result->handle) = 0;
    return done;
  }

  // Reads every word into *out and verifies it; false, and *out untouched, when any word
  // fails. pre: the object's lock held, handles those of the object.
  HUSH_HPP_LOCAL bool ReadWords(const std::int64_t (&handles)[kVariables], void* out) const noexcept {
    detail::Words<T> words;
    const detail::WipeOnExit<detail::Words<T>> wipeWords(words);
    for (std::size_t i = 0; i < kVariables; ++i) {
      const auto word = static_cast<std::uint64_t>(GetHushData(handles[i]));
      if (word == 0) return false;
      words.bits[i] = detail::Decode(handles[i], word);
    }
    return words.To(out);
  }

  // Sets the decoy back to the true value if it differs; says whether it did.
  // pre: the object's lock held.
  HUSH_HPP_LOCAL bool RestoreDecoy(const T& truth) const noexcept {
    if (!hasDecoy_ || std::memcmp(&decoy_.value, &truth, sizeof(T)) == 0) return false;
    std::memcpy(&decoy_.value, &truth, sizeof(T));
    return true;
  }

  // Stores one encoded word. Where it would be 0, which reads as a failure, the word
  // goes into a new variable, whose key differs, and the old one is released.
  // pre: both locks held.
  HUSH_HPP_LOCAL bool WriteWord(std::size_t index, std::int64_t& handle, std::uint64_t bits) noexcept {
    if (detail::Encode(handle, bits) != 0) return SetHushData(handle, static_cast<std::int64_t>(detail::Encode(handle, bits))) != 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
      const std::int64_t next = CreateHushData(static_cast<std::int32_t>(kind_));
      if (next == 0) return false;
      if (detail::Encode(next, bits) != 0 && SetHushData(next, static_cast<std::int64_t>(detail::Encode(next, bits))) != 0) {
        ReleaseHushData(handle);
        handle = next;
        SetHandle(index, next);
        return true;
      }
      ReleaseHushData(next);
    }
    return false;
  }

  // Stores every word of value, and the decoy. pre: both locks held.
  HUSH_HPP_LOCAL bool WriteWords(std::int64_t (&handles)[kVariables], const T& value) noexcept {
    detail::Words<T> words;
    const detail::WipeOnExit<detail::Words<T>> wipeWords(words);
    words.From(&value);
    for (std::size_t i = 0; i < kVariables; ++i) {
      if (!WriteWord(i, handles[i], words.bits[i])) return false;
    }
    if (hasDecoy_) std::memcpy(&decoy_.value, &value, sizeof(T));
    return true;
  }

  // Whether the object holds variables (its first word is no empty word), in a frame of
  // its own that the clearing after it covers, with the lock's frames.
  static HUSH_HPP_NOINLINE bool HoldsWork(const Protected* self) noexcept {
    const OwnGuard own(self->lock_);
    return !self->IsEmptyWord(0);
  }

  // The work of a read, in a frame of its own that the clearing after it covers: the
  // words read and the value live only there. The value comes back as R (T, or an
  // optional of it): in registers where the calling convention returns R in them.
  template <typename R>
  static HUSH_HPP_NOINLINE R ReadWork(const Protected* self, detail::Result* result) noexcept {
    const OwnGuard own(self->lock_);
    std::int64_t handles[kVariables];
    detail::Storage<T> value;  // zero bytes until a read succeeds
    const detail::WipeOnExit<detail::Storage<T>> wipeValue(value);
    const Holding holding = self->Handles(handles);
    if (holding == Holding::Variables && self->ReadWords(handles, &value.value)) {
      const bool restored = self->RestoreDecoy(value.value);
      *result = {detail::Outcome::Done, restored, restored ? handles[0] : 0};
      return value.value;
    }
    *result = {holding == Holding::Nothing ? detail::Outcome::Refused : detail::Outcome::Detected, false,
               holding == Holding::Variables ? handles[0] : 0};
    if constexpr (std::is_same_v<R, T>) {
      return value.value;
    } else {
      return std::nullopt;
    }
  }

  // A read from an entry point: the work, then the clearing of the stack it used, from
  // the calling function's frame, then the report. The value waits for the clearing in
  // the calling function: a register of it, or (unoptimised) a slot of its frame.
  template <typename R>
  HUSH_HPP_INLINE R Read() const noexcept {
    detail::Result result{};
    R value = ReadWork<R>(this, &result);
    detail::ScrubStack<kScrubBytes>();
    Finish(&result, Operation::Read);
    return value;
  }

  // The end of a write under the object's lock: its flag kept, its result given.
  // The handle goes into the result only when there is a report to make.
  HUSH_HPP_LOCAL void RecordWriteOutcome(detail::Result* result, std::int64_t handle, bool done, bool decoyRestored) noexcept {
    lastWriteOk_ = done;
    *result = {done ? detail::Outcome::Done : detail::Outcome::Detected, decoyRestored,
               !done || decoyRestored ? handle : 0};
  }

  // The work of set, add and sub, in a frame of its own that the clearing after it
  // covers: the plain operand, the value read and the result live only there, and so
  // do the locks' frames. The object's lock comes first, the drawing lock second, in
  // every call, so that no two calls wait for each other. An add or subtract reads and
  // verifies first, and writes nothing on a failed read; so does a set on a decoyed
  // object, for the decoy's sake, but it writes whatever the read gave. The value read
  // goes into *before only where a postfix step asks for it (before not null): a value
  // given back to every write would stay in an unoptimised caller's frame, where it
  // keeps the discarded result of a call; *before stays as it was on a failed read.
  template <typename U>
  static HUSH_HPP_NOINLINE void WriteWork(Protected* self, const U* operand, WriteKind kind,
                                          detail::Result* result, T* before) noexcept {
    const OwnGuard own(self->lock_);
    detail::Storage<T> stored;
    const detail::WipeOnExit<detail::Storage<T>> wipeStored(stored);
    std::int64_t handles[kVariables];
    switch (self->Handles(handles)) {
      case Holding::Nothing:
        self->lastWriteOk_ = false;
        *result = {detail::Outcome::Refused, false, 0};
        return;
      case Holding::ForgedWord: self->RecordWriteOutcome(result, 0, false, false); return;
      case Holding::Variables: break;
    }
    if (kind == WriteKind::Set && !detail::Fits<T>(*operand)) {  // refused, not detected
      self->lastWriteOk_ = false;
      *result = {detail::Outcome::Refused, false, 0};
      return;
    }
    const DrawingGuard drawing(Locks::DrawingLock());
    detail::Storage<T> value;
    const detail::WipeOnExit<detail::Storage<T>> wipeValue(value);
    if constexpr (detail::kAccepts<U, T>) {    // every other U has stopped the build in Takes
      T converted = static_cast<T>(*operand);  // an integer wraps at T's width, as built-in `=` does
      const detail::WipeOnExit<T> wipeConverted(converted);
      std::memcpy(&value.value, &converted, sizeof(T));
    }
    bool restored = false;
    if (kind != WriteKind::Set || self->hasDecoy_) {
      const bool read = self->ReadWords(handles, &stored.value);
      if (!read && kind != WriteKind::Set) {
        self->RecordWriteOutcome(result, handles[0], false, false);
        return;
      }
      if (read) restored = self->RestoreDecoy(stored.value);
      if (read && before != nullptr) std::memcpy(before, &stored.value, sizeof(T));
      if constexpr (detail::kHasArithmetic<T>) {
        if (kind != WriteKind::Set) {
          const detail::Step step = kind == WriteKind::Add ? detail::Step::Add : detail::Step::Sub;
          T sum = detail::Combine(stored.value, value.value, step);
          const detail::WipeOnExit<T> wipeSum(sum);
          std::memcpy(&value.value, &sum, sizeof(T));
        }
      }
    }
    self->RecordWriteOutcome(result, handles[0], self->WriteWords(handles, value.value), restored);
  }

  // A write from an entry point: the work, the clearing of the stack it used (from the
  // calling function's frame), the operand's own copy wiped (a parameter of the inlined
  // entry point), then the report. A postfix step passes `before`, the game's own
  // local for the value before the step (0 when the read failed).
  template <typename U>
  HUSH_HPP_INLINE bool Write(U* operand, WriteKind kind, Operation operation, T* before = nullptr) noexcept {
    detail::Result result{};
    WriteWork(this, operand, kind, &result, before);
    detail::ScrubStack<kScrubBytes>();
    detail::Wipe(operand, sizeof(U));
    return Finish(&result, operation);
  }

  HUSH_HPP_INLINE T StepPostfix(WriteKind kind, Operation operation) noexcept {
    T one{1};
    T before{};
    static_cast<void>(Write(&one, kind, operation, &before));
    return before;
  }

  // First, so that it exists before anything else of the object is made.
  mutable ObjectLock lock_;
  std::uint64_t handleWords_[kVariables];  // each handle XOR its binding, or the empty word (HandleAt)
  Kind kind_ = kDefaultKind;
  bool lastWriteOk_ = true;
  // 1 with a decoy, else 0; a byte, not a bool, so that every value an editor writes
  // into it is one the code reads, and part of every word's binding (detail::Binding).
  std::uint8_t hasDecoy_ = 0;
  mutable detail::Storage<T> decoy_;  // the plain copy of a decoyed object; zero bytes otherwise
};

// The template's earlier name, kept so that code written against it still compiles.
template <typename T, typename Locks = WrapperLocks>
using Variable = Protected<T, Locks>;

using Int8 = Protected<std::int8_t>;
using Int16 = Protected<std::int16_t>;
using Int32 = Protected<std::int32_t>;
using Int64 = Protected<std::int64_t>;
using UInt8 = Protected<std::uint8_t>;
using UInt16 = Protected<std::uint16_t>;
using UInt32 = Protected<std::uint32_t>;
using UInt64 = Protected<std::uint64_t>;
using Bool = Protected<bool>;
using Float = Protected<float>;
using Double = Protected<double>;

// The same objects without locks, for a caller that already keeps every rule of hush.h
// for the calls it makes through them (one thread, or locks of its own).
namespace unlocked {
template <typename T>
using Protected = hush::Protected<T, CallerLocks>;
using Int8 = Protected<std::int8_t>;
using Int16 = Protected<std::int16_t>;
using Int32 = Protected<std::int32_t>;
using Int64 = Protected<std::int64_t>;
using UInt8 = Protected<std::uint8_t>;
using UInt16 = Protected<std::uint16_t>;
using UInt32 = Protected<std::uint32_t>;
using UInt64 = Protected<std::uint64_t>;
using Bool = Protected<bool>;
using Float = Protected<float>;
using Double = Protected<double>;
}  // namespace unlocked

}  // namespace hush

#undef HUSH_HPP_LOCAL
#undef HUSH_HPP_LOCAL_CLASS
#undef HUSH_HPP_NOINLINE
#undef HUSH_HPP_INLINE

#endif /* C++17 */
#endif /* HUSH_HPP */
