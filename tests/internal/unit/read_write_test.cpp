#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

#include "library_doors.h"
#include "api/process_state.h"
#include "bit_patterns.h"
#include "hush.h"
#include "registry/handle_registry.h"
#include "test_variable.h"
#include "value/encoding.h"

namespace hush::value {
namespace {

using test::TestVariable;


struct Snapshot {
  std::int32_t counter;
  std::uint64_t indexWord;
  Slot slots[3];
  explicit Snapshot(const ProtectedValue& v) : counter(v.counter), indexWord(*v.indexWord) {
    for (int s = 0; s < 3; ++s) slots[s] = *v.slots[s];
  }
  bool operator==(const Snapshot& o) const {
    if (counter != o.counter || indexWord != o.indexWord) return false;
    for (int s = 0; s < 3; ++s) {
      if (slots[s].liveWord != o.slots[s].liveWord || slots[s].fillerWord != o.slots[s].fillerWord) return false;
    }
    return true;
  }
};

class ReadWrite : public ::testing::TestWithParam<std::int32_t> {
 protected:
  void SetUp() override { ASSERT_TRUE(variable.valid()); }
  TestVariable variable{GetParam()};
};

TEST_P(ReadWrite, NewVariableReadsZero) {
  std::uint64_t word = 0xdead;
  ASSERT_TRUE(variable.Read(word));
  EXPECT_EQ(word, 0u);
}

TEST_P(ReadWrite, EveryBitPatternComesBackAndMovesToAnotherSlot) {
  std::mt19937_64 random(static_cast<std::uint64_t>(GetParam()));
  for (int round = 0; round < 300; ++round) {
    const std::uint64_t value = round < static_cast<int>(std::size(test::kIntegerPatterns))
                                    ? test::kIntegerPatterns[round]
                                    : random();
    const std::uint32_t slotBefore = SlotOf(variable.ActiveIndex());
    const std::int32_t counterBefore = variable->counter;
    ASSERT_TRUE(variable.Write(value));
    const std::uint32_t slotAfter = SlotOf(variable.ActiveIndex());
    EXPECT_NE(slotAfter, slotBefore);
    EXPECT_EQ(variable->counter, counterBefore + 1);
    for (std::uint32_t s = 0; s < 3; ++s) {
      if (s == slotAfter) continue;
      EXPECT_EQ(variable->slots[s]->liveWord, variable->slots[s]->fillerWord) << "inactive slot " << s;
    }
    std::uint64_t read = 0;
    ASSERT_TRUE(variable.Read(read));
    ASSERT_EQ(read, value);
  }
}

TEST_P(ReadWrite, ReadsChangeNothing) {
  ASSERT_TRUE(variable.Write(42));
  const Snapshot before(*variable);
  std::uint64_t word = 0;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(variable.Read(word));
  EXPECT_TRUE(Snapshot(*variable) == before);
}

TEST_P(ReadWrite, RejectedArgumentsTouchNothing) {
  ASSERT_TRUE(variable.Write(77));
  const Snapshot before(*variable);
  const std::uint64_t value = 5;
  EXPECT_EQ(WriteValue(*variable, 0, &value, 8), 0u) << "stored word 0";
  EXPECT_EQ(WriteValue(*variable, variable.expected(), nullptr, 8), 0u) << "no source";
  for (const std::int32_t length : {7, 0, -1, INT32_MIN}) {
    EXPECT_EQ(WriteValue(*variable, variable.expected(), &value, length), 0u) << "length " << length;
  }
  EXPECT_TRUE(Snapshot(*variable) == before);

  std::uint64_t destination = 0x1111;
  EXPECT_FALSE(ReadValue(*variable, 0, &destination, 8));
  EXPECT_FALSE(ReadValue(*variable, variable.expected(), nullptr, 8));
  EXPECT_FALSE(ReadValue(*variable, variable.expected(), &destination, 7));
  EXPECT_FALSE(ReadValue(*variable, variable.expected(), &destination, -8));
  EXPECT_FALSE(ReadValue(*variable, variable.expected() | (1ULL << 32), &destination, 8))
      << "the comparison covers all 64 bits";
  EXPECT_EQ(destination, 0x1111u);
}

TEST_P(ReadWrite, ALongerDestinationGetsExactlyEightBytes) {
  ASSERT_TRUE(variable.Write(0x0102030405060708ULL));
  unsigned char destination[16];
  std::memset(destination, 0xEE, sizeof(destination));
  ASSERT_TRUE(ReadValue(*variable, variable.expected(), destination, 16));
  std::uint64_t first;
  std::memcpy(&first, destination, 8);
  EXPECT_EQ(first, 0x0102030405060708ULL);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(destination[i], 0xEE) << "byte " << i;
}

TEST_P(ReadWrite, CounterWrapsDuringAWriteAndTheValueStillReadsBack) {
  ASSERT_TRUE(variable.Write(1234));
  // Re-encode the current index at the largest counter so that the next write wraps.
  const std::int32_t index = variable.ActiveIndex();
  variable->counter = INT32_MAX - 1;
  EncodeIndex(*variable, index);
  ASSERT_EQ(variable->counter, INT32_MAX);
  ASSERT_TRUE(variable.Write(0x5555));
  EXPECT_EQ(variable->counter, INT32_MIN);
  std::uint64_t read = 0;
  ASSERT_TRUE(variable.Read(read));
  EXPECT_EQ(read, 0x5555u);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(variable.Write(static_cast<std::uint64_t>(i)));
  ASSERT_TRUE(variable.Read(read));
  EXPECT_EQ(read, 2u);
}

TEST_P(ReadWrite, CounterOfMinusOneUsesBaseFifteen) {
  const std::int32_t index = variable.ActiveIndex();
  variable->counter = -2;
  EncodeIndex(*variable, index);
  ASSERT_EQ(variable->counter, -1);
  EXPECT_EQ(IndexBase(variable->counter), 15);
  ASSERT_TRUE(variable.Write(99));
  std::uint64_t read = 0;
  ASSERT_TRUE(variable.Read(read));
  EXPECT_EQ(read, 99u);
}

// Tampering with the guarded state: the read must fail, or (with a likelihood of about
// 2^-32 per change) return the true value; it must never return another value.
void ExpectReadFailsOrIsTrue(const TestVariable& variable, std::uint64_t truth, int& failures) {
  std::uint64_t read = truth ^ 0xffff;
  if (variable.Read(read)) {
    EXPECT_EQ(read, truth);
  } else {
    ++failures;
    EXPECT_EQ(read, truth ^ 0xffff) << "a failed read leaves the destination alone";
  }
}

TEST_P(ReadWrite, FlippingAnyGuardedBitMakesTheReadFail) {
  const std::uint64_t truth = 0x0badc0ffee0ddf00ULL;
  ASSERT_TRUE(variable.Write(truth));
  int failures = 0, flips = 0;
  auto flip = [&](void* base, std::size_t bytes) {
    auto* p = static_cast<unsigned char*>(base);
    for (std::size_t bit = 0; bit < bytes * 8; ++bit) {
      p[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
      ExpectReadFailsOrIsTrue(variable, truth, failures);
      ++flips;
      p[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
      std::uint64_t read = 0;
      ASSERT_TRUE(variable.Read(read)) << "restoring the bit restores the variable";
      ASSERT_EQ(read, truth);
    }
  };
  flip(variable->indexWord, 8);
  flip(&variable.ActiveSlot().liveWord, 8);
  flip(&variable->counter, 4);
  flip(&variable->keyTail, 4);
  EXPECT_EQ(failures, flips) << "a single-bit change went unnoticed";
}

TEST_P(ReadWrite, KeyTailAndHighIndexBytesAlwaysBreakDecoding) {
  ASSERT_TRUE(variable.Write(31337));
  const Snapshot before(*variable);
  auto expectUndecodable = [&](const char* what) {
    EXPECT_EQ(DecodeIndex(*variable), 0) << what;
    std::uint64_t read = 0;
    EXPECT_FALSE(variable.Read(read)) << what;
    const std::uint64_t value = 1;
    EXPECT_EQ(WriteValue(*variable, variable.expected(), &value, 8), 0u) << what;
  };
  auto* indexBytes = reinterpret_cast<unsigned char*>(variable->indexWord);
  for (int byte = 0; byte < 7; ++byte) {
    for (const unsigned int change : {0x01u, 0x80u, 0xffu}) {
      indexBytes[byte] = static_cast<unsigned char>(indexBytes[byte] ^ change);
      expectUndecodable("index word byte");
      indexBytes[byte] = static_cast<unsigned char>(indexBytes[byte] ^ change);
    }
  }
  for (int bit = 0; bit < 32; ++bit) {
    variable->keyTail ^= 1u << bit;
    expectUndecodable("keyTail");
    variable->keyTail ^= 1u << bit;
  }
  EXPECT_TRUE(Snapshot(*variable) == before) << "failed writes changed the variable";
}

TEST_P(ReadWrite, InactiveSlotsAreNotGuarded) {
  ASSERT_TRUE(variable.Write(4242));
  const std::uint32_t active = SlotOf(variable.ActiveIndex());
  std::mt19937_64 random(1);
  for (std::uint32_t s = 0; s < 3; ++s) {
    if (s == active) continue;
    variable->slots[s]->liveWord = random();
    variable->slots[s]->fillerWord = random();
    std::uint64_t read = 0;
    ASSERT_TRUE(variable.Read(read));
    EXPECT_EQ(read, 4242u);
  }
  variable.ActiveSlot().fillerWord ^= 0xff;
  std::uint64_t read = 0;
  ASSERT_TRUE(variable.Read(read)) << "the active slot's filler is not guarded either";
  EXPECT_EQ(read, 4242u);
}

TEST_P(ReadWrite, SwappingTheClassMakesTheReadFail) {
  ASSERT_TRUE(variable.Write(8));
  TestVariable other(GetParam() % 3 + 1);
  ASSERT_TRUE(other.valid());
  void* own = static_cast<void*>(&*variable);
  void* foreign = static_cast<void*>(&*other);
  unsigned char saved[sizeof(void*)];
  std::memcpy(saved, own, sizeof(saved));
  std::memcpy(own, foreign, sizeof(void*));
  std::uint64_t read = 0;
  EXPECT_FALSE(variable.Read(read));
  std::memcpy(own, saved, sizeof(saved));
  ASSERT_TRUE(variable.Read(read));
  EXPECT_EQ(read, 8u);
}

TEST_P(ReadWrite, StateCopiedFromAnotherVariableDoesNotVerify) {
  TestVariable other(GetParam());
  ASSERT_TRUE(other.valid());
  ASSERT_TRUE(other.Write(1000000));
  variable->counter = other->counter;
  variable->keyTail = other->keyTail;
  *variable->indexWord = *other->indexWord;
  for (int s = 0; s < 3; ++s) *variable->slots[s] = *other->slots[s];
  std::uint64_t read = 0;
  EXPECT_FALSE(ReadValue(*variable, other.expected(), &read, 8))
      << "check keys differ from variable to variable";
}

// Everything a variable owns, byte for byte: the object (class pointer, block
// references, counter, keyTail and check keys), its three slots and its index word.
struct WholeState {
  unsigned char object[sizeof(ProtectedValue)];
  Slot slots[3];
  std::uint64_t indexWord;

  explicit WholeState(const ProtectedValue& v) : slots{*v.slots[0], *v.slots[1], *v.slots[2]}, indexWord(*v.indexWord) {
    std::memcpy(object, static_cast<const void*>(&v), sizeof(object));
  }
  // Lays the saved object over the target's object (unless told otherwise), then the
  // saved blocks into the blocks the target's references now name. The object goes
  // first: it holds the references the copy follows.
  void CopyOnto(ProtectedValue& target, bool objectToo = true, int skipSlot = -1,
                bool indexToo = true) const {
    if (objectToo) std::memcpy(static_cast<void*>(&target), object, sizeof(object));
    for (int s = 0; s < 3; ++s) {
      if (s != skipSlot) *target.slots[s] = slots[s];
    }
    if (indexToo) *target.indexWord = indexWord;
  }
};

// The two variables of a copy: this one holds 31337, the other 1000000.
void HoldTwoValues(TestVariable& variable, TestVariable& other) {
  ASSERT_TRUE(other.valid());
  ASSERT_TRUE(variable.Write(31337));
  ASSERT_TRUE(other.Write(1000000));
}

TEST_P(ReadWrite, AWholeStateCopiedOntoAnotherVariableNeverVerifiesThere) {
  TestVariable other(GetParam());
  ASSERT_NO_FATAL_FAILURE(HoldTwoValues(variable, other));
  const WholeState own(*variable);
  const WholeState foreign(*other);

  struct Copy {
    const char* what;
    bool object;
    int skipSlot;
    bool index;
    bool ownReferences;  // keep the target's block references, so its own blocks receive the copy
  };
  const Copy kCopies[] = {
      {"every byte", true, -1, true, true},
      {"every byte, the other's block references too", true, -1, true, false},
      {"all but the object", false, -1, true, true},
      {"all but slot 0", true, 0, true, true},
      {"all but slot 1", true, 1, true, true},
      {"all but slot 2", true, 2, true, true},
      {"all but the index word", true, -1, false, true},
  };
  const auto referencesAt = static_cast<std::size_t>(reinterpret_cast<const char*>(&variable->slots) -
                                                     reinterpret_cast<const char*>(&*variable));
  constexpr std::size_t kReferenceBytes = sizeof(ProtectedValue::slots) + sizeof(ProtectedValue::indexWord);
  for (const Copy& copy : kCopies) {
    WholeState moved = foreign;
    if (copy.ownReferences) {
      std::memcpy(moved.object + referencesAt, own.object + referencesAt, kReferenceBytes);
    }
    moved.CopyOnto(*variable, copy.object, copy.skipSlot, copy.index);
    std::uint64_t read = 0xdead;
    EXPECT_FALSE(ReadValue(*variable, other.expected(), &read, 8)) << copy.what;
    EXPECT_EQ(read, 0xdeadu) << copy.what;
    own.CopyOnto(*variable);
    ASSERT_TRUE(variable.Read(read)) << "the variable's own state verifies again";
    EXPECT_EQ(read, 31337u);
  }

  // The same bytes verify where they were made: scribble over the other variable and
  // put its state back, and it reads its value again.
  *other->indexWord ^= 0x5a5a;
  other->counter += 7;
  std::uint64_t read = 0;
  ASSERT_FALSE(other.Read(read));
  foreign.CopyOnto(*other);
  ASSERT_TRUE(other.Read(read));
  EXPECT_EQ(read, 1000000u);
}

// The byte offsets of the object's 8-byte words that are not block references: the
// class word, counter with keyTail, and the check state's words. An editor can write
// any of them without making a read follow a wild reference.
std::vector<std::size_t> WordsAnEditorCanCompensate(const ProtectedValue& v) {
  const auto referencesAt = static_cast<std::size_t>(reinterpret_cast<const char*>(&v.slots) -
                                                     reinterpret_cast<const char*>(&v));
  constexpr std::size_t kReferenceBytes = sizeof(ProtectedValue::slots) + sizeof(ProtectedValue::indexWord);
  std::vector<std::size_t> offsets;
  for (std::size_t at = 0; at + 8 <= sizeof(ProtectedValue); at += 8) {
    if (at >= referencesAt && at < referencesAt + kReferenceBytes) continue;
    offsets.push_back(at);
  }
  return offsets;
}

// A read with `expected` fails and leaves its destination as it was.
::testing::AssertionResult ReadFailsUntouched(const ProtectedValue& v, std::uint64_t expected) {
  std::uint64_t read = 0xdead;
  if (ReadValue(v, expected, &read, 8)) return ::testing::AssertionFailure() << "the read verified";
  if (read != 0xdead) return ::testing::AssertionFailure() << "the failed read wrote its destination";
  return ::testing::AssertionSuccess();
}

void XorWordAt(void* object, std::size_t at, std::uint64_t delta) {
  std::uint64_t word = 0;
  std::memcpy(&word, static_cast<char*>(object) + at, sizeof(word));
  word ^= delta;
  std::memcpy(static_cast<char*>(object) + at, &word, sizeof(word));
}

// A copy compensated for the address: the other variable's whole state laid over this
// one, its expected word used, and one word of the object XORed with the two
// addresses, which undoes an address mixed by XOR into that word's input. Beside it
// the verbatim copy (delta 0). No word of the variable cancels the address.
TEST_P(ReadWrite, ACopyCompensatedForTheAddressInAnyWordNeverVerifies) {
  TestVariable other(GetParam());
  ASSERT_NO_FATAL_FAILURE(HoldTwoValues(variable, other));
  const WholeState own(*variable);
  const WholeState foreign(*other);
  const std::uint64_t delta = reinterpret_cast<std::uintptr_t>(&*variable) ^
                              reinterpret_cast<std::uintptr_t>(&*other);
  const std::vector<std::size_t> offsets = WordsAnEditorCanCompensate(*variable);
  ASSERT_GE(offsets.size(), 6u) << "class word, counter and keyTail, the check state's words";

  for (const bool ownBlocks : {true, false}) {
    for (const std::size_t at : offsets) {
      for (const std::uint64_t compensation : {std::uint64_t{0}, delta}) {
        WholeState moved = foreign;
        if (ownBlocks) {
          // The other's blocks copied into this variable's own blocks.
          std::memcpy(moved.object + sizeof(void*), own.object + sizeof(void*),
                      sizeof(ProtectedValue::slots) + sizeof(ProtectedValue::indexWord));
        }
        XorWordAt(moved.object, at, compensation);
        moved.CopyOnto(*variable);
        EXPECT_TRUE(ReadFailsUntouched(*variable, other.expected()))
            << "word at byte " << at << (compensation == 0 ? ", verbatim" : ", compensated")
            << (ownBlocks ? ", into its own blocks" : ", the other's blocks");
        own.CopyOnto(*variable);
        std::uint64_t read = 0;
        ASSERT_TRUE(variable.Read(read));
        ASSERT_EQ(read, 31337u);
      }
    }
  }
  std::uint64_t read = 0;
  ASSERT_TRUE(other.Read(read)) << "the other variable was never touched";
  EXPECT_EQ(read, 1000000u);
}

// The object moved to another address (its blocks stay where they are, as its
// references say), verbatim and compensated in any one word, never verifies there;
// put back, the same bytes verify again.
TEST_P(ReadWrite, AnObjectMovedElsewhereNeverVerifiesThere) {
  ASSERT_TRUE(variable.Write(4711));
  const WholeState original(*variable);
  alignas(ProtectedValue) unsigned char elsewhere[sizeof(ProtectedValue) + 64];
  for (const std::size_t shift : {std::size_t{0}, std::size_t{16}, std::size_t{64}}) {
    void* target = elsewhere + shift;
    const std::uint64_t delta = reinterpret_cast<std::uintptr_t>(&*variable) ^
                                reinterpret_cast<std::uintptr_t>(target);
    for (const std::size_t at : WordsAnEditorCanCompensate(*variable)) {
      for (const std::uint64_t compensation : {std::uint64_t{0}, delta}) {
        std::memcpy(target, original.object, sizeof(original.object));
        XorWordAt(target, at, compensation);
        EXPECT_TRUE(ReadFailsUntouched(*static_cast<const ProtectedValue*>(target), variable.expected()))
            << "moved by " << shift << " bytes in the buffer, word at byte " << at
            << (compensation == 0 ? ", verbatim" : ", compensated");
      }
    }
  }
  std::uint64_t read = 0;
  ASSERT_TRUE(variable.Read(read)) << "where it was made, the state still verifies";
  EXPECT_EQ(read, 4711u);
}

TEST_P(ReadWrite, AWriteAfterAFailedCheckSucceedsAndReadsAgain) {
  ASSERT_TRUE(variable.Write(10));
  variable.ActiveSlot().liveWord ^= 0x40;
  std::uint64_t read = 0;
  ASSERT_FALSE(variable.Read(read));
  ASSERT_TRUE(variable.Write(5)) << "a write does not verify the stored word";
  ASSERT_TRUE(variable.Read(read));
  EXPECT_EQ(read, 5u);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ReadWrite, ::testing::Values(1, 2, 3));

// What the layout gives away, stated in the security model and shown here.

// The value pad depends only on the slot index and the process's table, so a variable
// that holds 0 shows the pad of its slot index in its active slot, the same in every
// variable with that index: with it, a tool that knows the layout reads any other
// variable whose active slot has that index.
//
// 400 variables over at most 57 indices must repeat some (pigeonhole). The zero variable
// for the holder's index is searched for until found: a new variable's active index is
// drawn among the residues its first index left open, so it lands on any given index in
// 1..56 with a likelihood of at least 1/74, and 20,000 creations all miss it with less
// than e^-270. Index 57 (the ten-draw rule) is too rare to search for: a holder that
// lands on it writes again.
TEST(KnownLimits, VariablesHoldingZeroShareThePadOfTheirSlotIndex) {
  std::vector<std::unique_ptr<TestVariable>> zeros;
  std::map<std::int32_t, std::uint64_t> padOfIndex;
  int pairs = 0;
  for (int i = 0; i < 400; ++i) {
    zeros.push_back(std::make_unique<TestVariable>(i % 3 + 1));
    const TestVariable& v = *zeros.back();
    ASSERT_TRUE(v.valid());
    const auto [known, fresh] = padOfIndex.emplace(v.ActiveIndex(), v.ActiveSlot().liveWord);
    if (!fresh) {
      EXPECT_EQ(v.ActiveSlot().liveWord, known->second) << "index " << v.ActiveIndex();
      ++pairs;
    }
  }
  ASSERT_GT(pairs, 0);

  TestVariable holder(2);
  do {
    ASSERT_TRUE(holder.Write(0x0123456789abcdefULL));
  } while (holder.ActiveIndex() > random::kSlotRandomHigh);
  for (int i = 0; i < 20000 && padOfIndex.count(holder.ActiveIndex()) == 0; ++i) {
    const TestVariable zero(i % 3 + 1);
    ASSERT_TRUE(zero.valid());
    padOfIndex.emplace(zero.ActiveIndex(), zero.ActiveSlot().liveWord);
  }
  const auto zero = padOfIndex.find(holder.ActiveIndex());
  ASSERT_NE(zero, padOfIndex.end());
  EXPECT_EQ(__builtin_bswap64(holder.ActiveSlot().liveWord ^ zero->second), 0x0123456789abcdefULL)
      << "the zero variable's live word unmasks the other's value";
}

// A variable's first word is its kind's class word, the same in every variable of
// that kind: one scan for it lists them all.
TEST(KnownLimits, EveryVariableOfOneKindBeginsWithTheSameClassWord) {
  for (std::int32_t kind = 1; kind <= 3; ++kind) {
    TestVariable a(kind), b(kind), other(kind % 3 + 1);
    ASSERT_TRUE(a.valid() && b.valid() && other.valid());
    std::uint64_t first[3];
    std::memcpy(&first[0], static_cast<const void*>(&*a), 8);
    std::memcpy(&first[1], static_cast<const void*>(&*b), 8);
    std::memcpy(&first[2], static_cast<const void*>(&*other), 8);
    EXPECT_EQ(first[0], first[1]) << "kind " << kind;
    EXPECT_NE(first[0], first[2]) << "kinds differ";
  }
}

// A tool that knows the layout and the algorithms: everything it needs is in the
// process. The entry's fields, the keys in the variable and the load's address key.
registry::RegistryEntry& EntryOf(std::int64_t handle) {
  return *EntriesForTesting(*api::ActiveRegistry()).at(handle);
}

// It writes a value of its choosing into the active slot, computes the check word the
// library would and puts it into the registry entry: the read gives its value. The
// nearest variant, the same write without the registry's word, is caught.
TEST(KnownLimits, AToolThatKnowsTheLayoutWritesAValueThatVerifies) {
  constexpr std::uint64_t kChosen = 99999999;
  for (const bool registryToo : {false, true}) {
    const std::int64_t handle = CreateHushData(1);
    ASSERT_NE(handle, 0);
    ASSERT_EQ(SetHushData(handle, 500), 1);
    registry::RegistryEntry& entry = EntryOf(handle);
    ProtectedValue& v = *registry::UnmaskVariable(entry.maskedVariable);
    const std::int32_t index = DecodeIndex(v);
    ASSERT_NE(index, 0);
    v.slots[SlotOf(index)]->liveWord = ScrambleValue(index, kChosen);
    if (registryToo) entry.expectedCheckWord = ComputeCheckWord(v, KeyEntry(index), SlotOf(index));
    EXPECT_EQ(GetHushData(handle), registryToo ? static_cast<std::int64_t>(kChosen) : 0)
        << (registryToo ? "slot and registry rewritten" : "the slot alone");
    ReleaseHushData(handle);
  }
}

// The variable's own check keys, as they lie in it: behind the check state's class
// word, one per guarded input (the index word, the live word, the small fields, the
// class word).
std::uint64_t* OwnCheckKeys(ProtectedValue& v) {
  return reinterpret_cast<std::uint64_t*>(reinterpret_cast<char*>(&v.checkState) + sizeof(void*));
}

// The 32-bit fold of one input's product, as the check word folds it.
std::uint32_t FoldOfProduct(std::uint64_t field, std::uint64_t factor) {
  const std::uint64_t product = MultiplyFold(field, factor);
  return static_cast<std::uint32_t>(product) ^ static_cast<std::uint32_t>(product >> 32);
}

// With the load's keys (read here through the library's data, as a tool reads them
// there) no registry write is needed: the tool writes its value into the active slot and
// re-chooses the variable's own keys until the state's word is the one the registry
// expects. Each key's product folds into the word by XOR, so the test meets in the
// middle over two of them, the live word's and the class word's: 2^16 choices of the
// one tabled, then choices of the other until one completes the word (about 2^16; the
// bound of 2^24 is missed with a likelihood of about e^-256). The nearest variant, the
// value written and the keys left as they were, is caught.
TEST(KnownLimits, WithTheLoadKeysAnInPlaceValueVerifiesWithoutARegistryWrite) {
  constexpr std::uint64_t kChosen = 123456789;
  for (const bool keysToo : {false, true}) {
    const std::int64_t handle = CreateHushData(1);
    ASSERT_NE(handle, 0);
    ASSERT_EQ(SetHushData(handle, 7), 1);
    const registry::RegistryEntry& entry = EntryOf(handle);
    const std::uint64_t expected = entry.expectedCheckWord;
    ProtectedValue& v = *registry::UnmaskVariable(entry.maskedVariable);
    const std::int32_t index = DecodeIndex(v);
    ASSERT_NE(index, 0);
    const std::uint32_t slot = SlotOf(index);
    std::uint64_t* const keys = OwnCheckKeys(v);
    const FieldKeys& load = gFieldKeys;
    ASSERT_EQ(ComputeCheckWord(v, KeyEntry(index), slot), expected) << "the keys are where the test reads them";

    v.slots[slot]->liveWord = ScrambleValue(index, kChosen);
    if (keysToo) {
      // With both keys' factors 0 their products are 0: what is left is the rest's fold.
      keys[1] = load.own[1];
      keys[3] = load.own[3];
      const std::uint32_t wanted = static_cast<std::uint32_t>(expected) ^ ComputeCheckWord(v, KeyEntry(index), slot);
      const std::uint64_t live = v.slots[slot]->liveWord ^ load.field[1];
      const std::uint64_t klass = v.ClassWord() ^ load.field[3];
      std::unordered_map<std::uint32_t, std::uint64_t> tabled;
      for (std::uint64_t x = 1; x <= (1u << 16); ++x) tabled.emplace(FoldOfProduct(live, x), x);
      bool met = false;
      for (std::uint64_t y = 1; y <= (1u << 24) && !met; ++y) {
        const auto other = tabled.find(wanted ^ FoldOfProduct(klass, y));
        if (other == tabled.end()) continue;
        keys[1] = other->second ^ load.own[1];
        keys[3] = y ^ load.own[3];
        met = true;
      }
      ASSERT_TRUE(met);
    }
    EXPECT_EQ(GetHushData(handle), keysToo ? static_cast<std::int64_t>(kChosen) : 0)
        << (keysToo ? "value and keys rewritten, the registry untouched" : "the value alone");
    EXPECT_EQ(entry.expectedCheckWord, expected);
    ReleaseHushData(handle);
  }
}

// Exchanging the contents of two entries makes the two handles read each other's
// values; exchanging only the masked addresses (the nearest variant) is caught.
TEST(KnownLimits, SwappingTwoRegistryEntriesSwapsTheValuesTheirHandlesRead) {
  for (const bool wordsToo : {false, true}) {
    const std::int64_t first = CreateHushData(1);
    const std::int64_t second = CreateHushData(1);
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    ASSERT_EQ(SetHushData(first, 111), 1);
    ASSERT_EQ(SetHushData(second, 222), 1);
    registry::RegistryEntry& a = EntryOf(first);
    registry::RegistryEntry& b = EntryOf(second);
    std::swap(a.maskedVariable, b.maskedVariable);
    if (wordsToo) std::swap(a.expectedCheckWord, b.expectedCheckWord);
    EXPECT_EQ(GetHushData(first), wordsToo ? 222 : 0);
    EXPECT_EQ(GetHushData(second), wordsToo ? 111 : 0);
    ReleaseHushData(first);
    ReleaseHushData(second);
  }
}

// A write follows the block references too, and verifies none of them first: with the
// active slot's reference pointed at a buffer of the tool's choosing, the next write
// succeeds and leaves the slot it leaves behind as every inactive slot is left, its live
// word a copy of its filler word: 8 bytes written into the buffer. The nearest variant,
// the references left alone, writes nothing there.
TEST(KnownLimits, AWriteFollowsAForgedSlotReference) {
  for (const bool forged : {false, true}) {
    alignas(16) std::uint64_t buffer[2] = {0x1111111111111111ULL, 0x2222222222222222ULL};
    const std::int64_t handle = CreateHushData(1);
    ASSERT_NE(handle, 0);
    ASSERT_EQ(SetHushData(handle, 7), 1);
    ProtectedValue& v = *registry::UnmaskVariable(EntryOf(handle).maskedVariable);
    const std::int32_t index = DecodeIndex(v);
    ASSERT_NE(index, 0);
    Slot* const own = v.slots[SlotOf(index)];
    if (forged) v.slots[SlotOf(index)] = reinterpret_cast<Slot*>(buffer);
    EXPECT_EQ(SetHushData(handle, 5), 1) << (forged ? "forged reference" : "own references");
    EXPECT_EQ(buffer[0], forged ? 0x2222222222222222ULL : 0x1111111111111111ULL)
        << (forged ? "the buffer's first word took the slot's filler word" : "nothing written");
    EXPECT_EQ(buffer[1], 0x2222222222222222ULL);
    v.slots[SlotOf(index)] = own;
    EXPECT_EQ(GetHushData(handle), 5);
    ReleaseHushData(handle);
  }
}

#if !defined(_WIN32)
// A read follows the variable's block references. One that was overwritten with a
// wild address makes the read fault instead of failing: the process can crash.
TEST(KnownLimitsDeathTest, ACorruptedBlockReferenceCanCrashARead) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto readThrough = [](int which) {
    TestVariable v(1);
    if (which == 3) v->indexWord = reinterpret_cast<std::uint64_t*>(std::uintptr_t{0x10});
    else v->slots[SlotOf(v.ActiveIndex())] = reinterpret_cast<Slot*>(std::uintptr_t{0x10});
    std::uint64_t read = 0;
    static_cast<void>(v.Read(read));
  };
  EXPECT_DEATH(readThrough(0), "");
  EXPECT_DEATH(readThrough(3), "");
}
#endif

}  // namespace
}  // namespace hush::value
