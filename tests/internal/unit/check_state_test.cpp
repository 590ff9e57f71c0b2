// The check word covers every input it is meant to guard: a change to any one of them
// alone gives another word. An input left out would let a change to it go unseen
// (for the counter: a counter-only change that decodes to another index with the
// same table entry would read a wrong value instead of failing).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "test_variable.h"
#include "value/encoding.h"

namespace hush::value {
namespace {

using test::TestVariable;

// The word for the variable's current state, with the entry and slot a read would use.
std::uint32_t WordNow(const ProtectedValue& v, std::uint32_t entry, std::uint32_t slot) {
  return ComputeCheckWord(v, entry, slot);
}

// Makes each change of one input to a new variable's state, and counts in `changedIn`
// (by change, named in `inputs`) those that gave another word.
void CountChangedWords(std::vector<const char*>& inputs, std::vector<int>& changedIn) {
  TestVariable variable(1);
  TestVariable otherKind(2);
  ASSERT_TRUE(variable.valid() && otherKind.valid());
  ASSERT_TRUE(variable.Write(0x0123456789abcdefULL));
  ProtectedValue& v = *variable;
  const std::int32_t index = variable.ActiveIndex();
  const std::uint32_t entry = KeyEntry(index);
  const std::uint32_t slot = SlotOf(index);
  const std::uint32_t base = WordNow(v, entry, slot);
  ASSERT_EQ(base, variable.expected());

  struct Change {
    const char* input;
    // Changes one input, returns the word, and undoes the change.
    std::function<std::uint32_t()> word;
  };
  const Change kChanges[] = {
      {"counter, low bit", [&] { v.counter ^= 1; const auto w = WordNow(v, entry, slot); v.counter ^= 1; return w; }},
      {"counter, top bit", [&] { v.counter ^= INT32_MIN; const auto w = WordNow(v, entry, slot); v.counter ^= INT32_MIN; return w; }},
      {"table entry", [&] { return WordNow(v, entry ^ 1u, slot); }},
      {"table entry, bit 15", [&] { return WordNow(v, entry ^ 0x8000u, slot); }},
      {"slot number (same live word in both slots)",
       [&] {
         const std::uint32_t other = (slot + 1) % 3;
         const Slot saved = *v.slots[other];
         v.slots[other]->liveWord = v.slots[slot]->liveWord;
         const auto w = WordNow(v, entry, other);
         *v.slots[other] = saved;
         return w;
       }},
      {"index word, low bit", [&] { *v.indexWord ^= 1; const auto w = WordNow(v, entry, slot); *v.indexWord ^= 1; return w; }},
      {"index word, top bit", [&] { *v.indexWord ^= 1ULL << 63; const auto w = WordNow(v, entry, slot); *v.indexWord ^= 1ULL << 63; return w; }},
      {"active live word", [&] { v.slots[slot]->liveWord ^= 1ULL << 40; const auto w = WordNow(v, entry, slot); v.slots[slot]->liveWord ^= 1ULL << 40; return w; }},
      {"class",
       [&] {
         unsigned char saved[sizeof(void*)];
         std::memcpy(saved, static_cast<void*>(&v), sizeof(saved));
         std::memcpy(static_cast<void*>(&v), static_cast<void*>(&*otherKind), sizeof(void*));
         const auto w = WordNow(v, entry, slot);
         std::memcpy(static_cast<void*>(&v), saved, sizeof(saved));
         return w;
       }},
  };
  inputs.clear();
  changedIn.resize(std::size(kChanges));
  for (std::size_t c = 0; c < std::size(kChanges); ++c) {
    inputs.push_back(kChanges[c].input);
    if (kChanges[c].word() != base) ++changedIn[c];
    ASSERT_EQ(WordNow(v, entry, slot), base) << "the change to " << kChanges[c].input << " was undone";
  }
}

// An input left out leaves the word unchanged whatever the keys. A change that gives
// the same word by chance (about 2^-32 under one variable's keys) does not repeat under
// another's: each change must give another word under at least one of two variables'
// keys, so a false failure takes two such chances at once, about 2^-64.
TEST(CheckWord, ChangesWhenAnyOneOfItsInputsChanges) {
  constexpr int kVariables = 2;
  std::vector<const char*> inputs;
  std::vector<int> changedIn;
  for (int v = 0; v < kVariables; ++v) ASSERT_NO_FATAL_FAILURE(CountChangedWords(inputs, changedIn));
  ASSERT_FALSE(inputs.empty());
  for (std::size_t c = 0; c < inputs.size(); ++c) {
    EXPECT_GT(changedIn[c], 0) << inputs[c] << ": the same word under the keys of " << kVariables
                               << " variables";
  }
}

// The variable's address is an input too: the same keys and state at another address
// give another word (the whole-state copy tests show what that stops).
TEST(CheckWord, DependsOnWhereTheStateLies) {
  CheckState state;
  state.Prepare(0x9e3779b97f4a7c15ULL);
  const std::uint32_t here = state.Compute(0x5555, 0x7f0000001000ULL, 77, 300, 1, 0xabcdef, 0x123456);
  EXPECT_NE(state.Compute(0x5555, 0x7f0000001040ULL, 77, 300, 1, 0xabcdef, 0x123456), here);
  EXPECT_NE(state.Compute(0x5555, 0x7f0000001008ULL, 77, 300, 1, 0xabcdef, 0x123456), here);
}

// The class word is the variable's own first word, which an editor can write: no value
// of it may undo a change of address, the XOR of the two addresses least of all.
TEST(CheckWord, NoClassWordCancelsAChangeOfAddress) {
  CheckState state;
  state.Prepare(0x2545f4914f6cdd1dULL);
  const std::uint64_t here = 0x7f0000001000ULL;
  const std::uint64_t classWord = 0x7f55aa001238ULL;
  const std::uint32_t word = state.Compute(classWord, here, 77, 300, 1, 0xabcdef, 0x123456);
  for (const std::uint64_t there : {here + 0x40, here + 8, here ^ (std::uint64_t{1} << 40), std::uint64_t{0x5600000a0000ULL}}) {
    const std::uint64_t delta = here ^ there;
    for (const std::uint64_t forged : {classWord, classWord ^ delta, classWord + (there - here),
                                       classWord - (there - here)}) {
      EXPECT_NE(state.Compute(forged, there, 77, 300, 1, 0xabcdef, 0x123456), word)
          << std::hex << "moved to " << there << " with class word " << forged;
    }
  }
}

// The load's keys as a test found them, put back when the scope ends: the tests below
// derive other loads' keys in place.
class SavedLoadKeys {
 public:
  SavedLoadKeys() : place_(gPlaceKey), field_(gFieldKeys), seal_(gSealKeys) {}
  ~SavedLoadKeys() {
    gPlaceKey = place_;
    gFieldKeys = field_;
    gSealKeys = seal_;
  }
  SavedLoadKeys(const SavedLoadKeys&) = delete;
  SavedLoadKeys& operator=(const SavedLoadKeys&) = delete;

 private:
  PlaceKey place_;
  FieldKeys field_;
  SealKeys seal_;
};

// The keys are the load's, not the variable's: another load's keys give another word
// for the same state at the same address.
TEST(CheckWord, TheWordIsKeyedByTheLoad) {
  const SavedLoadKeys saved;
  CheckState state;
  state.Prepare(0x9e3779b97f4a7c15ULL);
  const std::uint32_t word = state.Compute(0x5555, 0x7f0000001000ULL, 77, 300, 1, 0xabcdef, 0x123456);
  PrepareLoadKeys(0x0123456789abcdefULL);
  EXPECT_NE(state.Compute(0x5555, 0x7f0000001000ULL, 77, 300, 1, 0xabcdef, 0x123456), word);
}

// What a move from one address to another does to the word, under two place keys: a
// tool that knows the formula but not the key must not be able to predict it. An
// address that entered unkeyed, or keyed by a mask alone (XORed in, or XORed into a
// product's input that has no other key), changes the word by a function of the two
// addresses only, the same under every key; a product without the mask changes it the
// same way under any two keys with one factor. So the change must differ when either
// half of the key differs.
TEST(CheckWord, AMovesChangeOfWordDependsOnBothHalvesOfThePlaceKey) {
  const SavedLoadKeys saved;
  CheckState state;
  state.Prepare(0x2545f4914f6cdd1dULL);
  auto changeOfMove = [&](std::uint64_t from, std::uint64_t to) {
    return state.Compute(0x5555, from, 77, 300, 1, 0xabcdef, 0x123456) ^
           state.Compute(0x5555, to, 77, 300, 1, 0xabcdef, 0x123456);
  };
  const PlaceKey loaded = gPlaceKey;
  const PlaceKey kOtherKeys[] = {
      {loaded.mask ^ 0x5a5a5a5a5a5a5a5aULL, loaded.factor},         // another mask
      {loaded.mask, loaded.factor ^ 0x3c3c3c3c3c3c3c3cULL},         // another factor
      {loaded.mask ^ 0x0f0f0f0f00000000ULL, loaded.factor ^ 0x100}, // both
  };
  const std::uint64_t kFrom = 0x7f0000001000ULL;
  for (const std::uint64_t to : {kFrom + 0x40, kFrom + 8, kFrom ^ (std::uint64_t{1} << 40)}) {
    gPlaceKey = loaded;
    const std::uint32_t change = changeOfMove(kFrom, to);
    for (const PlaceKey& other : kOtherKeys) {
      gPlaceKey = other;
      EXPECT_NE(changeOfMove(kFrom, to), change)
          << std::hex << "moved to " << to << " under mask " << other.mask << ", factor " << other.factor;
    }
  }
}

}  // namespace
}  // namespace hush::value
