// Forgeries by a tool that knows the layout and every formula of the check word and can
// read and write a variable's memory and the registry's entries, but not the library's
// own data (its load keys): through the exported functions and the C++ wrapper.
//
// The forgeries are built from the formula in which each guarded field was XORed with a
// key of the variable's own before its product: there a field and its key changed
// together cancel, so the tool copies another variable's state, or writes a value of
// its choosing, and re-chooses the keys that give the old inputs. Each test makes that
// forgery beside its nearest variant and requires a read of 0 (or a report).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "library_doors.h"
#include "api/process_state.h"
#include "detection_log.h"
#include "hush.h"
#include "hush.hpp"
#include "registry/handle_registry.h"
#include "value/encoding.h"
#include "value/protected_value.h"

namespace hush::value {
namespace {

registry::RegistryEntry& EntryOf(std::int64_t handle) {
  return *EntriesForTesting(*api::ActiveRegistry()).at(handle);
}

ProtectedValue& VariableOf(std::int64_t handle) {
  return *registry::UnmaskVariable(EntryOf(handle).maskedVariable);
}

// The word at byte `at` of the variable's object, read and written as an editor does.
std::uint64_t WordAt(const ProtectedValue& v, std::size_t at) {
  std::uint64_t word = 0;
  std::memcpy(&word, reinterpret_cast<const unsigned char*>(&v) + at, sizeof(word));
  return word;
}
void SetWordAt(ProtectedValue& v, std::size_t at, std::uint64_t word) {
  std::memcpy(reinterpret_cast<unsigned char*>(&v) + at, &word, sizeof(word));
}

// Where the variable's own four check keys lie: after the check state's class pointer.
std::size_t CheckKeyAt(const ProtectedValue& v, int i) {
  return static_cast<std::size_t>(reinterpret_cast<const char*>(&v.checkState) - reinterpret_cast<const char*>(&v)) +
         sizeof(void*) + 8 * static_cast<std::size_t>(i);
}

// The four guarded inputs of a variable's current state, in the order of its keys: the
// index word, the active live word, counter with entry and slot, the class word.
struct GuardedInputs {
  std::uint64_t word[4];
  explicit GuardedInputs(const ProtectedValue& v) {
    const std::int32_t index = DecodeIndex(v);
    const std::uint32_t slot = SlotOf(index);
    word[0] = *v.indexWord;
    word[1] = v.slots[slot]->liveWord;
    word[2] = static_cast<std::uint64_t>(static_cast<std::uint32_t>(v.counter)) |
              static_cast<std::uint64_t>(KeyEntry(index) & 0xffffu) << 32 | static_cast<std::uint64_t>(slot) << 48;
    word[3] = v.ClassWord();
  }
};

// Everything a variable owns but its block references: laid over another variable, it
// goes into that one's own blocks.
struct StateOf {
  unsigned char object[sizeof(ProtectedValue)];
  Slot slots[kSlotCount];
  std::uint64_t indexWord;
  explicit StateOf(const ProtectedValue& v) : slots{*v.slots[0], *v.slots[1], *v.slots[2]}, indexWord(*v.indexWord) {
    std::memcpy(object, static_cast<const void*>(&v), sizeof(object));
  }
  void CopyOnto(ProtectedValue& target) const {
    Slot* const references[kSlotCount] = {target.slots[0], target.slots[1], target.slots[2]};
    std::uint64_t* const index = target.indexWord;
    std::memcpy(static_cast<void*>(&target), object, sizeof(object));
    for (std::uint32_t s = 0; s < kSlotCount; ++s) {
      target.slots[s] = references[s];
      *target.slots[s] = slots[s];
    }
    target.indexWord = index;
    *target.indexWord = indexWord;
  }
};

// The copy forgery: `from`'s whole state laid over `onto`, into its own blocks, and, if
// `reChosen`, onto's keys re-chosen so that every field XORed with its key gives what
// onto's own state gave: key' = onto's key ^ onto's field ^ from's field.
void CopyState(const ProtectedValue& from, ProtectedValue& onto, bool reChosen) {
  const GuardedInputs ownInputs(onto);
  std::uint64_t ownKeys[4];
  for (int i = 0; i < 4; ++i) ownKeys[i] = WordAt(onto, CheckKeyAt(onto, i));
  const GuardedInputs copiedInputs(from);
  StateOf(from).CopyOnto(onto);
  if (!reChosen) return;
  for (int i = 0; i < 4; ++i) {
    SetWordAt(onto, CheckKeyAt(onto, i), ownKeys[i] ^ ownInputs.word[i] ^ copiedInputs.word[i]);
  }
}

// The in-place forgery: the active live word XORed with the difference of the stored
// word it holds and the one wanted (byte-reversed, as the scrambling lays them; the pad
// cancels), and, if `reChosen`, the live word's key re-chosen to give its old input.
void WriteInPlace(ProtectedValue& v, std::uint64_t storedNow, std::uint64_t wanted, bool reChosen) {
  Slot& active = *v.slots[SlotOf(DecodeIndex(v))];
  const std::uint64_t live = active.liveWord;
  const std::uint64_t forged = live ^ __builtin_bswap64(storedNow ^ wanted);
  active.liveWord = forged;
  if (reChosen) SetWordAt(v, CheckKeyAt(v, 1), WordAt(v, CheckKeyAt(v, 1)) ^ live ^ forged);
}

class Forgery : public ::testing::Test {
 protected:
  void TearDown() override { ReleaseHushDataAll(); }
  std::int64_t NewHolding(std::int64_t value) {
    const std::int64_t handle = CreateHushData(1);
    EXPECT_NE(handle, 0);
    EXPECT_EQ(SetHushData(handle, value), 1);
    return handle;
  }
};

// A's whole state copied onto B with B's keys re-chosen; beside it the verbatim copy,
// A's keys kept. Neither reads A's value.
TEST_F(Forgery, ACopyWithReChosenCheckKeysReadsZero) {
  for (const bool reChosen : {false, true}) {
    const std::int64_t a = NewHolding(999999);
    const std::int64_t b = NewHolding(5);
    ProtectedValue& onto = VariableOf(b);
    const StateOf own(onto);
    CopyState(VariableOf(a), onto, reChosen);
    EXPECT_EQ(GetHushData(b), 0) << (reChosen ? "keys re-chosen" : "verbatim copy");
    EXPECT_EQ(AddHushData(b, 1), 1) << "a write repairs it";
    EXPECT_EQ(GetHushData(b), 1) << "and the add started from 0";
    EXPECT_EQ(GetHushData(a), 999999) << "the copied variable is untouched";
    // Its own object back (the copy carried A's seal), so that the release frees it.
    own.CopyOnto(onto);
  }
}

// A chosen value written in place over the shown one, the live word's key re-chosen;
// beside it the same write with the key left alone.
TEST_F(Forgery, AChosenValueWithReChosenCheckKeyReadsZero) {
  constexpr std::uint64_t kShown = 5;
  constexpr std::uint64_t kChosen = 123456789;
  for (const bool reChosen : {false, true}) {
    const std::int64_t b = NewHolding(kShown);
    WriteInPlace(VariableOf(b), kShown, kChosen, reChosen);
    EXPECT_EQ(GetHushData(b), 0) << (reChosen ? "key re-chosen" : "the live word alone");
  }
}

// A tool that knows this formula, and not the load's keys, tries the changes of a key
// that might follow a change of its field through the product: the field's difference
// XORed in, added, subtracted, and the same with the top bits of field and key flipped
// together. Over many variables and values none verifies: each would, by chance, about
// once in 2^32.
TEST_F(Forgery, NoChangeOfTheKeyThatFollowsTheFieldsChangeKeepsTheWord) {
  struct Rule {
    const char* name;
    std::uint64_t (*key)(std::uint64_t key, std::uint64_t live, std::uint64_t forged);
    bool topBits;  // the live word's and the key's top bits flipped as well
  };
  constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
  const Rule kRules[] = {
      {"XORed", [](std::uint64_t k, std::uint64_t l, std::uint64_t f) { return k ^ l ^ f; }, false},
      {"added", [](std::uint64_t k, std::uint64_t l, std::uint64_t f) { return k + (l - f); }, false},
      {"subtracted", [](std::uint64_t k, std::uint64_t l, std::uint64_t f) { return k - (l - f); }, false},
      {"XORed, top bits flipped", [](std::uint64_t k, std::uint64_t l, std::uint64_t f) { return k ^ l ^ f ^ kTop; }, true},
  };
  constexpr int kVariables = 64;
  for (const Rule& rule : kRules) {
    int verified = 0;
    for (int i = 0; i < kVariables; ++i) {
      const std::uint64_t shown = 1000 + static_cast<std::uint64_t>(i);
      const std::uint64_t chosen = shown * 0x9e3779b97f4a7c15ULL;
      const std::int64_t b = NewHolding(static_cast<std::int64_t>(shown));
      ProtectedValue& v = VariableOf(b);
      Slot& active = *v.slots[SlotOf(DecodeIndex(v))];
      const std::uint64_t live = active.liveWord;
      std::uint64_t forged = live ^ __builtin_bswap64(shown ^ chosen);
      if (rule.topBits) forged ^= kTop;
      active.liveWord = forged;
      SetWordAt(v, CheckKeyAt(v, 1), rule.key(WordAt(v, CheckKeyAt(v, 1)), live, forged));
      verified += GetHushData(b) != 0;
      ReleaseHushData(b);
    }
    EXPECT_EQ(verified, 0) << "the key's difference " << rule.name;
  }
}

// The copy of A onto B, and B's expected word in the registry compensated for the move
// by what a move changes if the address enters without a key of the load's (or with
// one the tool knows: {0, 1}, or a mask XORed in): the XOR of the two addresses, folded
// as the word is. Beside it the copy with A's own expected word.
TEST_F(Forgery, ACopyWithTheRegistrysWordCompensatedForTheMoveReadsZero) {
  for (const bool compensated : {false, true}) {
    const std::int64_t a = NewHolding(999999);
    const std::int64_t b = NewHolding(5);
    ProtectedValue& from = VariableOf(a);
    ProtectedValue& onto = VariableOf(b);
    const StateOf own(onto);
    StateOf(from).CopyOnto(onto);
    const std::uint64_t moved = reinterpret_cast<std::uintptr_t>(&from) ^ reinterpret_cast<std::uintptr_t>(&onto);
    const std::uint32_t change = compensated ? static_cast<std::uint32_t>(moved) ^ static_cast<std::uint32_t>(moved >> 32) : 0;
    EntryOf(b).expectedCheckWord = EntryOf(a).expectedCheckWord ^ change;
    EXPECT_EQ(GetHushData(b), 0) << (compensated ? "compensated for the move" : "A's own word");
    own.CopyOnto(onto);
  }
}

// The same two forgeries through hush::Int64: the in-place one adds the chosen value's
// difference to the stored word (the wrapper's key is added, so it cancels), the copy
// takes another object's variable. Each is reported, and no read gives the forged value.
TEST_F(Forgery, TheWrapperReportsEachForgeryWithReChosenKeys) {
  const test::DetectionLog detections;
  hush::Int64 shown(777);
  hush::Int64 copied(999999);
  ASSERT_TRUE(shown.valid() && copied.valid());
  // The wrapper's handle of each object is the registry's only entry with its value.
  std::vector<std::int64_t> handles;
  for (const auto& [handle, entry] : EntriesForTesting(*api::ActiveRegistry())) handles.push_back(handle);
  ASSERT_EQ(handles.size(), 2u);
  auto handleOf = [&](std::int64_t plain) {
    for (const std::int64_t h : handles) {
      if (hush::detail::Decode(h, static_cast<std::uint64_t>(GetHushData(h))) == static_cast<std::uint64_t>(plain)) return h;
    }
    return std::int64_t{0};
  };
  const std::int64_t shownHandle = handleOf(777);
  const std::int64_t copiedHandle = handleOf(999999);
  ASSERT_NE(shownHandle, 0);
  ASSERT_NE(copiedHandle, 0);

  // In place: 777 becomes 123456789.
  const std::uint64_t stored = static_cast<std::uint64_t>(GetHushData(shownHandle));
  WriteInPlace(VariableOf(shownHandle), stored, stored - 777 + 123456789, true);
  const std::size_t before = detections.log().size();
  EXPECT_FALSE(shown.try_get().has_value());
  EXPECT_EQ(detections.log().size(), before + 1) << "the forged value is reported";

  // A copy: the other object's variable laid over this one's, keys re-chosen.
  hush::Int64 target(42);
  ASSERT_TRUE(target.valid());
  std::int64_t targetHandle = 0;
  for (const auto& [handle, entry] : EntriesForTesting(*api::ActiveRegistry())) {
    if (handle != shownHandle && handle != copiedHandle) targetHandle = handle;
  }
  ASSERT_NE(targetHandle, 0);
  const StateOf own(VariableOf(targetHandle));
  CopyState(VariableOf(copiedHandle), VariableOf(targetHandle), true);
  const std::size_t beforeCopy = detections.log().size();
  EXPECT_FALSE(target.try_get().has_value());
  EXPECT_EQ(detections.log().size(), beforeCopy + 1) << "the copy is reported";
  EXPECT_EQ(copied.get(), 999999);
  own.CopyOnto(VariableOf(targetHandle));
}

}  // namespace
}  // namespace hush::value
