/*
 * Exercises the handle registry from plain filing and lookup through damaged entries and failing
 * storage to several threads at once. Register files a variable under the candidate or the nearest
 * free number below it, and the other calls find that entry again by number, except RemoveFirst,
 * which takes the lowest key. Tests reach into the map through EntriesForTesting to damage an
 * entry or count what is filed. A registry that still holds entries has to be drained, or its
 * entries deleted by hand, before the test ends.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "library_doors.h"
#include "counting_allocator.h"
#include "registry/handle_registry.h"

namespace hush::registry {
namespace {

using value::ProtectedValue;

// The registry never looks inside a variable: distinct addresses serve as variables.
ProtectedValue* Fake(std::uintptr_t n) { return reinterpret_cast<ProtectedValue*>(0x10000 + 16 * n); }

// A registry's destructor frees its map but not its entries (they outlive an unload by
// design): a test registry takes its entries out before it goes, or they leak.
void Drain(HandleRegistry& registry) {
  ProtectedValue* variable = nullptr;
  // RemoveFirst goes by key order and does not compare the handle field, so this also empties
  // registries whose entries a test has damaged. Remove would refuse those.
  while (registry.RemoveFirst(variable)) {
  }
}

class Registry : public ::testing::Test {
 protected:
  // The destructor body runs before the members are destroyed, so the registry is still whole
  // while it is drained.
  ~Registry() override { Drain(registry); }
  // Uses EXPECT because ASSERT needs a function that returns void. After a failed lookup the test
  // goes on with the word as it stands.
  std::uint64_t ExpectedOf(std::int64_t handle) {
    std::uint64_t word = 0;
    ProtectedValue* variable = nullptr;
    EXPECT_TRUE(registry.Lookup(handle, word, variable)) << handle;
    return word;
  }
  HandleRegistry registry;
};

TEST_F(Registry, RegisterIssuesTheCandidateAndLookupGivesItBack) {
  EXPECT_EQ(registry.Register(1000, Fake(1)), 1000);
  std::uint64_t word = 0;
  ProtectedValue* variable = nullptr;
  ASSERT_TRUE(registry.Lookup(1000, word, variable));
  EXPECT_EQ(word, 1000u);
  EXPECT_EQ(variable, Fake(1));
  EXPECT_NE(EntriesForTesting(registry).at(1000)->maskedVariable, reinterpret_cast<std::uintptr_t>(Fake(1)))
      << "the registry keeps no plain address";
}

TEST_F(Registry, CollisionsWalkDownAndKeepTheFirstCheckWord) {
  EXPECT_EQ(registry.Register(7, Fake(1)), 7);
  EXPECT_EQ(registry.Register(7, Fake(2)), 6);
  EXPECT_EQ(registry.Register(7, Fake(3)), 5);
  // The first check word is the candidate asked for, not the number issued: the third call asks
  // for 7, finds 7 and 6 taken, is given 5 and still starts with word 7.
  for (const std::int64_t handle : {7, 6, 5}) EXPECT_EQ(ExpectedOf(handle), 7u);
}

TEST_F(Registry, WalkDownStopsBeforeZero) {
  // The numbers in taken are filed in the order listed and each must get its own number, so a list
  // may not repeat one. An issued value of 0 means that the registration is refused.
  struct Case {
    std::vector<std::int64_t> taken;
    std::int64_t candidate;
    std::int64_t issued;
  };
  // With 5, 4 and 2 taken, candidate 5 steps over 5 and 4 and stops at 3. With 1, 2 and 3 taken,
  // candidate 3 runs out at 1 and gives 0, which is never a handle.
  const std::vector<Case> cases = {
      {{1, 2, 3}, 3, 0}, {{1, 3}, 3, 2}, {{1}, 1, 0}, {{}, 1, 1}, {{2}, 1, 1},
      {{5, 4, 2}, 5, 3}, {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 10, 0}, {{100, 99, 50}, 100, 98},
  };
  for (const Case& c : cases) {
    HandleRegistry fresh;
    for (const std::int64_t handle : c.taken) ASSERT_EQ(fresh.Register(handle, Fake(1)), handle);
    // Counted after the taken numbers are filed, so that the difference below belongs to the one
    // call under test.
    const test::AllocationCounts before = test::CurrentAllocations();
    EXPECT_EQ(fresh.Register(c.candidate, Fake(2)), c.issued) << "candidate " << c.candidate;
    EXPECT_EQ(EntriesForTesting(fresh).size(), c.taken.size() + (c.issued != 0 ? 1 : 0));
    if (c.issued == 0) {
      EXPECT_EQ(test::CurrentAllocations().liveBlocks, before.liveBlocks) << "entry not discarded";
    }
    Drain(fresh);
  }
}

TEST_F(Registry, UnknownHandlesAreNotFoundAndChangeNothing) {
  ASSERT_EQ(registry.Register(42, Fake(1)), 42);
  std::uint64_t word = 0;
  ProtectedValue* variable = nullptr;
  // 42 + 2^32 has the same low 32 bits as 42, so a handle cut to 32 bits on its way to the map
  // would be found here.
  for (const std::int64_t handle : {0LL, -1LL, 41LL, 43LL, 42LL + (1LL << 32), -42LL}) {
    EXPECT_FALSE(registry.Lookup(handle, word, variable)) << handle;
    EXPECT_FALSE(registry.UpdateCheckWord(handle, 5)) << handle;
    EXPECT_FALSE(registry.Remove(handle, variable)) << handle;
  }
  EXPECT_EQ(EntriesForTesting(registry).size(), 1u);
  EXPECT_EQ(ExpectedOf(42), 42u);
}

TEST_F(Registry, UpdateCheckWordIsSeenByLookup) {
  ASSERT_EQ(registry.Register(9, Fake(1)), 9);
  ASSERT_TRUE(registry.UpdateCheckWord(9, 0xfeedbeefULL));
  EXPECT_EQ(ExpectedOf(9), 0xfeedbeefULL);
  // The low 32 bits of this word are all zero, so a narrower field would give back 0.
  ASSERT_TRUE(registry.UpdateCheckWord(9, 1ULL << 40));
  EXPECT_EQ(ExpectedOf(9), 1ULL << 40) << "all 64 bits are kept";
}

TEST_F(Registry, RemoveGivesTheVariableOnceAndFreesTheNumber) {
  ASSERT_EQ(registry.Register(30, Fake(4)), 30);
  const test::AllocationCounts before = test::CurrentAllocations();
  ProtectedValue* variable = nullptr;
  ASSERT_TRUE(registry.Remove(30, variable));
  EXPECT_EQ(variable, Fake(4));
  EXPECT_LT(test::CurrentAllocations().liveBlocks, before.liveBlocks) << "entry and node freed";
  // Only one call may be given the variable; a second success would hand the same address to two
  // owners.
  EXPECT_FALSE(registry.Remove(30, variable));
  std::uint64_t word = 0;
  EXPECT_FALSE(registry.Lookup(30, word, variable));
  EXPECT_EQ(registry.Register(30, Fake(5)), 30) << "a removed number is issued again";
}

TEST_F(Registry, RemoveFirstTakesHandlesInAscendingOrder) {
  ProtectedValue* variable = nullptr;
  EXPECT_FALSE(registry.RemoveFirst(variable));
  ASSERT_EQ(registry.Register(7, Fake(7)), 7);
  ASSERT_EQ(registry.Register(3, Fake(3)), 3);
  ASSERT_EQ(registry.Register(5, Fake(5)), 5);
  // Each fake address carries the number of its handle, so the variable returned shows which entry
  // was taken. The order follows the keys, not the order of filing, which was 7, 3, 5.
  for (const std::uintptr_t n : {3u, 5u, 7u}) {
    ASSERT_TRUE(registry.RemoveFirst(variable));
    EXPECT_EQ(variable, Fake(n));
  }
  EXPECT_FALSE(registry.RemoveFirst(variable));
}

TEST_F(Registry, AnEntryWhoseHandleFieldDisagreesIsOnlyReachedByRemoveFirst) {
  ASSERT_EQ(registry.Register(20, Fake(1)), 20);
  // The map key stays 20 while the entry now says 21, so every call that compares the two must
  // treat the entry as absent.
  EntriesForTesting(registry).at(20)->handle = 21;
  std::uint64_t word = 0;
  ProtectedValue* variable = nullptr;
  EXPECT_FALSE(registry.Lookup(20, word, variable));
  EXPECT_FALSE(registry.UpdateCheckWord(20, 3));
  EXPECT_FALSE(registry.Remove(20, variable));
  EXPECT_EQ(registry.Register(20, Fake(2)), 19) << "its key still counts as taken";
  // The new entry sits under key 19 and the damaged one under 20, so the new one comes out first.
  ASSERT_TRUE(registry.RemoveFirst(variable));
  EXPECT_EQ(variable, Fake(2));
  ASSERT_TRUE(registry.RemoveFirst(variable));
  EXPECT_EQ(variable, Fake(1));
}

// A write visits its entry twice and an add three times, and the registry remembers
// the entry it last filed or found so that the later visits skip the tree walk. These
// tests take that memory through everything that could make it answer wrongly.

TEST_F(Registry, AnEntryTakenOutIsNotReachedAgainThroughTheMemory) {
  struct Case {
    const char* how;
    bool byRemoveFirst;
  };
  for (const Case& c : {Case{"Remove", false}, Case{"RemoveFirst", true}}) {
    HandleRegistry fresh;
    ASSERT_EQ(fresh.Register(40, Fake(1)), 40);
    ASSERT_EQ(fresh.Register(90, Fake(2)), 90);
    // Found last, so remembered: a write's first visit.
    ASSERT_TRUE(fresh.UpdateCheckWord(40, 0xabcdULL));
    ProtectedValue* variable = nullptr;
    // 40 is the lower of the two keys, so RemoveFirst takes the same entry as Remove(40) and both
    // ways share the checks below.
    ASSERT_TRUE(c.byRemoveFirst ? fresh.RemoveFirst(variable) : fresh.Remove(40, variable)) << c.how;
    EXPECT_EQ(variable, Fake(1)) << c.how;
    std::uint64_t word = 0;
    // Cleared so that the null check after the failed calls shows that none of them wrote to it.
    variable = nullptr;
    EXPECT_FALSE(fresh.Lookup(40, word, variable)) << c.how;
    EXPECT_FALSE(fresh.UpdateCheckWord(40, 1)) << c.how;
    EXPECT_FALSE(fresh.Remove(40, variable)) << c.how;
    EXPECT_EQ(variable, nullptr) << c.how;
    ASSERT_TRUE(fresh.Lookup(90, word, variable)) << c.how;
    EXPECT_EQ(variable, Fake(2)) << c.how;
    EXPECT_EQ(EntriesForTesting(fresh).size(), 1u) << c.how;
    Drain(fresh);
  }
}

TEST_F(Registry, ANumberIssuedAgainNamesOnlyTheNewEntry) {
  ASSERT_EQ(registry.Register(40, Fake(1)), 40);
  ASSERT_EQ(registry.Register(39, Fake(2)), 39);
  ASSERT_TRUE(registry.UpdateCheckWord(40, 0xabcdULL));
  ProtectedValue* variable = nullptr;
  ASSERT_TRUE(registry.Remove(40, variable));
  // Filed under 40 by a walk down from 41 past a taken 41, with its own first word.
  ASSERT_EQ(registry.Register(41, Fake(3)), 41);
  ASSERT_EQ(registry.Register(41, Fake(4)), 40);
  std::uint64_t word = 0;
  ASSERT_TRUE(registry.Lookup(40, word, variable));
  EXPECT_EQ(variable, Fake(4));
  EXPECT_EQ(word, 41u) << "the new entry's first check word, not the old entry's last";
  ASSERT_TRUE(registry.UpdateCheckWord(39, 0x39ULL)) << "another entry found in between";
  variable = nullptr;
  ASSERT_TRUE(registry.Lookup(40, word, variable));
  EXPECT_EQ(variable, Fake(4));
  ASSERT_TRUE(registry.UpdateCheckWord(40, 0x4040ULL));
  EXPECT_EQ(ExpectedOf(40), 0x4040ULL);
  EXPECT_EQ(ExpectedOf(39), 0x39ULL);
  EXPECT_EQ(ExpectedOf(41), 41u);
}

TEST_F(Registry, TheMemoryAnswersForItsOwnNumberOnly) {
  ASSERT_EQ(registry.Register(20, Fake(1)), 20);
  ASSERT_EQ(registry.Register(30, Fake(2)), 30);
  std::uint64_t word = 0;
  ProtectedValue* variable = nullptr;
  // Register filed 30 last, so this lookup is what makes 20 the remembered entry before the
  // foreign numbers are tried.
  ASSERT_TRUE(registry.Lookup(20, word, variable));
  // The two values 2^32 away from 20 match it in the low 32 bits, which catches a comparison that
  // drops the upper half.
  for (const std::int64_t other : {21LL, 19LL, 20LL + (1LL << 32), 20LL - (1LL << 32), 0LL}) {
    EXPECT_FALSE(registry.Lookup(other, word, variable)) << other;
    EXPECT_FALSE(registry.UpdateCheckWord(other, 5)) << other;
    EXPECT_FALSE(registry.Remove(other, variable)) << other;
  }
  ASSERT_TRUE(registry.Lookup(30, word, variable));
  EXPECT_EQ(variable, Fake(2));
  EXPECT_EQ(ExpectedOf(20), 20u);
}

// An entry remembered and then damaged behind the registry's back, its handle field
// naming a number not filed (21) or filed under another entry (30): it is found
// neither under its key nor under the number it now names.
TEST_F(Registry, ARememberedEntryWhoseHandleFieldDisagreesIsStillNotFound) {
  for (const std::int64_t named : {21LL, 30LL}) {
    HandleRegistry fresh;
    ASSERT_EQ(fresh.Register(20, Fake(1)), 20);
    ASSERT_EQ(fresh.Register(30, Fake(2)), 30);
    std::uint64_t word = 0;
    ProtectedValue* variable = nullptr;
    // The entry must be remembered before its field is changed; otherwise the calls below would
    // test only the tree walk.
    ASSERT_TRUE(fresh.Lookup(20, word, variable));
    EntriesForTesting(fresh).at(20)->handle = named;
    EXPECT_FALSE(fresh.Lookup(20, word, variable)) << named;
    EXPECT_FALSE(fresh.UpdateCheckWord(20, 3)) << named;
    EXPECT_FALSE(fresh.Remove(20, variable)) << named;
    variable = nullptr;
    // 30 has a sound entry of its own, so the lookup must succeed and give Fake(2), not the
    // damaged entry that also claims 30. Nothing is filed under 21, so there every call must fail.
    if (named == 30) {
      ASSERT_TRUE(fresh.Lookup(30, word, variable));
      EXPECT_EQ(variable, Fake(2)) << "30's own entry";
    } else {
      EXPECT_FALSE(fresh.Lookup(named, word, variable)) << named;
      EXPECT_FALSE(fresh.UpdateCheckWord(named, 3)) << named;
      EXPECT_FALSE(fresh.Remove(named, variable)) << named;
    }
    EXPECT_EQ(EntriesForTesting(fresh).size(), 2u) << named;
    Drain(fresh);
  }
}

TEST_F(Registry, TwoThreadsVisitingTwoHandlesInTurnEachSeeOnlyTheirOwn) {
  constexpr std::uint64_t kRounds = 20000;
  ASSERT_EQ(registry.Register(1000, Fake(1)), 1000);
  ASSERT_EQ(registry.Register(2000, Fake(2)), 2000);
  // Each thread adds only to its own element, so the counts need no lock, and they are read after
  // both threads are joined.
  std::vector<int> wrong(2, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      const std::int64_t handle = 1000 * (t + 1);
      const ProtectedValue* own = Fake(static_cast<std::uintptr_t>(t + 1));
      for (std::uint64_t i = 1; i <= kRounds; ++i) {
        // A write's two visits and a read's one, each of which may find the other
        // thread's handle remembered.
        const std::uint64_t word = (static_cast<std::uint64_t>(t) << 32) | i;
        std::uint64_t seen = 0;
        ProtectedValue* variable = nullptr;
        const bool before = registry.Lookup(handle, seen, variable) && variable == own;
        const bool updated = registry.UpdateCheckWord(handle, word);
        variable = nullptr;
        // No other thread writes to this handle, so the word read back must be the one just
        // stored.
        const bool after = registry.Lookup(handle, seen, variable) && variable == own && seen == word;
        if (!before || !updated || !after) ++wrong[static_cast<std::size_t>(t)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong[0], 0);
  EXPECT_EQ(wrong[1], 0);
  EXPECT_EQ(ExpectedOf(1000), kRounds);
  EXPECT_EQ(ExpectedOf(2000), (1ULL << 32) | kRounds);
}

TEST_F(Registry, StorageFailuresInsertNothingAndLeakNothing) {
  ASSERT_EQ(registry.Register(500, Fake(1)), 500);
  // Failing allocation 0 stops the entry itself. Failing allocation 1 stops the map node when the
  // entry already exists, so Register has to free that entry before it returns 0.
  for (std::uint64_t k = 0; k < 2; ++k) {
    const test::AllocationCounts before = test::CurrentAllocations();
    {
      const test::ScopedAllocationFailure failure(k, false);
      EXPECT_EQ(registry.Register(600, Fake(2)), 0) << "allocation " << k << " (entry, then node)";
    }
    EXPECT_EQ(test::CurrentAllocations().liveBlocks, before.liveBlocks);
    EXPECT_EQ(EntriesForTesting(registry).size(), 1u);
  }
  // Two allocations are let through and later ones fail, so success shows that Register needs no
  // third.
  const test::ScopedAllocationFailure none(2, true);
  EXPECT_EQ(registry.Register(600, Fake(2)), 600);
  EXPECT_EQ(test::AllocationAttempts(), 2u) << "an entry and a map node, nothing more";
  std::uint64_t word = 0;
  ProtectedValue* variable = nullptr;
  // The attempt count starts again here, which is why 0 is expected below although Register has
  // just made two.
  const test::ScopedAllocationFailure all(0, true);
  EXPECT_TRUE(registry.Lookup(600, word, variable));
  EXPECT_TRUE(registry.UpdateCheckWord(600, 1));
  EXPECT_TRUE(registry.Remove(600, variable));
  // 600 is already gone, so this takes out 500, the entry filed at the start.
  EXPECT_TRUE(registry.RemoveFirst(variable));
  EXPECT_EQ(test::AllocationAttempts(), 0u) << "only Register allocates";
}

TEST_F(Registry, DestructionReleasesNodesButNotEntries) {
  const test::AllocationCounts before = test::CurrentAllocations();
  RegistryEntry* kept = nullptr;
  {
    HandleRegistry doomed;
    ASSERT_EQ(doomed.Register(77, Fake(1)), 77);
    // The pointer has to be fetched while the registry lives, because the map that leads to it
    // goes with the registry.
    kept = EntriesForTesting(doomed).at(77);
  }
  EXPECT_EQ(test::CurrentAllocations().liveBlocks, before.liveBlocks + 1) << "the entry stays";
  // The registry no longer knows this entry, so the test owns it and has to free it.
  delete kept;
}

TEST_F(Registry, ThreadsRegisteringLookingUpAndRemovingAtOnceNeverShareAHandle) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2000;
  // Sized before the threads start, so the outer vector never moves while each thread appends to
  // its own list.
  std::vector<std::vector<std::int64_t>> issued(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Every thread starts from the same few candidates, so walks collide often.
        const std::int64_t handle = registry.Register(100000 + i % 50, Fake(static_cast<std::uintptr_t>(t * kPerThread + i)));
        // The walks cannot come near zero: at most 16,000 entries exist at once, so from 100000
        // the lowest number reached is above 84,000. A failed ASSERT here ends only this thread's
        // function.
        ASSERT_NE(handle, 0);
        std::uint64_t word = 0;
        ProtectedValue* variable = nullptr;
        ASSERT_TRUE(registry.Lookup(handle, word, variable));
        // t * kPerThread + i differs for every registration of every thread, so a match proves
        // that the lookup found this thread's own entry.
        ASSERT_EQ(variable, Fake(static_cast<std::uintptr_t>(t * kPerThread + i)));
        // Removing every third entry puts numbers back into use while other threads are walking
        // down past them. Each thread keeps 1333 of its 2000.
        if (i % 3 == 0) {
          ASSERT_TRUE(registry.Remove(handle, variable));
        } else {
          issued[static_cast<std::size_t>(t)].push_back(handle);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::int64_t> all;
  std::size_t count = 0;
  for (const auto& list : issued) {
    // The set drops repeated handles while count does not, so a handle held by two threads makes
    // the two sizes differ.
    all.insert(list.begin(), list.end());
    count += list.size();
  }
  EXPECT_EQ(all.size(), count) << "two live entries shared a handle";
  EXPECT_EQ(EntriesForTesting(registry).size(), count);
  ProtectedValue* variable = nullptr;
  while (registry.RemoveFirst(variable)) {
  }
}

}  // namespace
}  // namespace hush::registry
