// The C++ wrapper against the shipped library: ownership of the handle, the encoded
// word each type stores, failures told apart from every stored value and reported, the
// arithmetic, and the dead stack after each call.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "detection_log.h"
#include "hush.hpp"
#include "wrapper_layout.h"

namespace {

static_assert(!std::is_copy_constructible_v<hush::Int64> && !std::is_copy_assignable_v<hush::Int64>,
              "two owners of one handle would release it twice");
static_assert(std::is_nothrow_move_constructible_v<hush::Int64> &&
              std::is_nothrow_move_assignable_v<hush::Int64>);
// A value type: constructed from a number (`hush::Int64 gold = 100;`), read only by a
// call that can be seen. A double into an integer or a Float, an int into a Double and a
// bool into a number stop the build with a static_assert each (wrapper_refusals.cpp); an
// integer that does not fit is refused when it is stored (wrapper_operands_test.cpp).
static_assert(std::is_convertible_v<int, hush::Int64> && std::is_convertible_v<std::int64_t, hush::Int64>);
static_assert(std::is_convertible_v<float, hush::Double> && std::is_convertible_v<std::uint64_t, hush::Int64>);
static_assert(!std::is_convertible_v<hush::Int64, std::int64_t>, "a read hidden in a conversion");
static_assert(!std::is_constructible_v<bool, const hush::Int64&>, "`if (gold)` would test the value");
static_assert(std::is_constructible_v<std::int64_t, const hush::Int64&>, "static_cast reads");

// Whether `v op x` compiles for a variable of type V and a number of type X.
template <typename V, typename X, typename = void>
struct CompoundAddCompiles : std::false_type {};
// Chosen when the expression inside decltype is well formed. Otherwise substitution fails silently
// and the primary template's false_type stands, which turns "must not compile" into a value that a
// static_assert can test. The traits below work the same way.
template <typename V, typename X>
struct CompoundAddCompiles<V, X, std::void_t<decltype(std::declval<V&>() += std::declval<X>())>>
    : std::true_type {};
template <typename V, typename X, typename = void>
struct AssignCompiles : std::false_type {};
template <typename V, typename X>
struct AssignCompiles<V, X, std::void_t<decltype(std::declval<V&>() = std::declval<X>())>> : std::true_type {};
template <typename V, typename X, typename = void>
struct SetCompiles : std::false_type {};
template <typename V, typename X>
struct SetCompiles<V, X, std::void_t<decltype(std::declval<V&>().set(std::declval<X>()))>> : std::true_type {};
template <typename V, typename = void>
struct ComparesWithNumbers : std::false_type {};
// Tests a const variable against an int literal. An implicit conversion to a number would be
// enough to make this true, so the trait also guards against a read that the caller cannot see.
template <typename V>
struct ComparesWithNumbers<V, std::void_t<decltype(std::declval<const V&>() >= 100)>> : std::true_type {};

static_assert(CompoundAddCompiles<hush::Int64, int>::value && CompoundAddCompiles<hush::Int64, std::int32_t>::value);
static_assert(CompoundAddCompiles<hush::Double, float>::value);
static_assert(AssignCompiles<hush::Int64, std::uint64_t>::value && SetCompiles<hush::Int64, std::uint64_t>::value);
static_assert(!ComparesWithNumbers<hush::Int64>::value && !ComparesWithNumbers<hush::Double>::value);
static_assert(std::is_same_v<decltype(std::declval<hush::Int64&>()++), std::int64_t>);
static_assert(std::is_same_v<decltype(std::declval<hush::Int64&>() += 1), hush::Int64&>);
static_assert(std::is_empty_v<hush::CallerLocks::ObjectLock>, "the opt-out carries no lock");

// The value word as the integer view of hush.h sees it after T was stored.
template <typename T>
std::int64_t WordOf(T value) {
  // if constexpr discards the branches not taken for T. With a plain if they would all have to
  // compile, and std::bit_cast rejects types of different sizes, such as a double to
  // std::uint32_t.
  if constexpr (std::is_same_v<T, std::int64_t>) {
    return value;
  } else if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<std::int64_t>(value);
  } else {
    // The unsigned type matters: it widens with zeros, where a signed one would copy the sign bit
    // upwards. For -4.0f the bits are 0xC0800000 and the word is 0x00000000C0800000, not
    // 0xFFFFFFFFC0800000.
    return std::bit_cast<std::uint32_t>(value);  // bytes 4..7 zero
  }
}

// The word the integer view shows for a wrapper that stored value: its bits plus the key.
template <typename T>
std::int64_t EncodedWord(std::int64_t handle, T value) {
  // The sum is taken unsigned because it may pass 2^64, where it wraps; overflow of a signed sum
  // would be undefined. With a key of 5, the value -2 is 0xFFFFFFFFFFFFFFFE and its word is 3.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(WordOf(value)) + hush::KeyFor(handle));
}

using hush::test::DetectionLog;

// The fixture holds nothing; it carries the type parameter. Each TYPED_TEST on it runs once for
// each type in Views, so expectations are written with T{n}, using numbers that all three types
// represent exactly.
template <typename V>
class EveryView : public ::testing::Test {};
using Views = ::testing::Types<hush::Int64, hush::Double, hush::Float>;
TYPED_TEST_SUITE(EveryView, Views);

TYPED_TEST(EveryView, EveryKindCreatesAVariableThatReadsZero) {
  using T = typename TypeParam::value_type;
  for (const hush::Kind kind : {hush::Kind::One, hush::Kind::Two, hush::Kind::Three}) {
    const TypeParam variable(kind);
    ASSERT_TRUE(variable.valid());
    EXPECT_EQ(variable.get(), T{0});
    ASSERT_TRUE(variable.try_get().has_value());
    EXPECT_EQ(*variable.try_get(), T{0});
  }
  const TypeParam initialised(T{12}, hush::Kind::Three);
  ASSERT_TRUE(initialised.valid());
  EXPECT_EQ(initialised.get(), T{12});
  // Reads the raw word through the C function, past the wrapper's decoding. A wrapper that encoded
  // and decoded with the same mistake would still pass the get() above, but not this.
  EXPECT_EQ(GetHushData(initialised.handle()), EncodedWord(initialised.handle(), T{12}));
  const TypeParam zero;
  EXPECT_EQ(GetHushData(zero.handle()), EncodedWord(zero.handle(), T{0}))
      << "a new object stores an encoded 0, never the word 0 that a failed read gives";
}

TYPED_TEST(EveryView, OperatorsWriteThroughTheLibraryAndReadsAreNotCached) {
  using T = typename TypeParam::value_type;
  TypeParam gold;
  // The running value is 50, then 100, then 70 after the subtraction, and the three steps +1, +1,
  // -1 leave 71.
  gold += T{50};
  EXPECT_FALSE(gold.get() >= T{100});
  gold += T{50};
  EXPECT_TRUE(gold.get() >= T{100});
  gold -= T{30};
  ++gold;
  ++gold;
  --gold;
  EXPECT_EQ(gold.get(), T{71});
  EXPECT_EQ(GetHushData(gold.handle()), EncodedWord(gold.handle(), T{71}))
      << "the wrapper wrote another word";

  // -4 sets the sign bit, so this covers the encoding of a negative number; adding 10 and
  // subtracting 1 then gives 5.
  gold = T{-4};
  EXPECT_EQ(GetHushData(gold.handle()), EncodedWord(gold.handle(), T{-4}));
  EXPECT_TRUE(gold.add(T{10}));
  EXPECT_TRUE(gold.sub(T{1}));
  EXPECT_EQ(GetHushData(gold.handle()), EncodedWord(gold.handle(), T{5}));
  EXPECT_TRUE(gold.set(T{8}));
  EXPECT_EQ(GetHushData(gold.handle()), EncodedWord(gold.handle(), T{8}));

  // Changes the variable through the C function, which the object cannot notice. An object that
  // kept a copy of its value would still answer 8 here instead of -2.
  ASSERT_EQ(SetHushData(gold.handle(), EncodedWord(gold.handle(), T{-2})), 1);
  EXPECT_EQ(gold.get(), T{-2});
  EXPECT_EQ(static_cast<T>(gold), T{-2});
  EXPECT_EQ(*gold.try_get(), T{-2});
}

TYPED_TEST(EveryView, AFailedCreationLeavesAnEmptyObjectOnWhichEveryCallFails) {
  using T = typename TypeParam::value_type;
  // The values just below and just above the three kinds, and a negative one.
  for (const std::int32_t kind : {0, 4, -1}) {
    TypeParam variable(static_cast<hush::Kind>(kind));
    EXPECT_FALSE(variable.valid()) << "kind " << kind;
    EXPECT_EQ(variable.handle(), 0);
    EXPECT_FALSE(variable.try_get().has_value());
    EXPECT_FALSE(variable.set(T{1}));
    EXPECT_FALSE(variable.add(T{1}));
    EXPECT_FALSE(variable.sub(T{1}));
    // The operator has no result to report failure with. The 0 read afterwards shows that the 3
    // was not kept anywhere in the object.
    variable += T{3};
    EXPECT_EQ(variable.get(), T{0});
  }
  const TypeParam initialised(T{5}, static_cast<hush::Kind>(0));
  EXPECT_FALSE(initialised.valid());
}

TEST(Int64, MoveConstructionHandsOverTheVariableAndEmptiesTheSource) {
  hush::Int64 source(42);
  // Taken before the move, because the source's own handle is 0 afterwards.
  const std::int64_t handle = source.handle();
  ASSERT_NE(handle, 0);
  hush::Int64 target(std::move(source));
  EXPECT_EQ(target.handle(), handle);
  EXPECT_EQ(target.get(), 42);
  EXPECT_FALSE(source.valid());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(source.handle(), 0);
}

TEST(Int64, AMovedFromObjectFailsEveryCallWithoutTouchingTheNewOwner) {
  hush::Int64 source(42);
  hush::Int64 target(std::move(source));
  EXPECT_FALSE(source.try_get().has_value());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(source.get(), 0);
  EXPECT_FALSE(source.set(7));
  EXPECT_FALSE(source.add(7));
  EXPECT_FALSE(source.sub(7));
  // Assigning a number does not give an emptied object a variable: it is a write, and fails as set
  // does. What the source must not do is reach the 42 that target now owns, neither by a write nor
  // by the reset.
  source = 9;
  source += 1;
  ++source;
  source.reset();
  EXPECT_EQ(target.get(), 42);

  source = hush::Int64(5);
  ASSERT_TRUE(source.valid()) << "a moved-from object takes a new variable";
  EXPECT_EQ(source.get(), 5);
}

TEST(Int64, MoveAssignmentReleasesTheTargetsOwnVariable) {
  hush::Int64 source(1);
  hush::Int64 target(2);
  // Both handles are saved first: after the assignment neither object still gives the target's old
  // one, which the last check needs.
  const std::int64_t sourceHandle = source.handle();
  const std::int64_t targetHandle = target.handle();
  target = std::move(source);
  EXPECT_EQ(target.handle(), sourceHandle);
  EXPECT_EQ(target.get(), 1);
  EXPECT_FALSE(source.valid());  // NOLINT(bugprone-use-after-move)
  // The result of a write serves as the probe for a released handle: 1 means the variable was
  // there, 0 that it was not.
  EXPECT_EQ(SetHushData(targetHandle, 3), 0) << "the target's old variable is still registered";
}

TEST(Int64, MoveAssignmentIntoItselfKeepsTheVariable) {
  hush::Int64 variable(9);
  const std::int64_t handle = variable.handle();
  // Moving through a reference keeps the self-assignment from being visible as one, which
  // compilers warn about. An assignment that released its own variable before taking the source's
  // would lose the 9 here.
  hush::Int64& alias = variable;
  variable = std::move(alias);
  EXPECT_EQ(variable.handle(), handle);
  EXPECT_EQ(variable.get(), 9);
  EXPECT_EQ(GetHushData(handle), EncodedWord(handle, std::int64_t{9})) << "the variable was released";
}

TEST(Int64, DestructionAndResetReleaseTheVariable) {
  std::int64_t destroyed = 0;
  {
    // The inner scope ends the object's life while its handle number lives on outside, so that the
    // destructor's effect can be probed.
    const hush::Int64 variable(5);
    destroyed = variable.handle();
    ASSERT_NE(destroyed, 0);
  }
  EXPECT_EQ(SetHushData(destroyed, 1), 0) << "the destructor left the variable registered";

  hush::Int64 variable(6);
  const std::int64_t handle = variable.handle();
  variable.reset();
  EXPECT_FALSE(variable.valid());
  EXPECT_FALSE(variable.try_get().has_value());
  EXPECT_EQ(SetHushData(handle, 1), 0) << "reset left the variable registered";
}

TEST(Int64, AVariableReleasedBehindTheObjectReadsZeroAndRefusesWrites) {
  hush::Int64 variable(42);
  // Releases the variables of the whole library, not just this one. The object is not told and
  // still holds its handle, so the failure shows only when a call uses it.
  ReleaseHushDataAll();
  EXPECT_EQ(variable.get(), 0);
  EXPECT_FALSE(variable.add(1));
  EXPECT_FALSE(variable.set(1));
}


// ---- Failures told apart from every stored value ---------------------------------------

template <typename T>
T FromBits(std::uint64_t bits) {
  // The inverse of WordOf: for each T, WordOf(FromBits<T>(bits)) gives the bits back, as long as a
  // float's upper 32 bits are zero.
  if constexpr (std::is_same_v<T, std::int64_t>) {
    return static_cast<std::int64_t>(bits);
  } else if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<double>(bits);
  } else {
    return std::bit_cast<float>(static_cast<std::uint32_t>(bits));
  }
}

template <typename T>
std::uint64_t BitsOf(T value) {
  // Comparing bits is stricter than comparing values: a NaN never equals itself, and -0.0 equals
  // 0.0 although their bits differ.
  return static_cast<std::uint64_t>(WordOf(value));
}

// Stored values across the bit patterns of each type: zeros of both signs, NaNs with
// payloads (quiet and signalling, both signs), infinities, subnormals, extremes.
template <typename T>
std::vector<std::uint64_t> StoredPatterns() {
  if constexpr (std::is_same_v<T, std::int64_t>) {
    // As signed values: 0, 1, -1, the minimum, the maximum, a word with only its low half set, and
    // one whose bytes nearly all differ.
    return {0, 1, ~0ULL, 1ULL << 63, ~0ULL >> 1, 0xFFFFFFFFULL, 0x123456789ABCDEF0ULL};
  } else if constexpr (std::is_same_v<T, double>) {
    return {0, 1ULL << 63, 0x7FF8DEADBEEF0001ULL, 0x7FF0000000000001ULL, 0xFFF4000000001234ULL,
            0x7FF0000000000000ULL, 0xFFF0000000000000ULL, 1, 0x7FEFFFFFFFFFFFFFULL,
            0x3FF0000000000000ULL};
  } else {
    return {0, 0x80000000ULL, 0x7FC0BEEFULL, 0x7F800001ULL, 0xFFA01234ULL, 0x7F800000ULL,
            0xFF800000ULL, 1, 0x7F7FFFFFULL, 0x3FC00000ULL};
  }
}

TYPED_TEST(EveryView, EveryStoredPatternReadsBackAndIsNeverReportedAsAFailure) {
  using T = typename TypeParam::value_type;
  // Declared before the variables, so it is destroyed after them and is in place for everything
  // they do in this test.
  const DetectionLog detections;
  for (const std::uint64_t bits : StoredPatterns<T>()) {
    TypeParam variable(FromBits<T>(bits));
    ASSERT_TRUE(variable.valid());
    const std::optional<T> read = variable.try_get();
    ASSERT_TRUE(read.has_value()) << std::hex << bits;
    EXPECT_EQ(BitsOf(*read), bits);
    EXPECT_EQ(BitsOf(variable.get()), bits);
    EXPECT_EQ(GetHushData(variable.handle()), EncodedWord(variable.handle(), *read));
    ASSERT_TRUE(variable.set(FromBits<T>(bits)));
    EXPECT_EQ(BitsOf(*variable.try_get()), bits);
  }
  // Reached by arithmetic as well as by a write.
  TypeParam sum(T{7});
  ASSERT_TRUE(sum.sub(T{7}));
  // Exact under round to nearest, the default mode. Under FE_DOWNWARD a floating-point 7 - 7 gives
  // -0, whose sign bit would fail this comparison.
  EXPECT_EQ(BitsOf(*sum.try_get()), 0u) << "7 - 7 is +0";
  EXPECT_EQ(detections.size(), 0u) << "a stored value was reported as a failure";
}

TYPED_TEST(EveryView, AVariableReleasedBehindTheObjectIsReportedOncePerCall) {
  using T = typename TypeParam::value_type;
  for (const std::uint64_t bits : StoredPatterns<T>()) {
    // A new log for each pattern, so the count of five below starts from zero every time.
    const DetectionLog detections;
    TypeParam variable(FromBits<T>(bits));
    const std::int64_t handle = variable.handle();
    ReleaseHushData(handle);

    EXPECT_FALSE(variable.try_get().has_value()) << std::hex << bits;
    EXPECT_EQ(BitsOf(variable.get()), 0u);
    EXPECT_FALSE(variable.add(T{1}));
    EXPECT_FALSE(variable.sub(T{1}));
    EXPECT_FALSE(variable.set(T{1}));
    // In the order of the calls above: try_get and get each report a Read of their own, then add,
    // sub and set. An add that also reported its inner read would make the log longer than this.
    const hush::Operation expected[] = {hush::Operation::Read, hush::Operation::Read, hush::Operation::Add,
                                        hush::Operation::Sub, hush::Operation::Set};
    ASSERT_EQ(detections.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
      EXPECT_EQ(detections[i].variable, &variable);
      EXPECT_EQ(detections[i].handle, handle);
      EXPECT_EQ(detections[i].operation, expected[i]);
    }
  }
}

TYPED_TEST(EveryView, ReleasingEveryVariableBehindTheObjectsIsReportedForEach) {
  using T = typename TypeParam::value_type;
  const DetectionLog detections;
  TypeParam first(T{1});
  TypeParam second(T{0});
  ReleaseHushDataAll();
  EXPECT_FALSE(second.try_get().has_value()) << "a stored 0 and a failure must differ";
  EXPECT_FALSE(first.add(T{2}));
  ASSERT_EQ(detections.size(), 2u);
  EXPECT_EQ(detections[0].variable, &second);
  EXPECT_EQ(detections[1].variable, &first);
  EXPECT_EQ(detections[1].operation, hush::Operation::Add);
  first.reset();
  second.reset();
}

TYPED_TEST(EveryView, EmptyObjectsFailWithoutReporting) {
  using T = typename TypeParam::value_type;
  const DetectionLog detections;
  TypeParam failed(static_cast<hush::Kind>(0));
  TypeParam source(T{3});
  TypeParam target(std::move(source));
  // Two ways to be empty, a failed creation and a move away, must behave alike.
  for (TypeParam* empty : {&failed, &source}) {
    EXPECT_FALSE(empty->try_get().has_value());
    EXPECT_FALSE(empty->set(T{1}));
    EXPECT_FALSE(empty->add(T{1}));
    EXPECT_FALSE(empty->sub(T{1}));
  }
  EXPECT_EQ(detections.size(), 0u) << "an object that holds nothing has nothing to detect";
  EXPECT_EQ(target.get(), T{3});
}

TEST(Float, AWordNoFloatWriteCouldLeaveIsReported) {
  const DetectionLog detections;
  hush::Float speed(1.5f);
  // Decoding takes the key off and leaves 0x000000013FC00000. The low half is 1.5f, the very value
  // stored, so only the set bit 32 gives the word away: a float's encoding has zeros above bit 31.
  const std::uint64_t notAFloat = hush::KeyFor(speed.handle()) + (1ULL << 32) + 0x3FC00000ULL;
  ASSERT_EQ(SetHushData(speed.handle(), static_cast<std::int64_t>(notAFloat)), 1);
  EXPECT_FALSE(speed.try_get().has_value());
  ASSERT_EQ(detections.size(), 1u);
  EXPECT_EQ(detections[0].variable, &speed);
}

TEST(Int64, AWriteThroughTheCViewIsNotTheWrappersEncoding) {
  hush::Int64 gold(41);
  ASSERT_EQ(SetHushData(gold.handle(), 41), 1);
  // The wrapper takes the key off the plain 41 and so reads 41 minus the key, modulo 2^64.
  EXPECT_NE(gold.get(), 41) << "the C view and the wrapper agree only through the key";
}

// The one value whose encoding would be 0 for the object's handle.
template <typename T>
T ValueEncodingToZero(std::int64_t handle) {
  // Negates the key modulo 2^64. With a key of 5 the bits are 0xFFFFFFFFFFFFFFFB, and adding 5
  // wraps to 0. It suits the 64-bit types it is used with here; for a float FromBits would drop
  // the upper half and the sum would not generally be 0.
  return FromBits<T>(0 - hush::KeyFor(handle));
}

TEST(Int64, TheValueThatWouldEncodeToZeroMovesToANewVariable) {
  const DetectionLog detections;
  hush::Int64 gold(5, hush::Kind::Three);
  const std::int64_t before = gold.handle();
  const std::int64_t collision = ValueEncodingToZero<std::int64_t>(before);
  // Stored under this handle, the value would become the word 0, which a failed read also gives.
  // The key depends on the handle, so a new variable gives the same value another word.
  ASSERT_TRUE(gold.set(collision));
  EXPECT_NE(gold.handle(), before);
  EXPECT_EQ(gold.try_get(), collision);
  EXPECT_NE(GetHushData(gold.handle()), 0);
  EXPECT_EQ(SetHushData(before, 1), 0) << "the old variable is still registered";

  // Reached by an add.
  const std::int64_t moved = gold.handle();
  // Computed again for the new handle, since the earlier collision belonged to the old key.
  const std::int64_t next = ValueEncodingToZero<std::int64_t>(moved);
  // One below the collision, so its word is 0xFFFFFFFFFFFFFFFF and an add of 1 brings it to 0. The
  // subtraction is unsigned because next may be the minimum, where a signed one would overflow.
  ASSERT_TRUE(gold.set(static_cast<std::int64_t>(static_cast<std::uint64_t>(next) - 1)));
  // A neighbouring value stays where it is; only the exact collision causes a move.
  ASSERT_EQ(gold.handle(), moved);
  ASSERT_TRUE(gold.add(1));
  EXPECT_NE(gold.handle(), moved);
  EXPECT_EQ(gold.try_get(), next);
  EXPECT_EQ(detections.size(), 0u);
}

TEST(Double, TheValueThatWouldEncodeToZeroMovesToANewVariable) {
  hush::Double health(2.0);
  const std::int64_t before = health.handle();
  const double collision = ValueEncodingToZero<double>(before);
  ASSERT_TRUE(health.set(collision));
  EXPECT_NE(health.handle(), before);
  ASSERT_TRUE(health.try_get().has_value());
  // The collision has whatever bits the key dictates and may be a NaN, so the comparison goes by
  // bits.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(*health.try_get()), std::bit_cast<std::uint64_t>(collision));
}

// ---- Arithmetic -------------------------------------------------------------------------

TEST(Int64, AddAndSubtractWrapModulo2To64) {
  hush::Int64 counter(std::numeric_limits<std::int64_t>::max());
  ASSERT_TRUE(counter.add(1));
  EXPECT_EQ(counter.get(), std::numeric_limits<std::int64_t>::min());
  ASSERT_TRUE(counter.sub(1));
  EXPECT_EQ(counter.get(), std::numeric_limits<std::int64_t>::max());
  counter = 10;
  counter -= 3;
  EXPECT_EQ(counter.get(), 7) << "the stored value is the left operand";
}

TEST(FloatingPoint, AddsRoundAsTheCFunctionsDoInBinary32AndBinary64) {
  // From 2^24 on, floats are 2 apart. 16777217 lies midway between two of them and the tie goes to
  // the even one, 16777216. A sum carried out in double and kept there would show 16777217.
  hush::Float f(16777216.0f);
  ASSERT_TRUE(f.add(1.0f));
  EXPECT_EQ(f.get(), 16777216.0f) << "2^24 + 1 is not a float";
  hush::Double d(16777216.0);
  ASSERT_TRUE(d.add(1.0));
  EXPECT_EQ(d.get(), 16777217.0);
  d = 9007199254740992.0;
  ASSERT_TRUE(d.add(1.0));
  EXPECT_EQ(d.get(), 9007199254740992.0) << "2^53 + 1 is not a double";
}

// The wrapper's sum against the C function's under each rounding mode of the caller.
TEST(FloatingPoint, AddsFollowTheCallersRoundingModeAsTheCFunctionsDo) {
  const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  const int saved = std::fegetround();
  for (const int mode : modes) {
    // volatile keeps the compiler from working out the subtractions ahead of time, when the
    // rounding mode set below would not apply.
    const volatile double tinyDouble = 0x1p-60;
    const volatile float tinyFloat = 0x1p-30f;
    hush::Double d(-1.0);
    hush::Float f(-1.0f);
    // Plain C variables have no owner object, so they are released by hand at the end of each
    // round.
    const std::int64_t cDouble = CreateHushData(1);
    const std::int64_t cFloat = CreateHushData(1);
    ASSERT_EQ(SetHushDataDouble(cDouble, -1.0), 1);
    ASSERT_EQ(SetHushDataFloat(cFloat, -1.0f), 1);
    ASSERT_EQ(std::fesetround(mode), 0);
    // Exactly, -1 - 2^-60 lies just below -1. FE_DOWNWARD gives the next double, -1 - 2^-52, and
    // the other three modes give -1. The float case is alike, with 2^-30 against a step of 2^-23.
    const bool wrapper = d.sub(tinyDouble) && f.sub(tinyFloat);
    const bool c = SubHushDataDouble(cDouble, tinyDouble) == 1 && SubHushDataFloat(cFloat, tinyFloat) == 1;
    // Restored before the assertions: a failed ASSERT returns from the test, and later tests would
    // otherwise run in the changed mode.
    std::fesetround(saved);
    ASSERT_TRUE(wrapper && c);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(d.get()), std::bit_cast<std::uint64_t>(GetHushDataDouble(cDouble)))
        << "mode " << mode;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(f.get()), std::bit_cast<std::uint32_t>(GetHushDataFloat(cFloat)))
        << "mode " << mode;
    ReleaseHushData(cDouble);
    ReleaseHushData(cFloat);
  }
  hush::Double nearest(-1.0);
  ASSERT_TRUE(nearest.sub(0x1p-60));
  EXPECT_EQ(nearest.get(), -1.0);
}

// ---- The API of a value type ------------------------------------------------------------

TYPED_TEST(EveryView, ConstructionFromANumberStoresIt) {
  using T = typename TypeParam::value_type;
  // The form with = needs an implicit constructor; it builds the object in place and so works
  // without a copy.
  const TypeParam copyInitialised = T{100};
  ASSERT_TRUE(copyInitialised.valid());
  EXPECT_EQ(copyInitialised.get(), T{100});
  using Narrower = std::conditional_t<std::is_integral_v<T>, std::int32_t, float>;
  // The narrower type is std::int32_t for Int64 and float for Double. For Float it is float
  // itself, so there only the constructor with a kind is tried.
  const TypeParam widened(Narrower{7}, hush::Kind::Two);
  EXPECT_EQ(widened.get(), T{7}) << "a number that widens into T is accepted";
}

TYPED_TEST(EveryView, PostfixStepsGiveTheValueBeforeAndWriteTheStep) {
  using T = typename TypeParam::value_type;
  const DetectionLog detections;
  TypeParam lives(T{3});
  // Each line checks the value returned, from before the step: 3, then 4, then 3, while the
  // variable goes 4, 3, 2.
  EXPECT_EQ(lives++, T{3});
  EXPECT_EQ(lives.get(), T{4});
  EXPECT_EQ(lives--, T{4});
  EXPECT_EQ(lives--, T{3});
  EXPECT_EQ(lives.get(), T{2});
  EXPECT_TRUE(lives.last_write_ok());

  ReleaseHushData(lives.handle());
  EXPECT_EQ(lives++, T{0}) << "a failed read gives 0 and writes nothing";
  EXPECT_FALSE(lives.last_write_ok());
  // A postfix step both reads and writes, yet its failure is one report, and that is an Add rather
  // than a Read.
  ASSERT_EQ(detections.size(), 1u);
  EXPECT_EQ(detections[0].operation, hush::Operation::Add);
}

TYPED_TEST(EveryView, EveryWriteLeavesItsFlagInLastWriteOk) {
  using T = typename TypeParam::value_type;
  TypeParam gold(T{1});
  EXPECT_TRUE(gold.last_write_ok()) << "true before the first write";
  const std::int64_t handle = gold.handle();
  ReleaseHushData(handle);
  // Each operator in turn fails on the released variable, then succeeds on a new one.
  using Write = void (*)(TypeParam&);
  const Write writes[] = {
      [](TypeParam& v) { v = T{5}; },         [](TypeParam& v) { v += T{5}; },
      [](TypeParam& v) { v -= T{5}; },        [](TypeParam& v) { ++v; },
      [](TypeParam& v) { --v; },              [](TypeParam& v) { v++; },
      [](TypeParam& v) { v.set(T{5}); },      [](TypeParam& v) { v.add(T{5}); },
  };
  for (std::size_t i = 0; i < std::size(writes); ++i) {
    TypeParam released(T{2});
    ReleaseHushData(released.handle());
    writes[i](released);
    EXPECT_FALSE(released.last_write_ok()) << "write " << i << " on a released variable";
    TypeParam held(T{2});
    ReleaseHushData(held.handle());
    held = TypeParam(T{2});
    writes[i](held);
    EXPECT_TRUE(held.last_write_ok()) << "write " << i << " on a held variable";
  }
  TypeParam empty(static_cast<hush::Kind>(0));
  empty += T{1};
  EXPECT_FALSE(empty.last_write_ok()) << "an empty object's write fails";
  gold.reset();
}

// ---- A trainer at fixed offsets -------------------------------------------------------
//
// The object's own memory, written as a trainer that knows the layout writes it
// (tests/support/wrapper_layout.h): the decoy flag, the handle words. Each edit must
// turn every later call into a report and no value, and nothing may be written through
// the edited object: undone, the edit gives back the value stored before it.

struct Vec4 {
  float x, y, z, w;
};
struct Inventory {
  std::uint32_t counts[16];
};
using hush::test::DecoyBytesOf;
using hush::test::DecoyFlagOf;
using hush::test::HandleWordsOf;

// Whether the object's own bytes hold the 8 bytes of value anywhere.
template <typename P>
bool ObjectHolds(const P& object, std::int64_t value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&object);
  for (std::size_t at = 0; at + sizeof(value) <= sizeof(P); ++at) {
    if (std::memcmp(bytes + at, &value, sizeof(value)) == 0) return true;
  }
  return false;
}

// Every call of an Int64 once; each must fail and be reported with no handle (the
// words name no variable under the changed flag).
void ExpectEveryCallReported(hush::Int64& gold, const DetectionLog& detections, const std::string& what) {
  const std::size_t before = detections.size();
  EXPECT_FALSE(gold.try_get().has_value()) << what;
  EXPECT_EQ(gold.get(), 0) << what;
  EXPECT_FALSE(gold.add(1)) << what;
  EXPECT_FALSE(gold.sub(1)) << what;
  EXPECT_FALSE(gold.set(std::int64_t{0x0DDBA11CAFE})) << what;
  gold += 7;
  ASSERT_EQ(detections.size(), before + 6) << what << ": one report per call";
  for (std::size_t i = before; i < detections.size(); ++i) {
    EXPECT_EQ(detections[i].variable, &gold) << what;
    EXPECT_EQ(detections[i].handle, 0) << what << ": the words name no variable";
    EXPECT_NE(detections[i].operation, hush::Operation::Decoy) << what;
  }
}

TEST(DecoyFlag, AFlagChangedBehindTheObjectTurnsEveryCallIntoAReportAndWritesNothing) {
  struct Case {
    bool decoyed;
    unsigned char written;
  };
  // Cleared on a decoyed object, set (to 1 or to any other byte) on a plain one, and a
  // decoyed object's flag turned into another non-zero byte.
  const Case cases[] = {{true, 0}, {false, 1}, {false, 2}, {false, 0xFF}, {true, 2}, {true, 0x80}};
  const std::int64_t stored = 0x5EC0DE5EC0DE;
  for (const Case& c : cases) {
    const std::string what = std::string(c.decoyed ? "decoyed" : "plain") + ", flag written " + std::to_string(c.written);
    const DetectionLog detections;
    hush::Int64 gold = c.decoyed ? hush::Int64(stored, hush::withDecoy) : hush::Int64(stored);
    unsigned char& flag = DecoyFlagOf(gold);
    ASSERT_EQ(flag, c.decoyed ? 1 : 0) << what << ": the layout the trainer uses";
    ASSERT_EQ(ObjectHolds(gold, stored), c.decoyed) << what << ": the decoy, and only with one";
    flag = c.written;
    // A cheat edits the decoy it just unchecked (or the bytes where a decoy would be).
    const std::int64_t cheat = 999999;
    std::memcpy(DecoyBytesOf(gold), &cheat, sizeof cheat);
    ExpectEveryCallReported(gold, detections, what);
    EXPECT_FALSE(ObjectHolds(gold, stored)) << what << ": the plain value was written into the object";
    EXPECT_FALSE(ObjectHolds(gold, std::int64_t{0x0DDBA11CAFE})) << what << ": a set wrote its value into the object";

    flag = c.decoyed ? 1 : 0;
    const std::size_t reported = detections.size();
    EXPECT_EQ(gold.try_get(), std::optional<std::int64_t>(stored)) << what << ": nothing was written";
    if (c.decoyed) {
      ASSERT_EQ(detections.size(), reported + 1) << what << ": the edited decoy is reported once";
      EXPECT_EQ(detections[reported].operation, hush::Operation::Decoy);
      EXPECT_TRUE(ObjectHolds(gold, stored)) << what << ": the decoy is set back";
    } else {
      EXPECT_EQ(detections.size(), reported) << what;
    }
  }
}

// One object's handle words exchanged, zeroed, or one of them made to look empty: the
// values of x,y and z,w must not change places, and no word may silence the others.
template <typename P>
void ExpectEditReportedAndUndone(P& object, void (*edit)(P&), void (*undo)(P&), const char* what) {
  using T = typename P::value_type;
  const DetectionLog detections;
  const std::optional<T> stored = object.try_get();
  ASSERT_TRUE(stored.has_value()) << what;
  edit(object);
  EXPECT_FALSE(object.try_get().has_value()) << what;
  const T zero{};
  const T read = object.get();
  EXPECT_EQ(std::memcmp(&read, &zero, sizeof(T)), 0) << what << ": get() gives nothing of the value";
  EXPECT_FALSE(object.set(T{})) << what;
  ASSERT_EQ(detections.size(), 3u) << what << ": one report per call";
  for (std::size_t i = 0; i < detections.size(); ++i) EXPECT_EQ(detections[i].handle, 0) << what;
  undo(object);
  const std::optional<T> back = object.try_get();
  ASSERT_TRUE(back.has_value()) << what;
  EXPECT_EQ(std::memcmp(&*back, &*stored, sizeof(T)), 0) << what << ": nothing was written through the edit";
  EXPECT_EQ(detections.size(), 3u) << what;
}

template <typename P>
struct WordEdits {
  static inline std::uint64_t saved[P::kVariables] = {};
  static void Save(P& o) { std::memcpy(saved, HandleWordsOf(o), sizeof(saved)); }
  static void Restore(P& o) { std::memcpy(HandleWordsOf(o), saved, sizeof(saved)); }
  template <std::size_t a, std::size_t b>
  static void Swap(P& o) {
    Save(o);
    std::swap(HandleWordsOf(o)[a], HandleWordsOf(o)[b]);
  }
  template <std::size_t i>
  static void Zero(P& o) {
    Save(o);
    HandleWordsOf(o)[i] = 0;
  }
  static void ZeroAll(P& o) {
    Save(o);
    for (std::size_t i = 0; i < P::kVariables; ++i) HandleWordsOf(o)[i] = 0;
  }
  // The word an empty object keeps there: its address plus the index.
  template <std::size_t i>
  static void Empty(P& o) {
    Save(o);
    HandleWordsOf(o)[i] = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&o)) + i;
  }
};

TEST(HandleWords, SwappedZeroedOrEmptiedWordsOfOneObjectAreReportedAndWriteNothing) {
  using V = hush::Protected<Vec4>;
  using I = hush::Protected<Inventory>;
  using L = hush::Int64;
  V position(Vec4{1.5f, -2.25f, 1e6f, 4096.5f});
  Inventory stored{};
  for (std::uint32_t i = 0; i < 16; ++i) stored.counts[i] = 0x01010101u * (i + 1);
  I bag(stored);
  L gold(std::int64_t{123456789});
  ExpectEditReportedAndUndone(position, &WordEdits<V>::Swap<0, 1>, &WordEdits<V>::Restore, "Vec4: words 0 and 1 swapped");
  ExpectEditReportedAndUndone(bag, &WordEdits<I>::Swap<2, 6>, &WordEdits<I>::Restore, "Inventory: words 2 and 6 swapped");
  ExpectEditReportedAndUndone(position, &WordEdits<V>::Zero<0>, &WordEdits<V>::Restore, "Vec4: word 0 zeroed");
  ExpectEditReportedAndUndone(position, &WordEdits<V>::Zero<1>, &WordEdits<V>::Restore, "Vec4: word 1 zeroed");
  ExpectEditReportedAndUndone(bag, &WordEdits<I>::ZeroAll, &WordEdits<I>::Restore, "Inventory: every word zeroed");
  ExpectEditReportedAndUndone(gold, &WordEdits<L>::Zero<0>, &WordEdits<L>::Restore, "Int64: its word zeroed");
  ExpectEditReportedAndUndone(position, &WordEdits<V>::Empty<1>, &WordEdits<V>::Restore, "Vec4: word 1 emptied");
  ExpectEditReportedAndUndone(bag, &WordEdits<I>::Empty<7>, &WordEdits<I>::Restore, "Inventory: word 7 emptied");
}

// A destruction in a function of its own, as a game's code ends an object's life.
__attribute__((noinline)) void DestroyUnlocked(hush::unlocked::Int64* object) { object->~Protected(); }

// What an object left empty keeps as its words: its address plus the index, nothing of
// the binding keys (whose bindings, each a known input and output of the keyed fold,
// are what the next test solves).
TEST(HandleWords, AnEmptiedObjectKeepsNothingOfTheBinding) {
  hush::Protected<Vec4> reset(Vec4{1, 2, 3, 4});
  hush::Protected<Vec4> source(Vec4{5, 6, 7, 8});
  hush::Protected<Vec4> target(std::move(source));
  hush::Protected<Vec4> failed(Vec4{}, static_cast<hush::Kind>(0));
  reset.reset();
  for (auto* empty : {&reset, &source, &failed}) {
    EXPECT_FALSE(empty->valid());
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(HandleWordsOf(*empty)[i], static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(empty)) + i);
    }
  }
  alignas(hush::Protected<Vec4>) unsigned char place[sizeof(hush::Protected<Vec4>)];
  auto* destroyed = new (place) hush::Protected<Vec4>(Vec4{9, 10, 11, 12});
  destroyed->~Protected();
  // The bytes as memory holds them: the compiler is not told they were an object's.
  const unsigned char* bytes = place;
  __asm__ __volatile__("" : "+r"(bytes) : : "memory");
  std::uint64_t left[2];
  std::memcpy(left, bytes + hush::test::Layout<hush::Protected<Vec4>>::kHandleWords, sizeof left);
  EXPECT_EQ(left[0], static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(place)));
  EXPECT_EQ(left[1], static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(place)) + 1);

  // Unlocked, no call follows the last store of the destructor: GCC drops it unless told.
  using Unlocked = hush::unlocked::Int64;
  alignas(Unlocked) unsigned char unlockedPlace[sizeof(Unlocked)];
  auto* gone = new (unlockedPlace) Unlocked(std::int64_t{77});
  DestroyUnlocked(gone);
  const unsigned char* unlockedBytes = unlockedPlace;
  __asm__ __volatile__("" : "+r"(unlockedBytes) : : "memory");
  std::uint64_t word = 0;
  std::memcpy(&word, unlockedBytes + hush::test::Layout<Unlocked>::kHandleWords, sizeof word);
  EXPECT_EQ(word, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(unlockedPlace)));
}

// The limit of a pattern that holds nothing of the keys: a tool that writes it into every
// word makes a held object look like one the game emptied. Nothing is reported and no
// value is read or written; the variable stays registered. The test fails if that is
// ever caught, so the docs and the code agree.
TEST(HandleWords, EveryWordMadeEmptyLooksLikeAnEmptyObjectAndIsNotReported) {
  const DetectionLog detections;
  hush::Protected<Vec4> position(Vec4{1, 2, 3, 4});
  const std::int64_t handles[2] = {position.handle(0), position.handle(1)};
  WordEdits<hush::Protected<Vec4>>::Empty<0>(position);
  HandleWordsOf(position)[1] = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&position)) + 1;
  EXPECT_FALSE(position.valid());
  EXPECT_FALSE(position.try_get().has_value());
  EXPECT_FALSE(position.set(Vec4{5, 6, 7, 8}));
  EXPECT_EQ(detections.size(), 0u) << "an emptied object was reported: the docs' limit no longer holds";
  for (const std::int64_t handle : handles) EXPECT_NE(GetHushData(handle), 0) << "the variables stay, unwritten";
  for (const std::int64_t handle : handles) ReleaseHushData(handle);
}

// Two handles that leaked with their object's words and address: two known bindings,
// at the places a and a + 1. If the binding were the low half of the keyed product
// alone, ((place ^ mask) * factor) mod 2^64, they would give both keys bit by bit from
// the lowest up: bit k of the product depends on bits 0..k of the keys only, and at
// the two places (one even, one odd) it fixes bit k of the mask and of the factor in
// turn. The keys solved so must predict no other object's binding.
struct LowHalfKeys {
  std::uint64_t mask = 0;
  std::uint64_t factor = 0;
  std::uint64_t Bind(std::uint64_t place) const { return (place ^ mask) * factor; }
};
LowHalfKeys SolveLowHalf(const std::uint64_t (&places)[2], const std::uint64_t (&bindings)[2]) {
  LowHalfKeys keys;
  for (int k = 0; k < 64; ++k) {
    const std::uint64_t low = k == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << k) - 1;
    for (int guess = 0; guess < 4; ++guess) {
      LowHalfKeys next = keys;
      next.mask |= static_cast<std::uint64_t>(guess & 1) << k;
      next.factor |= static_cast<std::uint64_t>(guess >> 1) << k;
      if (((next.Bind(places[0]) ^ bindings[0]) & low) == 0 && ((next.Bind(places[1]) ^ bindings[1]) & low) == 0) {
        keys = next;
        break;
      }
    }
  }
  return keys;
}

TEST(HandleWords, TwoLeakedBindingsOfOneObjectGiveNoKeyThatRebindsAnother) {
  const DetectionLog detections;
  hush::Protected<Vec4> leaking(Vec4{1, 2, 3, 4});
  const auto at = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&leaking));
  ASSERT_EQ(at % 2, 0u);
  const std::uint64_t places[2] = {at, at + 1};
  const std::uint64_t bindings[2] = {HandleWordsOf(leaking)[0] ^ static_cast<std::uint64_t>(leaking.handle(0)),
                                     HandleWordsOf(leaking)[1] ^ static_cast<std::uint64_t>(leaking.handle(1))};
  const LowHalfKeys keys = SolveLowHalf(places, bindings);

  hush::Int64 victim(std::int64_t{999999});
  hush::Int64 thief(std::int64_t{5});
  const auto victimAt = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&victim));
  const auto thiefAt = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&thief));
  const std::uint64_t victimHandle = HandleWordsOf(victim)[0] ^ keys.Bind(victimAt);
  EXPECT_NE(victimHandle, static_cast<std::uint64_t>(victim.handle())) << "the two leaks gave the keys";
  const std::uint64_t saved = HandleWordsOf(thief)[0];
  HandleWordsOf(thief)[0] = victimHandle ^ keys.Bind(thiefAt);
  EXPECT_NE(thief.try_get(), std::optional<std::int64_t>(999999)) << "the thief reads the victim's value";
  ASSERT_EQ(detections.size(), 1u) << "the rebound word is reported";
  EXPECT_EQ(detections[0].handle, 0);
  HandleWordsOf(thief)[0] = saved;
  EXPECT_EQ(thief.get(), 5);
  EXPECT_EQ(victim.get(), 999999);
}
}  // namespace
