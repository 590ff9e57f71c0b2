#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "library_doors.h"
#include "api/process_state.h"
#include "counting_allocator.h"
#include "hush.h"
#include "platform/raw_allocator.h"
#include "random/process_random.h"
#include "test_variable.h"
#include "registry/handle_registry.h"
#include "value/encoding.h"

namespace hush::value {
namespace {

using random::RandomSource;

constexpr std::uint64_t kNonZero = 0x1234567890abcdefULL;

class Creation : public ::testing::Test {
 protected:
  // CounterRandom is made by the first creation of the process; make it before any
  // test counts allocations or draws.
  void SetUp() override { random::CounterRandom(); }
};

TEST_F(Creation, InvalidKindsAllocateAndDrawNothing) {
  for (const std::int32_t kind : {0, 4, -1, INT32_MAX, INT32_MIN}) {
    const RandomSource slotBefore = random::SlotRandom();
    const RandomSource counterBefore = random::CounterRandom();
    const test::AllocationCounts before = test::CurrentAllocations();
    const CreatedValue created = CreateValue(kind);
    EXPECT_EQ(created.variable, nullptr) << kind;
    EXPECT_EQ(created.firstCheckWord, 0u) << kind;
    const test::AllocationCounts after = test::CurrentAllocations();
    EXPECT_EQ(after.objectAllocations, before.objectAllocations);
    EXPECT_EQ(after.rawAllocations, before.rawAllocations);
    EXPECT_TRUE(EngineForTesting(slotBefore) == EngineForTesting(random::SlotRandom())) << kind;
    EXPECT_TRUE(EngineForTesting(counterBefore) == EngineForTesting(random::CounterRandom())) << kind;
  }
}

// A copy of each source replays exactly what the creation should have drawn: 24 filler
// bytes, two slot-index choices from SlotRandom and one counter start from CounterRandom.
TEST_F(Creation, DrawsExactlyWhatTheRuleSaysInItsOrder) {
  for (std::int32_t kind = 1; kind <= 3; ++kind) {
    for (int repeat = 0; repeat < 100; ++repeat) {
      RandomSource slotReplay = random::SlotRandom();
      RandomSource counterReplay = random::CounterRandom();
      test::TestVariable variable(kind);
      ASSERT_TRUE(variable.valid());

      for (int s = 0; s < 3; ++s) {
        for (int k = 0; k < 8; ++k) {
          const auto expected = static_cast<std::uint8_t>(slotReplay.Draw());
          const auto filler = static_cast<std::uint8_t>(variable->slots[s]->fillerWord >> (8 * k));
          ASSERT_EQ(filler, expected) << "slot " << s << " byte " << k;
          ASSERT_GE(filler, 1);
          ASSERT_LE(filler, 56);
        }
      }
      const std::int32_t first = ChooseSlotIndexWith([&] { return slotReplay.Draw(); }, 0);
      const std::int32_t second =
          ChooseSlotIndexWith([&] { return slotReplay.Draw(); }, static_cast<std::int32_t>(SlotOf(first)));
      EXPECT_TRUE(EngineForTesting(slotReplay) == EngineForTesting(random::SlotRandom())) << "extra or missing draws";
      EXPECT_EQ(variable->counter, counterReplay.Draw() + 2);
      EXPECT_TRUE(EngineForTesting(counterReplay) == EngineForTesting(random::CounterRandom()));

      EXPECT_NE(SlotOf(first), 0u);
      EXPECT_EQ(variable.ActiveIndex(), second);
      EXPECT_NE(SlotOf(second), SlotOf(first));
      for (std::uint32_t s = 0; s < 3; ++s) {
        if (s != SlotOf(second)) {
          EXPECT_EQ(variable->slots[s]->liveWord, variable->slots[s]->fillerWord);
        }
      }
      EXPECT_EQ(variable.ActiveSlot().liveWord, ScrambleValue(second, 0));
      std::uint64_t read = 1;
      ASSERT_TRUE(variable.Read(read));
      EXPECT_EQ(read, 0u);
    }
  }
}

TEST_F(Creation, KindEntersTheCheckWord) {
  // The kinds share all code and fields; only the class differs, and the same state
  // under another class gives another word, so a handle depends on the kind too. A
  // class left out gives the same word under any keys; the same word by chance (about
  // 2^-32) does not repeat under a second variable's keys.
  int changed = 0;
  for (int round = 0; round < 2; ++round) {
    test::TestVariable one(1), two(2);
    ASSERT_TRUE(one.valid() && two.valid());
    const std::uint32_t slot = SlotOf(one.ActiveIndex());
    const std::uint32_t entry = KeyEntry(one.ActiveIndex());
    EXPECT_EQ(ComputeCheckWord(*one, entry, slot), one.expected());
    unsigned char ownClass[sizeof(void*)];
    std::memcpy(ownClass, static_cast<void*>(&*one), sizeof(ownClass));
    std::memcpy(static_cast<void*>(&*one), static_cast<void*>(&*two), sizeof(void*));
    if (ComputeCheckWord(*one, entry, slot) != one.expected()) ++changed;
    // The class is restored before the variable is destroyed through it.
    std::memcpy(static_cast<void*>(&*one), ownClass, sizeof(ownClass));
  }
  EXPECT_GT(changed, 0) << "another class gave the same word under two variables' keys";
}

TEST_F(Creation, AllocatesExactlyFiveBlocksAndDestroyReleasesThem) {
  for (std::int32_t kind = 1; kind <= 3; ++kind) {
    const test::AllocationCounts before = test::CurrentAllocations();
    const CreatedValue created = CreateValue(kind);
    ASSERT_NE(created.variable, nullptr);
    const test::AllocationCounts made = test::CurrentAllocations();
    EXPECT_EQ(made.objectAllocations - before.objectAllocations, 4u) << "variable and three slots";
    EXPECT_EQ(made.rawAllocations - before.rawAllocations, 1u) << "index word";
    EXPECT_EQ(made.liveBlocks - before.liveBlocks, 5);
    DestroyValue(created.variable);
    EXPECT_EQ(test::CurrentAllocations().liveBlocks, before.liveBlocks);
  }
}

// What a variable leaves in freed heap: every block wiped, and of the variable itself
// only the two class pointers that the language writes back as each destructor
// finishes, which name the base classes and not the kind.
TEST_F(Creation, DestroyWipesEveryBlockBeforeReleasingIt) {
  auto allZero = [](const std::vector<unsigned char>& bytes) {
    for (const unsigned char b : bytes) {
      if (b != 0) return false;
    }
    return true;
  };
  for (std::int32_t kind = 1; kind <= 3; ++kind) {
    const CreatedValue created = CreateValue(kind);
    ASSERT_NE(created.variable, nullptr);
    ProtectedValue* v = created.variable;
    const std::uint64_t next = WriteValue(*v, created.firstCheckWord, &kNonZero, 8);
    ASSERT_NE(next, 0u);
    ASSERT_NE(v->counter, 0);
    ASSERT_NE(v->keyTail, 0u);
    const std::uint64_t classWord = v->ClassWord();
    const auto checkStateAt = static_cast<std::size_t>(reinterpret_cast<const char*>(&v->checkState) -
                                                       reinterpret_cast<const char*>(v));
    const void* blocks[] = {v->slots[0], v->slots[1], v->slots[2], v->indexWord};
    const std::size_t sizes[] = {sizeof(Slot), sizeof(Slot), sizeof(Slot), sizeof(std::uint64_t)};
    for (int b = 0; b < 4; ++b) test::WatchRelease(blocks[b], sizes[b]);
    test::WatchRelease(v, sizeof(ProtectedValue));
    DestroyValue(v);

    for (int b = 0; b < 4; ++b) {
      const std::vector<unsigned char> left = test::TakeReleasedBytes(blocks[b]);
      ASSERT_EQ(left.size(), sizes[b]) << "block " << b << " was not released";
      EXPECT_TRUE(allZero(left)) << "kind " << kind << ", block " << b << " (slots 0-2, index word)";
    }
    std::vector<unsigned char> object = test::TakeReleasedBytes(v);
    ASSERT_EQ(object.size(), sizeof(ProtectedValue));
    std::uint64_t classLeft = 0;
    std::memcpy(&classLeft, object.data(), sizeof(classLeft));
    EXPECT_NE(classLeft, classWord) << "the freed object must not name its kind";
    std::fill_n(object.begin(), sizeof(void*), 0);
    std::fill_n(object.begin() + static_cast<std::ptrdiff_t>(checkStateAt), sizeof(void*), 0);
    EXPECT_TRUE(allZero(object)) << "kind " << kind
                                 << ": counter, keyTail, check keys and block references are wiped";
  }
}

// A variable made at a freed variable's address with the same counter start must not
// derive the freed one's keys: the creation sequence moves on at every preparation.
// Without it every preparation derives the same keyTail and check word; with it two
// equal by chance (about 2^-32 each) are not followed by a third.
TEST_F(Creation, KeysDifferEvenAtOneAddressWithOneCounterStart) {
  test::TestVariable variable(1);
  ASSERT_TRUE(variable.valid());
  ProtectedValue& v = *variable;
  const std::int32_t index = variable.ActiveIndex();
  auto keysNow = [&] {
    v.counter = 1234;
    PrepareKeys(v);
    return std::pair{v.keyTail, ComputeCheckWord(v, KeyEntry(index), SlotOf(index))};
  };
  const auto first = keysNow();
  const auto second = keysNow();
  const auto third = keysNow();
  EXPECT_TRUE(first.first != second.first || second.first != third.first) << "keyTail";
  EXPECT_TRUE(first.second != second.second || second.second != third.second) << "check keys";
}

#if !defined(_WIN32)
// The check keys a variable derives in a load: its check state's bytes after the
// reference to its virtual table.
struct DerivedKeys {
  unsigned char state[sizeof(CheckState)];
};

// What a second load of the library would derive for `v`, in a copy of this process
// (fork): the same address, counter start and creation sequence, and a table drawn anew.
bool KeysOfAnotherLoad(ProtectedValue& v, DerivedKeys& keys) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    random::TakeDownMixTable();
    random::MakeMixTable();
    v.counter = 1234;
    PrepareKeys(v);
    DerivedKeys derived;
    std::memcpy(derived.state, &v.checkState, sizeof(CheckState));
    const bool written = write(pipeEnds[1], &derived, sizeof(derived)) == static_cast<ssize_t>(sizeof(derived));
    _exit(written ? 0 : 1);
  }
  close(pipeEnds[1]);
  const bool read = ::read(pipeEnds[0], &keys, sizeof(keys)) == static_cast<ssize_t>(sizeof(keys));
  close(pipeEnds[0]);
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && read;
}

// Within one load the creation sequence already tells variables apart; across loads it
// starts again, and the table is what differs. Two loads, each with a table of its own:
// one variable at one address with one counter start derives other keys in each.
TEST_F(Creation, KeysDifferAcrossLoadsAtOneAddressWithOneCounterStart) {
  test::TestVariable variable(1);
  ASSERT_TRUE(variable.valid());
  DerivedKeys first, second;
  ASSERT_TRUE(KeysOfAnotherLoad(*variable, first));
  ASSERT_TRUE(KeysOfAnotherLoad(*variable, second));
  EXPECT_NE(std::memcmp(first.state + sizeof(void*), second.state + sizeof(void*),
                        sizeof(CheckState) - sizeof(void*)),
            0)
      << "check keys";
}
#endif

TEST_F(Creation, AnAllocationFailureAnywhereLeavesNothingBehind) {
  for (std::int32_t kind = 1; kind <= 3; ++kind) {
    for (const bool forever : {false, true}) {
      for (std::uint64_t k = 0; k < 5; ++k) {
        const test::AllocationCounts before = test::CurrentAllocations();
        CreatedValue created;
        {
          const test::ScopedAllocationFailure failure(k, forever);
          created = CreateValue(kind);
        }
        EXPECT_EQ(created.variable, nullptr) << "allocation " << k;
        EXPECT_EQ(created.firstCheckWord, 0u);
        EXPECT_EQ(test::CurrentAllocations().liveBlocks, before.liveBlocks) << "allocation " << k;
      }
      // Past the fifth allocation nothing fails: the creation works again.
      const test::ScopedAllocationFailure failure(5, forever);
      test::TestVariable variable(kind);
      EXPECT_TRUE(variable.valid());
      EXPECT_EQ(test::AllocationAttempts(), 5u);
    }
  }
}

// ---- Destruction through a class word an editor wrote -------------------------------

int gForgedTableCalls = 0;
void RecordCall(void*) { ++gForgedTableCalls; }

// A table of its own, as an editor could place in writable memory: every slot names a
// function that records that it was called.
std::uintptr_t gForgedTable[8];

void SetClassWord(ProtectedValue* v, std::uint64_t word) {
  std::memcpy(static_cast<void*>(v), &word, sizeof(word));
}

struct ForgedClass {
  const char* what;
  std::uint64_t (*word)(const ProtectedValue& v);
};

// Class words that are none of the kinds': destruction must not call through them.
// The near misses beside the plain forgeries: a kind's own word moved by one slot.
const ForgedClass kForgedClasses[] = {
    {"a forged table in writable memory", [](const ProtectedValue&) {
       for (auto& slot : gForgedTable) slot = reinterpret_cast<std::uintptr_t>(&RecordCall);
       return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(gForgedTable));
     }},
    {"zero", [](const ProtectedValue&) { return std::uint64_t{0}; }},
    {"an unmapped address", [](const ProtectedValue&) { return std::uint64_t{0x4141414141414141ULL}; }},
    {"the variable's own address", [](const ProtectedValue& v) {
       return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&v));
     }},
    {"its own kind's word, one slot on", [](const ProtectedValue& v) { return v.ClassWord() + sizeof(void*); }},
    {"its own kind's word, one slot back", [](const ProtectedValue& v) { return v.ClassWord() - sizeof(void*); }},
};

TEST(Destruction, NeverCallsThroughAClassWordThatIsNoneOfTheKinds) {
  random::CounterRandom();
  for (const ForgedClass& forged : kForgedClasses) {
    for (std::int32_t kind = 1; kind <= 3; ++kind) {
      CreatedValue created = CreateValue(kind);
      ASSERT_NE(created.variable, nullptr);
      ProtectedValue* v = created.variable;
      const std::uint64_t own = v->ClassWord();
      EXPECT_TRUE(IsOwnKind(*v));
      SetClassWord(v, forged.word(*v));
      EXPECT_FALSE(IsOwnKind(*v)) << forged.what;
      gForgedTableCalls = 0;
      const test::AllocationCounts before = test::CurrentAllocations();
      DestroyValue(v);
      EXPECT_EQ(gForgedTableCalls, 0) << forged.what;
      EXPECT_EQ(test::CurrentAllocations().liveBlocks, before.liveBlocks)
          << forged.what << ": left undestroyed, nothing released";
      SetClassWord(v, own);
      DestroyValue(v);
      EXPECT_EQ(test::CurrentAllocations().liveBlocks, before.liveBlocks - 5)
          << "with its own class word back it is destroyed: the object, three slots, the index word";
    }
  }
}

// The nearest variant that must still work: another kind's class word is one of the
// library's own, and its destructor is the same code.
TEST(Destruction, AnotherKindsClassWordStillDestroysTheVariable) {
  random::CounterRandom();
  for (std::int32_t kind = 1; kind <= 3; ++kind) {
    test::TestVariable other(kind % 3 + 1);
    ASSERT_TRUE(other.valid());
    CreatedValue created = CreateValue(kind);
    ASSERT_NE(created.variable, nullptr);
    SetClassWord(created.variable, other->ClassWord());
    EXPECT_TRUE(IsOwnKind(*created.variable));
    const test::AllocationCounts before = test::CurrentAllocations();
    DestroyValue(created.variable);
    EXPECT_EQ(test::CurrentAllocations().liveBlocks, before.liveBlocks - 5);
  }
}

// Through the exported functions: the entry goes, the variable stays as it is, and the
// handle names nothing afterwards. The other variables of a release of all go as usual.
TEST(Destruction, AReleaseRemovesTheEntryOfAForgedVariableAndLeavesItUndestroyed) {
  registry::HandleRegistry& registry = *api::ActiveRegistry();
  auto variableOf = [&](std::int64_t handle) {
    return registry::UnmaskVariable(EntriesForTesting(registry).at(handle)->maskedVariable);
  };
  for (const ForgedClass& forged : kForgedClasses) {
    for (const bool all : {false, true}) {
      ASSERT_TRUE(EntriesForTesting(registry).empty()) << "no test before this one left a variable";
      const std::int64_t handle = CreateHushData(2);
      const std::int64_t bystander = CreateHushData(3);
      ASSERT_NE(handle, 0);
      ASSERT_NE(bystander, 0);
      ASSERT_EQ(SetHushData(handle, 77), 1);
      ProtectedValue* v = variableOf(handle);
      const std::uint64_t own = v->ClassWord();
      SetClassWord(v, forged.word(*v));
      gForgedTableCalls = 0;
      const test::AllocationCounts before = test::CurrentAllocations();
      if (all) {
        ReleaseHushDataAll();
      } else {
        ReleaseHushData(handle);
      }
      EXPECT_EQ(gForgedTableCalls, 0) << forged.what;
      std::uint64_t expected = 0;
      ProtectedValue* found = nullptr;
      EXPECT_FALSE(registry.Lookup(handle, expected, found)) << forged.what << ": the entry is gone";
      EXPECT_EQ(GetHushData(handle), 0);
      // The entry and its map node are released; the variable's five blocks are not.
      // A release of all takes the bystander too: its entry, node and five blocks.
      EXPECT_EQ(test::CurrentAllocations().liveBlocks, before.liveBlocks - (all ? 9 : 2)) << forged.what;
      EXPECT_EQ(EntriesForTesting(registry).size(), all ? 0u : 1u);
      SetClassWord(v, own);
      DestroyValue(v);
      ReleaseHushData(bystander);
    }
  }
}

// ---- Destruction through block references an editor wrote ---------------------------

// A block of the test's own in place of one of the variable's: a slot from the object
// allocator, or an index word from the raw allocator, as the library's own are, so that
// a release that did follow the reference would wipe and free it as it would its own.
struct Decoy {
  static constexpr unsigned char kPattern = 0xa5;
  explicit Decoy(int reference) : isIndexWord(reference == 3) {
    block = isIndexWord ? platform::RawAllocate(sizeof(std::uint64_t)) : static_cast<void*>(new Slot{});
    std::memset(block, kPattern, bytes());
  }
  ~Decoy() {
    if (freed) return;
    if (isIndexWord) {
      platform::RawRelease(block);
    } else {
      delete static_cast<Slot*>(block);
    }
  }
  Decoy(const Decoy&) = delete;
  Decoy& operator=(const Decoy&) = delete;
  std::size_t bytes() const { return isIndexWord ? sizeof(std::uint64_t) : sizeof(Slot); }
  bool untouched() const {
    const auto* at = static_cast<const unsigned char*>(block);
    return std::all_of(at, at + bytes(), [](unsigned char b) { return b == kPattern; });
  }
  bool isIndexWord;
  void* block;
  bool freed = false;  // by a release that followed the reference: not to be freed again
};

const char* const kReferenceNames[] = {"slot 0", "slot 1", "slot 2", "the index word"};

// Points reference r (0..2 a slot, 3 the index word) at `block` and gives the old one.
void* SetReference(ProtectedValue& v, int r, void* block) {
  void* const old = r == 3 ? static_cast<void*>(v.indexWord) : static_cast<void*>(v.slots[r]);
  if (r == 3) {
    v.indexWord = static_cast<std::uint64_t*>(block);
  } else {
    v.slots[r] = static_cast<Slot*>(block);
  }
  return old;
}

// Each of the four references pointed at a block of the test's own, and the variable
// released alone or by a release of all: the entry goes, and neither the block the
// forged reference names nor any of the variable's own blocks is wiped or freed.
TEST(Destruction, AReleaseNeverWipesOrFreesWhatAForgedReferenceNames) {
  registry::HandleRegistry& registry = *api::ActiveRegistry();
  for (int r = 0; r < 4; ++r) {
    for (const bool all : {false, true}) {
      ASSERT_TRUE(EntriesForTesting(registry).empty()) << "no test before this one left a variable";
      const std::int64_t handle = CreateHushData(1);
      ASSERT_NE(handle, 0);
      ASSERT_EQ(SetHushData(handle, 77), 1);
      ProtectedValue* v = registry::UnmaskVariable(EntriesForTesting(registry).at(handle)->maskedVariable);
      Decoy decoy(r);
      test::WatchRelease(decoy.block, decoy.bytes());
      void* const own = SetReference(*v, r, decoy.block);
      const test::AllocationCounts before = test::CurrentAllocations();
      if (all) {
        ReleaseHushDataAll();
      } else {
        ReleaseHushData(handle);
      }
      decoy.freed = !test::TakeReleasedBytes(decoy.block).empty();
      EXPECT_FALSE(decoy.freed) << kReferenceNames[r] << ": the named block was freed";
      if (!decoy.freed) {
        EXPECT_TRUE(decoy.untouched()) << kReferenceNames[r] << ": the named block was written";
      }
      // The entry and its map node are released; the variable's five blocks are not.
      EXPECT_EQ(test::CurrentAllocations().liveBlocks, before.liveBlocks - 2) << kReferenceNames[r];
      EXPECT_TRUE(EntriesForTesting(registry).empty()) << "the entry is gone";
      EXPECT_EQ(GetHushData(handle), 0);
      SetReference(*v, r, own);
      DestroyValue(v);
      EXPECT_EQ(test::CurrentAllocations().liveBlocks, before.liveBlocks - 7)
          << "with its own reference back it is destroyed: the object, three slots, the index word";
    }
  }
}

// A registry entry pointed at a fake variable in the test's own static data, as an
// editor can place one in a game's: a kind's class word read off a real variable, the
// four block references absent, every other word a pattern. Released alone or by a
// release of all: the entry goes, and the fake is neither written nor freed.
TEST(Destruction, AReleaseNeverWipesOrFreesAFakeVariableWithAbsentReferencesThatAnEntryNames) {
  static constexpr unsigned char kPattern = 0x33;
  alignas(ProtectedValue) static unsigned char fake[sizeof(ProtectedValue)];
  registry::HandleRegistry& registry = *api::ActiveRegistry();
  for (const bool all : {false, true}) {
    ASSERT_TRUE(EntriesForTesting(registry).empty()) << "no test before this one left a variable";
    const std::int64_t handle = CreateHushData(1);
    ASSERT_NE(handle, 0);
    ASSERT_EQ(SetHushData(handle, 77), 1);
    registry::RegistryEntry* entry = EntriesForTesting(registry).at(handle);
    ProtectedValue* v = registry::UnmaskVariable(entry->maskedVariable);
    std::memset(fake, kPattern, sizeof(fake));
    auto* forged = reinterpret_cast<ProtectedValue*>(fake);
    SetClassWord(forged, v->ClassWord());
    forged->slots[0] = forged->slots[1] = forged->slots[2] = nullptr;
    forged->indexWord = nullptr;
    ASSERT_TRUE(IsOwnKind(*forged)) << "the fake carries a real kind's class word";
    unsigned char before[sizeof(fake)];
    std::memcpy(before, fake, sizeof(fake));
    entry->maskedVariable = registry::MaskVariable(forged);
    test::WatchForeignRelease(fake, sizeof(fake));
    const test::AllocationCounts counts = test::CurrentAllocations();
    if (all) {
      ReleaseHushDataAll();
    } else {
      ReleaseHushData(handle);
    }
    EXPECT_TRUE(test::TakeReleasedBytes(fake).empty()) << "the fake was handed to the allocator";
    EXPECT_EQ(std::memcmp(before, fake, sizeof(fake)), 0) << "the fake's words were written";
    // The entry and its map node are released; nothing else is.
    EXPECT_EQ(test::CurrentAllocations().liveBlocks, counts.liveBlocks - 2);
    EXPECT_TRUE(EntriesForTesting(registry).empty()) << "the entry is gone";
    EXPECT_EQ(GetHushData(handle), 0);
    DestroyValue(v);
    EXPECT_EQ(test::CurrentAllocations().liveBlocks, counts.liveBlocks - 7)
        << "the real variable the entry named is still whole and destroyed as usual";
  }
}

// Another variable's references, and its seal with them, copied onto a variable: the
// seal holds the address it was made at, so the release of the copy frees nothing of
// the other's. The other is then released as usual.
TEST(Destruction, ReferencesCopiedFromAnotherVariableWithItsSealAreNotFollowed) {
  test::TestVariable other(1);
  test::TestVariable copy(1);
  ASSERT_TRUE(other.valid() && copy.valid());
  ProtectedValue& from = *other;
  ProtectedValue& onto = *copy;
  unsigned char saved[sizeof(ProtectedValue)];
  std::memcpy(saved, static_cast<const void*>(&onto), sizeof(saved));
  std::memcpy(static_cast<void*>(&onto), static_cast<const void*>(&from), sizeof(ProtectedValue));
  for (const Slot* slot : from.slots) test::WatchRelease(slot, sizeof(Slot));
  test::WatchRelease(from.indexWord, sizeof(std::uint64_t));
  const test::AllocationCounts before = test::CurrentAllocations();
  DestroyValue(&onto);
  bool followed = false;
  for (const void* block : {static_cast<const void*>(from.slots[0]), static_cast<const void*>(from.slots[1]),
                            static_cast<const void*>(from.slots[2]), static_cast<const void*>(from.indexWord)}) {
    followed = !test::TakeReleasedBytes(block).empty() || followed;
  }
  EXPECT_FALSE(followed) << "the copy's release freed the other variable's blocks";
  EXPECT_EQ(test::CurrentAllocations().liveBlocks, before.liveBlocks);
  std::uint64_t read = 0;
  EXPECT_TRUE(other.Read(read)) << "the other variable is whole";
  if (followed) {
    // Its blocks are gone: keep its release from freeing them twice.
    std::memset(static_cast<void*>(&from), 0, sizeof(void*));
  }
  std::memcpy(static_cast<void*>(&onto), saved, sizeof(saved));
}

}  // namespace
}  // namespace hush::value
