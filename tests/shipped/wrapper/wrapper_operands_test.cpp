// The numbers hush::Protected<T> takes, against the shipped library: an add or subtract
// on an integer T takes an integer of any type and wraps at T's width as the built-in
// compound assignment does; a set or a construction stores an integer of another type
// only where T can hold it, and otherwise refuses it visibly (false, or an empty
// object) without a report; hush::Bool reads in a condition, an Int64 does not. What
// the rules refuse at compile time is in wrapper_refusals.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "detection_log.h"
#include "hush.hpp"

namespace {

template <typename V, typename X, typename = void>
struct AddCompiles : std::false_type {};
template <typename V, typename X>
struct AddCompiles<V, X, std::void_t<decltype(std::declval<V&>() += std::declval<X>())>> : std::true_type {};
template <typename V, typename X, typename = void>
struct SetCompiles : std::false_type {};
template <typename V, typename X>
struct SetCompiles<V, X, std::void_t<decltype(std::declval<V&>().set(std::declval<X>()))>>
    : std::true_type {};

// The lines a game writes first.
static_assert(AddCompiles<hush::UInt32, int>::value && AddCompiles<hush::Int16, int>::value &&
              AddCompiles<hush::UInt8, std::int64_t>::value &&
              AddCompiles<hush::Int64, std::uint64_t>::value &&
              AddCompiles<hush::UInt64, std::uint8_t>::value &&
              AddCompiles<hush::Int32, std::int16_t>::value);
static_assert(std::is_convertible_v<int, hush::UInt8> && SetCompiles<hush::UInt8, int>::value &&
              SetCompiles<hush::Int8, std::uint64_t>::value);
static_assert(AddCompiles<hush::Double, float>::value && std::is_convertible_v<float, hush::Double>);
// `if (alive)` reads a Bool: its conversion is to bool itself, which a condition may use
// although it is explicit. An Int64 converts to std::int64_t alone, and a condition does
// not go on from there to bool.
static_assert(std::is_constructible_v<bool, hush::Bool> && !std::is_convertible_v<hush::Bool, bool>);
static_assert(!std::is_constructible_v<bool, hush::Int64> && !std::is_constructible_v<bool, hush::UInt8>);

std::vector<hush::Detection>& Detections() { return hush::test::DetectionLog::log(); }

// The edges of every integer type: 0, 1, -1 where it exists, min, max and their
// neighbours.
template <typename U>
std::vector<U> EdgesOf() {
  using L = std::numeric_limits<U>;
  std::vector<U> edges = {
      U{0}, U{1}, L::min(), L::max(), static_cast<U>(L::min() + 1), static_cast<U>(L::max() - 1)};
  if constexpr (std::is_signed_v<U>) edges.push_back(U{-1});
  return edges;
}

// U as the standard comparisons take it: char as the signed or unsigned char it is.
template <typename U>
using Comparable =
    std::conditional_t<std::is_same_v<U, char>,
                       std::conditional_t<std::is_signed_v<char>, signed char, unsigned char>, U>;

// Calls f.template operator()<U>() for every integer type a game may pass.
template <typename... U, typename F>
void ForEach(F f) {
  (f.template operator()<U>(), ...);
}
template <typename F>
void ForEveryIntegerType(F f) {
  ForEach<std::int8_t, std::int16_t, std::int32_t, std::int64_t, std::uint8_t, std::uint16_t, std::uint32_t,
          std::uint64_t, char>(f);
}

// The values of U at the edges of U and of T: each edge of T that U holds, and one
// beyond it on either side where U holds that.
template <typename T, typename U>
std::vector<U> EdgesFor() {
  using C = Comparable<U>;
  std::vector<U> values = EdgesOf<U>();
  for (const T edge : {std::numeric_limits<T>::min(), std::numeric_limits<T>::max()}) {
    for (const int step : {-1, 0, 1}) {
      // edge + step, where it is a value of U (compared as numbers, not as bits).
      if (step < 0 && std::cmp_equal(edge, std::numeric_limits<C>::min())) continue;
      if (step > 0 && std::cmp_equal(edge, std::numeric_limits<C>::max())) continue;
      if (!std::in_range<C>(edge)) continue;
      const C at = static_cast<C>(edge);
      values.push_back(static_cast<U>(step < 0   ? static_cast<C>(at - 1)
                                      : step > 0 ? static_cast<C>(at + 1)
                                                 : at));
    }
  }
  return values;
}

// What the language's own compound assignment of T gives: the reference, built-in.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wsign-compare"
// Integers are worked in the promoted type's unsigned twin and converted back: that is
// what the built-in gives wherever it is defined, and the wrap it gives in practice
// where the promoted type overflows (0 - INT_MIN), which the sanitizer build rejects.
template <typename T, typename U>
T BuiltInAdd(T stored, U x) {
  using Promoted = decltype(stored + x);
  if constexpr (std::is_integral_v<Promoted>) {
    using Twin = std::make_unsigned_t<Promoted>;
    return static_cast<T>(static_cast<Promoted>(static_cast<Twin>(static_cast<Promoted>(stored)) +
                                                static_cast<Twin>(static_cast<Promoted>(x))));
  } else {
    stored += x;
    return stored;
  }
}
template <typename T, typename U>
T BuiltInSub(T stored, U x) {
  using Promoted = decltype(stored - x);
  if constexpr (std::is_integral_v<Promoted>) {
    using Twin = std::make_unsigned_t<Promoted>;
    return static_cast<T>(static_cast<Promoted>(static_cast<Twin>(static_cast<Promoted>(stored)) -
                                                static_cast<Twin>(static_cast<Promoted>(x))));
  } else {
    stored -= x;
    return stored;
  }
}
#pragma GCC diagnostic pop

template <typename T>
std::string Describe(T value) {
  if constexpr (std::is_signed_v<T>) {
    return std::to_string(static_cast<long long>(value));
  } else {
    return std::to_string(static_cast<unsigned long long>(value));
  }
}

template <typename P>
class WrapperOperands : public ::testing::Test {
 protected:
  using T = typename P::value_type;
  const hush::test::DetectionLog detections_;

  // Every call that takes x, from every stored edge of T, against the built-in result.
  template <typename U>
  void ExpectArithmeticAsBuiltIn() {
    for (const T stored : EdgesOf<T>()) {
      for (const U x : EdgesFor<T, U>()) {
        SCOPED_TRACE(Describe(stored) + " and " + Describe(x));
        P value(stored);
        ASSERT_TRUE(value.valid());
        ASSERT_TRUE(value.add(x));
        EXPECT_EQ(value.get(), BuiltInAdd(stored, x)) << "add";
        ASSERT_TRUE(value.sub(x));
        EXPECT_EQ(value.get(), stored) << "sub";
        value += x;
        EXPECT_EQ(value.get(), BuiltInAdd(stored, x)) << "+=";
        ASSERT_TRUE(value.set(stored));
        value -= x;
        EXPECT_EQ(value.get(), BuiltInSub(stored, x)) << "-=";
        EXPECT_TRUE(value.last_write_ok());
      }
    }
  }

  // A set, an assignment and a construction of every edge value x of U: stored as it is
  // where T holds it, refused where it does not, the value before kept.
  template <typename U>
  void ExpectSetsStoreOrRefuse() {
    constexpr T kBefore = std::numeric_limits<T>::max() / 3;
    for (const U x : EdgesFor<T, U>()) {
      SCOPED_TRACE(Describe(x));
      const auto number = static_cast<Comparable<U>>(x);
      const bool fits = std::in_range<T>(number);
      P value(kBefore);
      ASSERT_TRUE(value.valid());
      EXPECT_EQ(value.set(x), fits) << "set";
      EXPECT_EQ(value.last_write_ok(), fits);
      EXPECT_TRUE(fits ? std::cmp_equal(value.get(), number) : value.get() == kBefore) << "set";
      ASSERT_TRUE(value.set(kBefore));
      value = x;
      EXPECT_EQ(value.last_write_ok(), fits) << "=";
      EXPECT_TRUE(fits ? std::cmp_equal(value.get(), number) : value.get() == kBefore) << "=";

      P decoyed(kBefore, hush::withDecoy);
      EXPECT_EQ(decoyed.set(x), fits) << "set, decoyed";
      EXPECT_TRUE(fits ? std::cmp_equal(decoyed.get(), number) : decoyed.get() == kBefore) << "set, decoyed";

      const P made(x);
      EXPECT_EQ(made.valid(), fits) << "construction";
      if (fits) {
        EXPECT_TRUE(std::cmp_equal(made.get(), number)) << "construction";
      }
      const P madeOfKind(x, hush::Kind::Three);
      EXPECT_EQ(madeOfKind.valid(), fits) << "construction with a kind";
      const P madeDecoyed(x, hush::withDecoy);
      EXPECT_EQ(madeDecoyed.valid(), fits) << "construction with a decoy";
    }
    EXPECT_TRUE(Detections().empty()) << "a refused value is no tampering";
  }
};

using Integers = ::testing::Types<hush::Int8, hush::Int16, hush::Int32, hush::Int64, hush::UInt8,
                                  hush::UInt16, hush::UInt32, hush::UInt64>;
TYPED_TEST_SUITE(WrapperOperands, Integers);

TYPED_TEST(WrapperOperands, AddAndSubtractTakeEveryIntegerTypeAndWrapAsTheBuiltInDoes) {
  ForEveryIntegerType([this]<typename U>() { this->template ExpectArithmeticAsBuiltIn<U>(); });
  EXPECT_TRUE(Detections().empty());
}

TYPED_TEST(WrapperOperands, SetsAndConstructionsStoreAnIntegerThatFitsAndRefuseOneThatDoesNot) {
  ForEveryIntegerType([this]<typename U>() { this->template ExpectSetsStoreOrRefuse<U>(); });
}

class WrapperOperandsOfAGame : public ::testing::Test {
 protected:
  const hush::test::DetectionLog detections_;
};

// The lines of the issue as a game writes them, with the numbers they give.
TEST_F(WrapperOperandsOfAGame, CountersTakeTheLiteralsAGameWrites) {
  hush::UInt32 coins;
  coins += 1;
  EXPECT_EQ(coins.get(), 1u);
  coins -= 2;
  EXPECT_EQ(coins.get(), 0xFFFFFFFFu) << "wraps as a std::uint32_t does";
  hush::Int16 ammo;
  ammo -= 1;
  EXPECT_EQ(ammo.get(), -1);
  ammo = -32768;
  ammo -= 1;
  EXPECT_EQ(ammo.get(), 32767);
  hush::UInt8 level = 3;
  EXPECT_EQ(level.get(), 3);
  level += 300;  // 303 modulo 256
  EXPECT_EQ(level.get(), 47);
  hush::Int64 score = 0;
  score += std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(score.get(), -1);
  EXPECT_TRUE(Detections().empty());
}

TEST_F(WrapperOperandsOfAGame, AValueFromASaveThatDoesNotFitIsRefusedAndTheOldOneKept) {
  hush::UInt8 level = 3;
  const int levelFromSave = 300;
  EXPECT_FALSE(level.set(levelFromSave));
  EXPECT_EQ(level.get(), 3) << "300 is no std::uint8_t: not 44";
  EXPECT_FALSE(level.set(-1));
  EXPECT_EQ(level.get(), 3) << "-1 is no std::uint8_t: not 255";
  EXPECT_TRUE(level.set(255));
  EXPECT_EQ(level.get(), 255);
  const hush::UInt8 tooHigh = 256;
  EXPECT_FALSE(tooHigh.valid());
  EXPECT_EQ(tooHigh.get(), 0);
  const hush::UInt64 negative = -1;
  EXPECT_FALSE(negative.valid());
  const hush::Int64 beyond = std::uint64_t{1} << 63;
  EXPECT_FALSE(beyond.valid());
  const hush::Int8 lowest = -128;
  EXPECT_EQ(lowest.get(), -128);
  EXPECT_TRUE(Detections().empty());
}

TEST_F(WrapperOperandsOfAGame, ABoolInAConditionIsARead) {
  hush::Bool alive = true;
  bool taken = false;
  if (alive) taken = true;
  EXPECT_TRUE(taken);
  alive = false;
  EXPECT_FALSE(static_cast<bool>(alive));
  alive = true;
  ReleaseHushData(alive.handle());  // behind the object's back
  taken = false;
  if (alive) taken = true;
  EXPECT_FALSE(taken) << "a failed read is false in a condition";
  ASSERT_EQ(Detections().size(), 1u) << "and is reported";
  EXPECT_EQ(Detections()[0].operation, hush::Operation::Read);
  EXPECT_EQ(Detections()[0].variable, &alive);
}

}  // namespace
