// The C++ wrapper against the shipped library: ownership of the handle, and each type
// reaching exactly its own view of the value word.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "hush.hpp"

namespace {

static_assert(!std::is_copy_constructible_v<hush::Int64> && !std::is_copy_assignable_v<hush::Int64>,
              "two owners of one handle would release it twice");
static_assert(std::is_nothrow_move_constructible_v<hush::Int64> &&
              std::is_nothrow_move_assignable_v<hush::Int64>);
static_assert(!std::is_convertible_v<std::int64_t, hush::Int64>,
              "a number passed where an object is expected must not create a variable");

// The value word as the integer view of hush.h sees it after T was stored.
template <typename T>
std::int64_t WordOf(T value) {
  if constexpr (std::is_same_v<T, std::int64_t>) {
    return value;
  } else if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<std::int64_t>(value);
  } else {
    // Going through the unsigned type zero-extends. -4.0f has the bits 0xC0800000; a signed 32-bit
    // step would turn the upper half into ones and no longer match the stored word.
    return std::bit_cast<std::uint32_t>(value);  // bytes 4..7 zero
  }
}

template <typename V>
class EveryView : public ::testing::Test {};
using Views = ::testing::Types<hush::Int64, hush::Double, hush::Float>;
// Each TYPED_TEST below runs once per type in Views, with TypeParam as the wrapper and T as its
// plain number type.
TYPED_TEST_SUITE(EveryView, Views);

TYPED_TEST(EveryView, EveryKindCreatesAVariableThatReadsZero) {
  using T = typename TypeParam::value_type;
  for (const hush::Kind kind : {hush::Kind::One, hush::Kind::Two, hush::Kind::Three}) {
    const TypeParam variable(kind);
    ASSERT_TRUE(variable.valid());
    EXPECT_EQ(variable.get(), T{0});
    // Must hold before the dereference below, which is undefined on an empty optional. get() alone
    // cannot tell a stored zero from a failed read.
    ASSERT_TRUE(variable.try_get().has_value());
    EXPECT_EQ(*variable.try_get(), T{0});
  }
  const TypeParam initialised(T{12}, hush::Kind::Three);
  ASSERT_TRUE(initialised.valid());
  EXPECT_EQ(initialised.get(), T{12});
}

TYPED_TEST(EveryView, OperatorsWriteThroughTheLibraryAndReadsAreNotCached) {
  using T = typename TypeParam::value_type;
  // Starts from zero: 50 + 50 - 30 + 1 + 1 - 1 = 71. Float and double hold these small whole
  // numbers exactly, so comparing with == is sound for all three views.
  TypeParam gold;
  gold += T{50};
  EXPECT_FALSE(gold >= T{100});
  gold += T{50};
  EXPECT_TRUE(gold >= T{100});
  gold -= T{30};
  ++gold;
  ++gold;
  --gold;
  EXPECT_EQ(gold.get(), T{71});
  // Reads the raw word past the wrapper. For Double it must be the bits of 71.0,
  // 0x4051C00000000000; a write through the integer view would have left 0x47 instead.
  EXPECT_EQ(GetHushData(gold.handle()), WordOf(T{71})) << "the wrapper wrote another view";

  gold = T{-4};
  EXPECT_EQ(GetHushData(gold.handle()), WordOf(T{-4}));
  EXPECT_TRUE(gold.add(T{10}));
  EXPECT_TRUE(gold.sub(T{1}));
  EXPECT_EQ(GetHushData(gold.handle()), WordOf(T{5}));
  EXPECT_TRUE(gold.set(T{8}));
  EXPECT_EQ(GetHushData(gold.handle()), WordOf(T{8}));

  // Changes the variable behind the wrapper's back. An object that remembered its last write would
  // still answer 8 below.
  ASSERT_EQ(SetHushData(gold.handle(), WordOf(T{-2})), 1);
  EXPECT_EQ(gold.get(), T{-2});
  EXPECT_EQ(static_cast<T>(gold), T{-2});
  EXPECT_EQ(*gold.try_get(), T{-2});
}

TYPED_TEST(EveryView, AFailedCreationLeavesAnEmptyObjectOnWhichEveryCallFails) {
  using T = typename TypeParam::value_type;
  for (const std::int32_t kind : {0, 4, -1}) {
    TypeParam variable(static_cast<hush::Kind>(kind));
    EXPECT_FALSE(variable.valid()) << "kind " << kind;
    EXPECT_EQ(variable.handle(), 0);
    EXPECT_FALSE(variable.try_get().has_value());
    EXPECT_FALSE(variable.set(T{1}));
    EXPECT_FALSE(variable.add(T{1}));
    EXPECT_FALSE(variable.sub(T{1}));
    // The operator's result is not looked at, so the failed write shows only in get() still giving
    // zero.
    variable += T{3};
    EXPECT_EQ(variable.get(), T{0});
  }
  const TypeParam initialised(T{5}, static_cast<hush::Kind>(0));
  EXPECT_FALSE(initialised.valid());
}

TEST(Int64, MoveConstructionHandsOverTheVariableAndEmptiesTheSource) {
  hush::Int64 source(42);
  // Noted before the move, because the source reports handle 0 afterwards.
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
  // These operators and reset() must have no effect on the moved variable. If the source still
  // reached it, target would no longer read 42 below.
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
  // Both numbers are taken before the assignment: afterwards the target reports the source's
  // handle, and its own old one could no longer be probed.
  const std::int64_t sourceHandle = source.handle();
  const std::int64_t targetHandle = target.handle();
  target = std::move(source);
  EXPECT_EQ(target.handle(), sourceHandle);
  EXPECT_EQ(target.get(), 1);
  EXPECT_FALSE(source.valid());  // NOLINT(bugprone-use-after-move)
  // A write is the clearer probe for a released handle: it returns 1 on success and 0 on refusal,
  // whereas a read of 0 could also be a stored zero.
  EXPECT_EQ(SetHushData(targetHandle, 3), 0) << "the target's old variable is still registered";
}

TEST(Int64, MoveAssignmentIntoItselfKeepsTheVariable) {
  hush::Int64 variable(9);
  const std::int64_t handle = variable.handle();
  // The reference makes this a self-move without naming the same variable on both sides, which
  // compilers may warn about.
  hush::Int64& alias = variable;
  variable = std::move(alias);
  EXPECT_EQ(variable.handle(), handle);
  EXPECT_EQ(variable.get(), 9);
  // An equal handle is not enough: an assignment that released its old variable first could keep
  // the number of a dead one. Reading 9 through the library shows it is still registered.
  EXPECT_EQ(GetHushData(handle), 9) << "the variable was released";
}

TEST(Int64, DestructionAndResetReleaseTheVariable) {
  std::int64_t destroyed = 0;
  {
    const hush::Int64 variable(5);
    // Copied out of the scope so that the handle can still be tried once its owner is gone.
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
  // Releases the variable without telling the object, which goes on holding the old handle number.
  // Unlike after reset(), the refusals below must therefore come from the library's lookup rather
  // than from an empty object.
  ReleaseHushDataAll();
  EXPECT_EQ(variable.get(), 0);
  EXPECT_FALSE(variable.add(1));
  EXPECT_FALSE(variable.set(1));
}

}  // namespace
