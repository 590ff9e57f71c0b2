/*
 * hush for C++: move-only owners of protected variables, over the C functions of
 * hush.h and nothing else. Header-only; C++17 or later.
 *
 *   hush::Int64 gold;          // creates a variable (kind 1) holding 0
 *   gold += 50;                // AddHushData
 *   if (gold >= 100) { ... }   // GetHushData
 *
 * hush::Int64, hush::Double and hush::Float are the three views of hush.h. Each object
 * owns one handle: construction creates the variable, destruction releases it, a move
 * hands it over and leaves the source empty. Nothing throws. A failed creation leaves
 * the object empty (valid() is false); every call on an empty object fails the way the
 * C function fails on an unknown handle: reads give 0, set/add/sub give false.
 *
 * A read of a held variable whose memory was changed behind the library's back also
 * gives 0, and nothing can tell that from a stored 0: try_get() reports only what the
 * wrapper knows, that it holds no variable.
 *
 * The threading rules are those of hush.h, per call: construction, assignment of a
 * value, +=, -=, ++, --, set, add and sub draw random numbers (never two at once, on
 * any objects); never two calls on one object at once, reads included; never destroy
 * or move an object while another call on it runs.
 *
 * Hazard: ReleaseHushDataAll releases the variables of live objects too. Their
 * destructors then release the old numbers, which a later creation may have issued to
 * a new variable. Destroy or reset() every object first.
 */
#ifndef HUSH_HPP
#define HUSH_HPP

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "hush.h"

namespace hush {

// The variable's class: kind 1, 2 or 3 of CreateHushData. All kinds behave alike.
enum class Kind : std::int32_t { One = 1, Two = 2, Three = 3 };

inline constexpr Kind kDefaultKind = Kind::One;

namespace detail {

// The C functions of one view.
template <typename T>
struct View;

template <>
struct View<std::int64_t> {
  static std::int64_t Get(std::int64_t h) noexcept { return GetHushData(h); }
  static bool Set(std::int64_t h, std::int64_t v) noexcept { return SetHushData(h, v) != 0; }
  static bool Add(std::int64_t h, std::int64_t x) noexcept { return AddHushData(h, x) != 0; }
  static bool Sub(std::int64_t h, std::int64_t x) noexcept { return SubHushData(h, x) != 0; }
};

template <>
struct View<double> {
  static double Get(std::int64_t h) noexcept { return GetHushDataDouble(h); }
  static bool Set(std::int64_t h, double v) noexcept { return SetHushDataDouble(h, v) != 0; }
  static bool Add(std::int64_t h, double x) noexcept { return AddHushDataDouble(h, x) != 0; }
  static bool Sub(std::int64_t h, double x) noexcept { return SubHushDataDouble(h, x) != 0; }
};

template <>
struct View<float> {
  static float Get(std::int64_t h) noexcept { return GetHushDataFloat(h); }
  static bool Set(std::int64_t h, float v) noexcept { return SetHushDataFloat(h, v) != 0; }
  static bool Add(std::int64_t h, float x) noexcept { return AddHushDataFloat(h, x) != 0; }
  static bool Sub(std::int64_t h, float x) noexcept { return SubHushDataFloat(h, x) != 0; }
};

}  // namespace detail

template <typename T>
class Variable {
  static_assert(std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
                    std::is_same_v<T, float>,
                "hush::Variable holds std::int64_t, double or float");
  using Calls = detail::View<T>;

 public:
  using value_type = T;

  // A new variable holding 0; empty if the library could not make one.
  explicit Variable(Kind kind = kDefaultKind) noexcept
      : handle_(CreateHushData(static_cast<std::int32_t>(kind))) {}

  // A new variable holding initial; empty if it could not be made or written.
  explicit Variable(T initial, Kind kind = kDefaultKind) noexcept : Variable(kind) {
    if (!set(initial)) reset();
  }

  ~Variable() { reset(); }

  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

  Variable(Variable&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}

  // Releases this object's own variable and takes over other's. Moving an object
  // into itself changes nothing.
  Variable& operator=(Variable&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
  }

  // Whether the object holds a variable: false after a failed creation, a move away
  // or reset().
  [[nodiscard]] bool valid() const noexcept { return handle_ != 0; }

  // The handle, for the C functions; 0 when empty. Still owned by this object.
  [[nodiscard]] std::int64_t handle() const noexcept { return handle_; }

  // The value; 0 on failure, as the C read.
  [[nodiscard]] T get() const noexcept { return Calls::Get(handle_); }
  operator T() const noexcept { return get(); }

  // The value, or nothing when the object holds no variable.
  [[nodiscard]] std::optional<T> try_get() const noexcept {
    if (!valid()) return std::nullopt;
    return get();
  }

  // The C write, add and subtract; true on success.
  bool set(T value) noexcept { return Calls::Set(handle_, value); }
  bool add(T x) noexcept { return Calls::Add(handle_, x); }
  bool sub(T x) noexcept { return Calls::Sub(handle_, x); }

  // As set, add and sub, for code that does not look at the flag.
  Variable& operator=(T value) noexcept {
    set(value);
    return *this;
  }
  Variable& operator+=(T x) noexcept {
    add(x);
    return *this;
  }
  Variable& operator-=(T x) noexcept {
    sub(x);
    return *this;
  }
  Variable& operator++() noexcept { return *this += T{1}; }
  Variable& operator--() noexcept { return *this -= T{1}; }

  // Releases the variable now and leaves the object empty.
  void reset() noexcept {
    if (handle_ != 0) ReleaseHushData(std::exchange(handle_, 0));
  }

 private:
  std::int64_t handle_;
};

using Int64 = Variable<std::int64_t>;
using Double = Variable<double>;
using Float = Variable<float>;

}  // namespace hush

#endif /* HUSH_HPP */
