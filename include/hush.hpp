/*
 * hush for C++: move-only owners of protected variables, over the C functions of
 * hush.h and nothing else. Header-only; C++17 or later.
 *
 *   hush::Int64 gold = 100;            // creates a variable (kind 1) holding 100
 *   gold += 50;                        // a verified add; its flag is gold.last_write_ok()
 *   if (auto g = gold.try_get()) {     // empty when the variable was tampered with
 *     if (*g >= 100) { ... }
 *   }
 *   if (gold.get() >= 100) { ... }     // every read is a call that can be seen
 *
 * hush::Int64, hush::Double and hush::Float hold a 64-bit integer, a double and a
 * float. Each object owns one handle: construction creates the variable, destruction
 * releases it, a move hands it over and leaves the source empty. Nothing throws (a
 * mutex that cannot be locked ends the process, as under any noexcept). A failed
 * creation leaves the object empty (valid() is false). Numbers passed in must convert
 * to the value type without narrowing: `gold += 1.5` does not compile.
 *
 * Tampering is told apart from every stored value. The C read gives 0 on failure, which
 * is also a value a game stores; so the wrapper never stores a value as it is. It stores,
 * through the integer view, the value's bits plus a key of the handle's own
 * (hush::KeyFor below), and moves to a new variable in the one case in 2^64 where that
 * sum would be 0. A read of 0 is then always a failure: the variable's memory was changed
 * behind the library's back, or it was released behind the object. try_get() is empty,
 * get() gives 0, and add, sub and set give false, for every stored value, 0, -0.0, NaNs
 * and infinities included. Add and subtract read and verify before they write: on a
 * failed variable they write nothing, so it keeps failing.
 *
 * The key is a function of the handle, not a number kept beside it: the object holds its
 * handle, its kind, its lock and the flag of its last write, and no word in it would
 * shift the value (editing the handle only points the object at another variable, or at
 * none). The key hides nothing; the library's own encoding does that.
 *
 * Every detected failure is also reported to the module's detection handler, if one is
 * set (SetDetectionHandler): once per failed call, from the thread that made it, after
 * the call is over. "Module" means the program or DLL that includes this header.
 *
 * Threads: the objects keep the rules of hush.h for their own calls. Construction and
 * every write, add and subtract hold one lock shared by all objects of the module (the
 * drawing lock); every call on an object holds that object's own lock first; so reads
 * of different objects run at once, and nothing the rules forbid happens between two
 * of these objects. What stays the caller's:
 *  - destroying an object while another thread may still use it;
 *  - C calls of hush.h made beside the objects (the objects' locks do not cover them),
 *    ReleaseHushDataAll above all;
 *  - two modules of one process that each use this header: nothing says they share
 *    one drawing lock, so their drawing calls must be kept apart by the caller;
 *  - hush::unlocked::Int64, Double and Float take no locks at all (for callers that
 *    already serialize): with them, every rule of hush.h is the caller's again.
 *
 * Hazards:
 *  - handle() is the handle for the C functions, but the C views of it show the encoded
 *    word, not the value. Write to it only through the object.
 *  - ReleaseHushDataAll releases the variables of live objects too. Their destructors
 *    then release the old numbers, which a later creation may have issued to a new
 *    variable. Destroy or reset() every object first.
 */
#ifndef HUSH_HPP
#define HUSH_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "hush.h"

#if defined(_MSC_VER) && !defined(__clang__)
#define HUSH_HPP_NOINLINE __declspec(noinline)
#else
#define HUSH_HPP_NOINLINE __attribute__((noinline))
#endif

namespace hush {

// The variable's class: kind 1, 2 or 3 of CreateHushData. All kinds behave alike.
enum class Kind : std::int32_t { One = 1, Two = 2, Three = 3 };

inline constexpr Kind kDefaultKind = Kind::One;

// What a detected failure interrupted.
enum class Operation { Read, Set, Add, Sub };

// One detected failure: which object, its handle when the call was made, which call.
struct Detection {
  const void* variable;
  std::int64_t handle;
  Operation operation;
};

// Called once per detected failure. It may call hush, on the failed object too: the
// call that detected the failure is over and holds nothing of the library.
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

// How deep below the calling frame a write, add or subtract of the wrapper reaches with
// its own frame, its locks' and the frames of the C functions it calls (whose work below
// them the library clears itself). The wrapper's dead-stack test scans 24 KiB after each
// call, with the locks free; a lock that has to wait goes into the system through frames
// of its own, which that test does not measure.
inline constexpr std::size_t kStackScrubBytes = 512;

// Clears kStackScrubBytes of stack right below the caller's frame, then gives back
// `result`. Called right after the work that handled a plain value returned, so that
// this frame lies where that work's frames lay: the registers the compiler saved there
// (a plain argument among them) are cleared. Never inlined, for a frame of its own.
// Aligned 16-byte stores from xmm5 (scratch in both x86-64 calling conventions, and
// declared clobbered, so `result` never travels through it): `rep stosb` was four
// times slower on the machines measured, as in the library's own clearing.
static_assert(kStackScrubBytes % 64 == 0, "the clearing writes 64 bytes a step");
template <class T>
HUSH_HPP_NOINLINE T ScrubStackAndReturn(T result) noexcept {
  alignas(16) unsigned char area[kStackScrubBytes];
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
  unsigned char* cursor = area;
  unsigned char* const end = area + sizeof(area);
  __asm__ __volatile__(
      "pxor %%xmm5, %%xmm5\n"
      "1:\n\t"
      "movaps %%xmm5, (%0)\n\t"
      "movaps %%xmm5, 16(%0)\n\t"
      "movaps %%xmm5, 32(%0)\n\t"
      "movaps %%xmm5, 48(%0)\n\t"
      "add $64, %0\n\t"
      "cmp %1, %0\n\t"
      "jb 1b"
      : "+r"(cursor)
      : "r"(end)
      : "xmm5", "memory", "cc");
#else
  Wipe(area, sizeof(area));
#endif
  return result;
}

// The value's bits as the wrapper encodes them, and back. A float's bits are its four
// bytes; a word whose upper half is not 0 after decoding was never written as a float.
template <typename T>
struct Bits;

template <>
struct Bits<std::int64_t> {
  static std::uint64_t Of(std::int64_t v) noexcept { return static_cast<std::uint64_t>(v); }
  static bool To(std::uint64_t bits, std::int64_t& v) noexcept {
    v = static_cast<std::int64_t>(bits);
    return true;
  }
  // Wraps modulo 2^64.
  static std::int64_t Combine(std::int64_t stored, std::int64_t x, bool add) noexcept {
    const auto a = static_cast<std::uint64_t>(stored);
    const auto b = static_cast<std::uint64_t>(x);
    return static_cast<std::int64_t>(add ? a + b : a - b);
  }
};

template <>
struct Bits<double> {
  static std::uint64_t Of(double v) noexcept {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
  }
  static bool To(std::uint64_t bits, double& v) noexcept {
    std::memcpy(&v, &bits, sizeof v);
    return true;
  }
  // One binary64 operation, rounded as the calling thread's environment says.
  static double Combine(double stored, double x, bool add) noexcept { return add ? stored + x : stored - x; }
};

template <>
struct Bits<float> {
  static std::uint64_t Of(float v) noexcept {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
  }
  static bool To(std::uint64_t bits, float& v) noexcept {
    if ((bits >> 32) != 0) return false;
    const auto low = static_cast<std::uint32_t>(bits);
    std::memcpy(&v, &low, sizeof v);
    return true;
  }
  // One binary32 operation, never through double.
  static float Combine(float stored, float x, bool add) noexcept { return add ? stored + x : stored - x; }
};

// The result of a write, add or subtract, with the handle it concerned.
enum class Outcome : std::uint8_t { Done, Detected, Refused };
struct Result {
  Outcome outcome;
  std::int64_t handle;
};

// Whether every From converts to To without narrowing (what To{x} accepts for a
// variable x): int into std::int64_t or float into double, never double into
// std::int64_t, std::uint64_t into std::int64_t, or double into float. bool is no number.
template <typename From, typename To, typename = void>
struct Widens : std::false_type {};
template <typename From, typename To>
struct Widens<From, To, std::void_t<decltype(To{std::declval<From>()})>>
    : std::bool_constant<std::is_arithmetic_v<From> && !std::is_same_v<From, bool>> {};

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

// The objects' locking: WrapperLocks (the default) keeps the rules of hush.h for every
// call through the objects; CallerLocks takes no lock and hands every rule back.
struct WrapperLocks {
  using ObjectLock = std::mutex;
  static std::mutex& DrawingLock() noexcept { return detail::DrawingMutex(); }
};
struct CallerLocks {
  using ObjectLock = detail::NoLock;
  static detail::NoLock& DrawingLock() noexcept {
    static detail::NoLock none;
    return none;
  }
};

// Sets the module's detection handler (nullptr for none) and gives the previous one.
inline DetectionHandler SetDetectionHandler(DetectionHandler handler) noexcept {
  return detail::detectionHandler.exchange(handler, std::memory_order_acq_rel);
}

template <typename T, typename Locks = WrapperLocks>
class Variable {
  static_assert(std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
                    std::is_same_v<T, float>,
                "hush::Variable holds std::int64_t, double or float");
  using Bits = detail::Bits<T>;
  using ObjectLock = typename Locks::ObjectLock;
  using DrawingLock = std::remove_reference_t<decltype(Locks::DrawingLock())>;
  using OwnGuard = std::lock_guard<ObjectLock>;
  using DrawingGuard = std::lock_guard<DrawingLock>;
  template <typename U>
  using IfNumber = std::enable_if_t<detail::Widens<U, T>::value, int>;

 public:
  using value_type = T;

  // A new variable holding 0; empty if the library could not make or write one.
  explicit Variable(Kind kind = kDefaultKind) noexcept : Variable(T{0}, kind) {}

  // A new variable holding initial (any number that converts to T without narrowing):
  // `hush::Int64 gold = 100;`. Empty if it could not be made or written.
  template <typename U, IfNumber<U> = 0>
  Variable(U initial) noexcept : Variable(initial, kDefaultKind) {}  // NOLINT: implicit by design
  template <typename U, IfNumber<U> = 0>
  Variable(U initial, Kind kind) noexcept : handle_(Create(kind)), kind_(kind) {
    if (handle_ != 0 && WriteInOwnFrame(this, static_cast<T>(initial)).outcome != detail::Outcome::Done) {
      reset();
    }
  }

  ~Variable() { reset(); }

  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

  Variable(Variable&& other) noexcept {
    const OwnGuard theirs(other.lock_);
    handle_ = std::exchange(other.handle_, 0);
    kind_ = other.kind_;
  }

  // Releases this object's own variable and takes over other's. Moving an object
  // into itself changes nothing.
  Variable& operator=(Variable&& other) noexcept {
    if (this != &other) {
      const std::scoped_lock both(lock_, other.lock_);
      if (handle_ != 0) ReleaseHushData(handle_);
      handle_ = std::exchange(other.handle_, 0);
      kind_ = other.kind_;
    }
    return *this;
  }

  // Whether the object holds a variable: false after a failed creation, a move away
  // or reset().
  [[nodiscard]] bool valid() const noexcept { return handle() != 0; }

  // The handle, for the C functions; 0 when empty. Still owned by this object. The C
  // views of it show the encoded word (the value's bits plus KeyFor(handle)), and it
  // changes in the one case in 2^64 where a write moves to a new variable.
  [[nodiscard]] std::int64_t handle() const noexcept {
    const OwnGuard own(lock_);
    return handle_;
  }

  // The value, or nothing: when the object is empty, or when the read failed (reported
  // to the detection handler).
  [[nodiscard]] std::optional<T> try_get() const noexcept {
    bool ok = false;
    const T value = Read(ok);
    if (!ok) return std::nullopt;
    return value;
  }

  // The value; 0 when try_get() would be empty. The conversion is explicit, so that no
  // comparison or `if (gold)` makes a library call unseen: write gold.get() >= 100.
  // The value comes back in a register: no std::optional of it is made in memory (one
  // that is not returned in registers, as under the Windows calling convention, would
  // leave the value in the caller's dead stack).
  [[nodiscard]] T get() const noexcept {
    bool ok = false;
    return Read(ok);
  }
  explicit operator T() const noexcept { return get(); }

  // Stores value; true on success. A failure on a held variable (it was released
  // behind the object, or its memory no longer decodes) is reported.
  template <typename U, IfNumber<U> = 0>
  bool set(U value) noexcept {
    return Finish(WriteInOwnFrame(this, static_cast<T>(value)), Operation::Set);
  }

  // Stores the stored value + x, or - x, after the read verified it; true on success.
  // On a failed read nothing is written and the failure is reported.
  template <typename U, IfNumber<U> = 0>
  bool add(U x) noexcept {
    return Finish(WriteInOwnFrame(this, static_cast<T>(x), WriteKind::kAdd), Operation::Add);
  }
  template <typename U, IfNumber<U> = 0>
  bool sub(U x) noexcept {
    return Finish(WriteInOwnFrame(this, static_cast<T>(x), WriteKind::kSub), Operation::Sub);
  }

  // As set, add and sub; their flag is last_write_ok().
  template <typename U, IfNumber<U> = 0>
  Variable& operator=(U value) noexcept {
    set(value);
    return *this;
  }
  template <typename U, IfNumber<U> = 0>
  Variable& operator+=(U x) noexcept {
    add(x);
    return *this;
  }
  template <typename U, IfNumber<U> = 0>
  Variable& operator-=(U x) noexcept {
    sub(x);
    return *this;
  }
  Variable& operator++() noexcept { return *this += T{1}; }
  Variable& operator--() noexcept { return *this -= T{1}; }
  // The value before the add (0 when the read failed, and then nothing is written).
  T operator++(int) noexcept { return StepPostfix(true); }
  T operator--(int) noexcept { return StepPostfix(false); }

  // Whether the object's last write, add or subtract (by any call, operators included)
  // succeeded; true before the first.
  [[nodiscard]] bool last_write_ok() const noexcept {
    const OwnGuard own(lock_);
    return lastWriteOk_;
  }

  // Releases the variable now and leaves the object empty.
  void reset() noexcept {
    const OwnGuard own(lock_);
    if (handle_ != 0) ReleaseHushData(std::exchange(handle_, 0));
  }

 private:
  static std::int64_t Create(Kind kind) noexcept {
    const DrawingGuard drawing(Locks::DrawingLock());
    return CreateHushData(static_cast<std::int32_t>(kind));
  }

  // The value, and ok set; or 0 and ok false when the object is empty or the read
  // failed (reported to the detection handler).
  T Read(bool& ok) const noexcept {
    std::int64_t handle = 0;
    std::uint64_t word = 0;
    {
      const OwnGuard own(lock_);
      handle = handle_;
      if (handle == 0) return T{0};
      word = static_cast<std::uint64_t>(GetHushData(handle));
    }
    T value{};
    if (word == 0 || !Bits::To(word - KeyFor(handle), value)) {
      Report(Operation::Read, handle);
      return T{0};
    }
    ok = true;
    return value;
  }

  void Report(Operation operation, std::int64_t handle) const noexcept {
    const DetectionHandler handler = detail::detectionHandler.load(std::memory_order_acquire);
    if (handler != nullptr) handler(Detection{this, handle, operation});
  }

  // Called with no lock held, so that the handler may call this object.
  bool Finish(detail::Result result, Operation operation) noexcept {
    if (result.outcome == detail::Outcome::Detected) Report(operation, result.handle);
    return result.outcome == detail::Outcome::Done;
  }

  // `before` lies in this frame, above the cleared stack: wiped once its value is on
  // its way back to the caller.
  T StepPostfix(bool add) noexcept {
    T before{0};
    const detail::WipeOnExit<T> wipeBefore(before);
    const WriteKind kind = add ? WriteKind::kAdd : WriteKind::kSub;
    Finish(WriteInOwnFrame(this, T{1}, kind, &before), add ? Operation::Add : Operation::Sub);
    return before;
  }

  // Writes an encoded word, once more if the first write fails: a write whose new
  // check word happens to be 0 (once in 2^32) fails but leaves a variable that a second
  // write repairs, where a tampered one fails again.
  static bool Store(std::int64_t handle, std::uint64_t word) noexcept {
    const auto signedWord = static_cast<std::int64_t>(word);
    return SetHushData(handle, signedWord) != 0 || SetHushData(handle, signedWord) != 0;
  }

  // Stores value's bits plus the key. Where that is 0, which would read as a failure,
  // the value goes into a new variable, whose key differs, and the old one is released.
  // pre: both locks held.
  bool Write(T value) noexcept {
    std::uint64_t bits = Bits::Of(value);
    detail::WipeOnExit<std::uint64_t> wipeBits(bits);
    if (bits + KeyFor(handle_) != 0) return Store(handle_, bits + KeyFor(handle_));
    for (int attempt = 0; attempt < 4; ++attempt) {
      const std::int64_t next = CreateHushData(static_cast<std::int32_t>(kind_));
      if (next == 0) return false;
      if (bits + KeyFor(next) != 0 && Store(next, bits + KeyFor(next))) {
        ReleaseHushData(std::exchange(handle_, next));
        return true;
      }
      ReleaseHushData(next);
    }
    return false;
  }

  // The end of a write under the object's lock: its flag kept, its result given.
  detail::Result Written(std::int64_t handle, bool done) noexcept {
    lastWriteOk_ = done;
    return {done ? detail::Outcome::Done : detail::Outcome::Detected, handle};
  }

  // What a write stores: its operand, or the stored value plus or minus it.
  enum class WriteKind : std::uint8_t { kSet, kAdd, kSub };

  // The work of set, add and sub, in a frame of its own that the scrub after it clears:
  // the plain operand, the value read and the result live only there, and so do the
  // locks' frames. The object's lock comes first, the drawing lock second, in every
  // call, so that no two calls wait for each other. An add or subtract reads and
  // verifies first, and writes nothing on a failed read; `before` (if not null) gets
  // the value read.
  static HUSH_HPP_NOINLINE detail::Result WriteWork(Variable* self, T operand, WriteKind kind, T* before) noexcept {
    const OwnGuard own(self->lock_);
    const std::int64_t handle = self->handle_;
    if (handle == 0) {
      self->lastWriteOk_ = false;
      return {detail::Outcome::Refused, 0};
    }
    const DrawingGuard drawing(Locks::DrawingLock());
    if (kind == WriteKind::kSet) return self->Written(handle, self->Write(operand));
    const auto word = static_cast<std::uint64_t>(GetHushData(handle));
    T stored{};
    detail::WipeOnExit<T> wipeStored(stored);
    if (word == 0 || !Bits::To(word - KeyFor(handle), stored)) return self->Written(handle, false);
    if (before != nullptr) *before = stored;
    T result = Bits::Combine(stored, operand, kind == WriteKind::kAdd);
    detail::WipeOnExit<T> wipeResult(result);
    return self->Written(handle, self->Write(result));
  }

  static detail::Result WriteInOwnFrame(Variable* self, T operand, WriteKind kind = WriteKind::kSet,
                                        T* before = nullptr) noexcept {
    return detail::ScrubStackAndReturn(WriteWork(self, operand, kind, before));
  }

  // First, so that it exists before anything else of the object is made.
  mutable ObjectLock lock_;
  std::int64_t handle_ = 0;
  Kind kind_ = kDefaultKind;
  bool lastWriteOk_ = true;
};

using Int64 = Variable<std::int64_t>;
using Double = Variable<double>;
using Float = Variable<float>;

// The same objects without locks, for a caller that already keeps every rule of hush.h
// for the calls it makes through them (one thread, or locks of its own).
namespace unlocked {
using Int64 = Variable<std::int64_t, CallerLocks>;
using Double = Variable<double, CallerLocks>;
using Float = Variable<float, CallerLocks>;
}  // namespace unlocked

}  // namespace hush

#undef HUSH_HPP_NOINLINE

#endif /* HUSH_HPP */
