// The C++ wrapper over variables whose memory is changed behind the library's back, as
// a memory editor changes it: each guarded field of the variable, and the registry's
// expected check word, for every stored pattern of each type. Every change must be
// reported and no stored value ever; add and subtract on a changed variable must write
// nothing. Linked with the internals, so that the test can reach the variable's memory.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "library_doors.h"
#include "api/process_state.h"
#include "detection_log.h"
#include "hush.hpp"
#include "registry/handle_registry.h"
#include "value/protected_value.h"
#include "value/encoding.h"

namespace hush::test {
namespace {

// The guarded state a memory editor may change, one field at a time.
enum class Field { kActiveSlot, kIndexWord, kCounter, kKeyTail, kExpectedWord };
constexpr Field kFields[] = {Field::kActiveSlot, Field::kIndexWord, Field::kCounter, Field::kKeyTail,
                             Field::kExpectedWord};
const char* NameOf(Field field) {
  switch (field) {
    case Field::kActiveSlot: return "the active slot";
    case Field::kIndexWord: return "the index word";
    case Field::kCounter: return "the counter";
    case Field::kKeyTail: return "the key tail";
    case Field::kExpectedWord: return "the registry's expected check word";
  }
  return "";
}

// One bit of a field of the variable behind `handle`, found through the registry.
unsigned char& ByteOf(std::int64_t handle, Field field) {
  registry::HandleRegistry& registry = *api::ActiveRegistry();
  std::uint64_t expected = 0;
  value::ProtectedValue* variable = nullptr;
  EXPECT_TRUE(registry.Lookup(handle, expected, variable));
  switch (field) {
    case Field::kActiveSlot: {
      value::Slot& slot = *variable->slots[value::SlotOf(value::DecodeIndex(*variable))];
      return reinterpret_cast<unsigned char*>(&slot.liveWord)[3];
    }
    case Field::kIndexWord: return reinterpret_cast<unsigned char*>(variable->indexWord)[0];
    case Field::kCounter: return reinterpret_cast<unsigned char*>(&variable->counter)[1];
    case Field::kKeyTail: return reinterpret_cast<unsigned char*>(&variable->keyTail)[2];
    case Field::kExpectedWord:
      return reinterpret_cast<unsigned char*>(&EntriesForTesting(registry).at(handle)->expectedCheckWord)[0];
  }
  return reinterpret_cast<unsigned char*>(variable->indexWord)[0];
}

std::vector<hush::Detection>& Detections() { return DetectionLog::log(); }

template <typename T>
T FromBits(std::uint64_t bits) {
  if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(bits));
  } else {
    return std::bit_cast<T>(bits);
  }
}

template <typename T>
std::uint64_t BitsOf(T value) {
  if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<std::uint32_t>(value);
  } else {
    return std::bit_cast<std::uint64_t>(value);
  }
}

template <typename T>
std::vector<std::uint64_t> Patterns() {
  if constexpr (std::is_same_v<T, std::int64_t>) {
    return {0, 1, ~0ULL, 1ULL << 63, 0x123456789ABCDEF0ULL};
  } else if constexpr (std::is_same_v<T, double>) {
    return {0, 1ULL << 63, 0x7FF8DEADBEEF0001ULL, 0x7FF0000000000001ULL, 0x7FF0000000000000ULL, 1};
  } else {
    return {0, 0x80000000ULL, 0x7FC0BEEFULL, 0x7F800001ULL, 0xFF800000ULL, 1};
  }
}

template <typename V>
class WrapperTampering : public ::testing::Test {
 protected:
  const DetectionLog detections_;
};
using Views = ::testing::Types<hush::Int64, hush::Double, hush::Float>;
TYPED_TEST_SUITE(WrapperTampering, Views);

TYPED_TEST(WrapperTampering, EveryChangedFieldIsReportedAndAddAndSubtractWriteNothing) {
  using T = typename TypeParam::value_type;
  for (const std::uint64_t bits : Patterns<T>()) {
    for (const Field field : kFields) {
      SCOPED_TRACE(std::string(NameOf(field)) + ", stored bits " + std::to_string(bits));
      Detections().clear();
      TypeParam variable(FromBits<T>(bits));
      ASSERT_TRUE(variable.valid());
      const std::int64_t handle = variable.handle();
      unsigned char& byte = ByteOf(handle, field);

      byte ^= 0x10;
      EXPECT_FALSE(variable.try_get().has_value());
      EXPECT_EQ(BitsOf(variable.get()), 0u);
      EXPECT_FALSE(variable.add(T{5}));
      EXPECT_FALSE(variable.sub(T{5}));
      variable += T{1};
      ASSERT_EQ(Detections().size(), 5u) << "one report per failed call";
      for (const hush::Detection& detection : Detections()) {
        EXPECT_EQ(detection.variable, &variable);
        EXPECT_EQ(detection.handle, handle);
      }
      EXPECT_EQ(Detections()[2].operation, hush::Operation::Add);
      EXPECT_EQ(Detections()[3].operation, hush::Operation::Sub);

      // Nothing was written: changing the bit back gives the stored value again.
      byte ^= 0x10;
      const std::optional<T> restored = variable.try_get();
      ASSERT_TRUE(restored.has_value()) << "an add or subtract wrote to the changed variable";
      EXPECT_EQ(BitsOf(*restored), bits);
      EXPECT_EQ(Detections().size(), 5u);
    }
  }
}

// A write does not verify: on a changed variable whose slot index still decodes, it
// stores the new value and the variable reads again. Where the change stopped the index
// from decoding, the write fails and is reported.
TYPED_TEST(WrapperTampering, ASetOverwritesAChangedVariableOrReportsThatItCannot) {
  using T = typename TypeParam::value_type;
  for (const Field field : kFields) {
    SCOPED_TRACE(NameOf(field));
    Detections().clear();
    TypeParam variable(T{3});
    ByteOf(variable.handle(), field) ^= 0x10;
    if (variable.set(T{9})) {
      EXPECT_EQ(variable.try_get(), std::optional<T>(T{9}));
      EXPECT_EQ(Detections().size(), 0u);
    } else {
      ASSERT_EQ(Detections().size(), 1u);
      EXPECT_EQ(Detections()[0].operation, hush::Operation::Set);
      EXPECT_FALSE(variable.try_get().has_value());
    }
  }
}

// A value of eight words: a change to any one word's variable fails the whole read,
// once, and add gives nothing either; changed back, the whole value reads again.
TEST(WrapperTamperingMultiWord, AChangedWordOfAnyVariableFailsTheWholeValueOnce) {
  struct Inventory {
    std::uint32_t counts[16];
  };
  Inventory stored{};
  for (std::uint32_t i = 0; i < 16; ++i) stored.counts[i] = 0x01020304u * (i + 1);
  const DetectionLog detections;
  for (std::size_t word = 0; word < hush::Protected<Inventory>::kVariables; ++word) {
    for (const Field field : kFields) {
      SCOPED_TRACE(std::string(NameOf(field)) + ", word " + std::to_string(word));
      Detections().clear();
      hush::Protected<Inventory> bag(stored);
      ASSERT_TRUE(bag.valid());
      unsigned char& byte = ByteOf(bag.handle(word), field);
      byte ^= 0x10;
      EXPECT_FALSE(bag.try_get().has_value());
      const Inventory nothing = bag.get();
      const Inventory zero{};
      EXPECT_EQ(std::memcmp(&nothing, &zero, sizeof nothing), 0) << "no word of the value is given";
      ASSERT_EQ(Detections().size(), 2u) << "one report per failed read";
      EXPECT_EQ(Detections()[0].operation, hush::Operation::Read);
      byte ^= 0x10;
      const std::optional<Inventory> back = bag.try_get();
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(std::memcmp(&*back, &stored, sizeof stored), 0);
    }
  }
}

// Every byte of one variable's state and its registry entry's expected check word, as
// a snapshot tool keeps them: what a complete rollback of that variable writes back.
class VariableSnapshot {
 public:
  explicit VariableSnapshot(std::int64_t handle) {
    std::uint64_t expected = 0;
    EXPECT_TRUE(api::ActiveRegistry()->Lookup(handle, expected, variable_));
    entry_ = EntriesForTesting(*api::ActiveRegistry()).at(handle);
    std::memcpy(object_, static_cast<const void*>(variable_), sizeof(object_));
    for (std::uint32_t i = 0; i < value::kSlotCount; ++i) {
      slotAt_[i] = variable_->slots[i];
      if (slotAt_[i] != nullptr) slots_[i] = *slotAt_[i];
    }
    indexAt_ = variable_->indexWord;
    index_ = *indexAt_;
    expected_ = entry_->expectedCheckWord;
  }
  // Whether the variable's storage is where it was: a rollback then writes into the
  // variable's own memory.
  bool StorageStayed() const {
    for (std::uint32_t i = 0; i < value::kSlotCount; ++i) {
      if (variable_->slots[i] != slotAt_[i]) return false;
    }
    return variable_->indexWord == indexAt_;
  }
  void RollBack() const {
    std::memcpy(static_cast<void*>(variable_), object_, sizeof(object_));
    for (std::uint32_t i = 0; i < value::kSlotCount; ++i) {
      if (slotAt_[i] != nullptr) *slotAt_[i] = slots_[i];
    }
    *indexAt_ = index_;
    entry_->expectedCheckWord = expected_;
  }

 private:
  value::ProtectedValue* variable_ = nullptr;
  registry::RegistryEntry* entry_ = nullptr;
  unsigned char object_[sizeof(value::ProtectedValue)];
  value::Slot* slotAt_[value::kSlotCount] = {};
  value::Slot slots_[value::kSlotCount] = {};
  std::uint64_t* indexAt_ = nullptr;
  std::uint64_t index_ = 0;
  std::uint64_t expected_ = 0;
};

// The limit of a value of several words: each word is checked on its own, so a complete
// rollback of one word's variable (the limit conceded for any one variable) gives a
// value that mixes an old word with new ones, which was never stored, and nothing is
// reported. The test fails if that is ever caught, so the docs and the code agree.
TEST(WrapperTamperingMultiWord, ACompleteRollbackOfOneWordGivesATornValueThatIsNotReported) {
  struct Wallet {
    std::int64_t gold;
    std::int64_t swords;
  };
  const DetectionLog detections;
  hush::Protected<Wallet> wallet(Wallet{1000, 0});
  ASSERT_TRUE(wallet.valid());
  const VariableSnapshot goldBefore(wallet.handle(0));
  ASSERT_TRUE(wallet.set(Wallet{400, 1}));  // a sword bought for 600 gold
  ASSERT_TRUE(goldBefore.StorageStayed());
  goldBefore.RollBack();
  const std::optional<Wallet> torn = wallet.try_get();
  ASSERT_TRUE(torn.has_value()) << "the rollback was caught: the docs' limit no longer holds";
  EXPECT_EQ(torn->gold, 1000);
  EXPECT_EQ(torn->swords, 1) << "the sword and the gold it cost, a value never stored";
  EXPECT_TRUE(Detections().empty());
}

// Two objects' registry entries exchanged, as a tool that knows the registry's layout
// exchanges them (the library's own limit: the two handles then read each other's
// variables, KnownLimits.SwappingTwoRegistryEntriesSwapsTheValuesTheirHandlesRead). The
// wrapper decodes the other variable's word under its own handle's key: a number made
// of the other's value and both keys. A word that takes any 64 bits (an Int64, a
// Double, the first word of a Vec3) cannot show it, and nothing is reported; a word
// with padding (a Float, the last word of a Vec3) almost always does. The test fails
// if either ever changes, so that the docs and the code agree.
void SwapEntries(std::int64_t first, std::int64_t second) {
  registry::RegistryEntry& a = *EntriesForTesting(*api::ActiveRegistry()).at(first);
  registry::RegistryEntry& b = *EntriesForTesting(*api::ActiveRegistry()).at(second);
  std::swap(a.maskedVariable, b.maskedVariable);
  std::swap(a.expectedCheckWord, b.expectedCheckWord);
}

TEST(WrapperTamperingEntries, SwappedEntriesGiveAnIntegerAWordOfTheOthersUnreported) {
  const DetectionLog detections;
  hush::Int64 gold(std::int64_t{1000});
  hush::Int64 debt(std::int64_t{-5});
  const std::int64_t goldHandle = gold.handle();
  const std::int64_t debtHandle = debt.handle();
  SwapEntries(goldHandle, debtHandle);
  const std::uint64_t debtWord = static_cast<std::uint64_t>(std::int64_t{-5}) + hush::KeyFor(debtHandle);
  if (static_cast<std::uint64_t>(GetHushData(goldHandle)) == debtWord) {
    EXPECT_EQ(static_cast<std::uint64_t>(gold.get()), debtWord - hush::KeyFor(goldHandle))
        << "the other's word under this handle's key";
    EXPECT_TRUE(Detections().empty()) << "the swap was caught: the docs' limit no longer holds";
  } else {
    EXPECT_FALSE(gold.try_get().has_value()) << "the library refused the swap, and the wrapper reports it";
  }
  SwapEntries(goldHandle, debtHandle);
  EXPECT_EQ(gold.get(), 1000);
  EXPECT_EQ(debt.get(), -5);
}

TEST(WrapperTamperingEntries, SwappedEntriesOfAStructsFirstWordsAreUnreportedAndOfAFloatReported) {
  struct Vec3 {
    float x, y, z;
  };
  const DetectionLog detections;
  hush::Protected<Vec3> here(Vec3{1, 2, 3});
  hush::Protected<Vec3> there(Vec3{100, 200, 300});
  SwapEntries(here.handle(0), there.handle(0));
  const std::optional<Vec3> torn = here.try_get();
  ASSERT_TRUE(torn.has_value()) << "the swap was caught: the docs' limit no longer holds";
  EXPECT_EQ(torn->z, 3.0f) << "the second word is the object's own";
  EXPECT_TRUE(torn->x != 1.0f || torn->y != 2.0f) << "the first word decoded under another key";
  EXPECT_TRUE(Detections().empty());
  SwapEntries(here.handle(0), there.handle(0));

  SwapEntries(here.handle(1), there.handle(1));
  EXPECT_FALSE(here.try_get().has_value()) << "the last word's padding shows the other key";
  hush::Float speed(1.5f);
  hush::Float other(2.5f);
  SwapEntries(speed.handle(), other.handle());
  EXPECT_FALSE(speed.try_get().has_value());
  EXPECT_EQ(Detections().size(), 2u);
  SwapEntries(speed.handle(), other.handle());
  SwapEntries(here.handle(1), there.handle(1));
  EXPECT_EQ(speed.get(), 1.5f);
}

}  // namespace
}  // namespace hush::test
