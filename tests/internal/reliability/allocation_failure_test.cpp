// Every allocation an exported function makes, failed in turn: the k-th allocation of
// the call fails (once, or from k on for ever) for k = 0, 1, 2, ... until a call runs
// to its end without meeting the armed failure. A call that met one must give its
// failure result and leave the library as it found it: the same registry entries, the
// same number of live blocks, and every later call working. The live-block count is the
// leak check on every platform; natively LeakSanitizer watches as well.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "library_doors.h"
#include "api/process_state.h"
#include "counting_allocator.h"
#include "hush.h"
#include "random/process_random.h"

namespace hush {
namespace {

// The allocations of one creation, in the order the library makes them. Only the
// index word comes from the raw allocator.
constexpr std::array<const char*, 7> kCreationAllocations = {
    "the variable", "slot 0", "slot 1", "slot 2", "the index word", "the registry entry", "the map node"};
constexpr std::uint64_t kIndexWordAllocation = 4;

// Everything the registry holds, as numbers: key -> (handle field, expected check word,
// masked variable). Taken with no failure armed, since the copy allocates.
using RegistryContents = std::map<std::int64_t, std::tuple<std::int64_t, std::uint64_t, std::uint64_t>>;

RegistryContents RegistryNow() {
  RegistryContents contents;
  for (const auto& [key, entry] : EntriesForTesting(*api::ActiveRegistry())) {
    contents.emplace(key, std::make_tuple(entry->handle, entry->expectedCheckWord, entry->maskedVariable));
  }
  return contents;
}

class AllocationFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(api::ActiveRegistry(), nullptr);
    // The first creation of the process makes CounterRandom, and the device read that
    // seeds it may allocate: make it now, so that it is no allocation point of a call.
    random::CounterRandom();
    // Variables that must come through every failure untouched; they also give the
    // failed insertions a map with nodes to rebalance.
    for (std::int32_t i = 0; i < 6; ++i) {
      const std::int64_t handle = CreateHushData(1 + i % 3);
      ASSERT_NE(handle, 0);
      ASSERT_EQ(SetHushData(handle, 1000 + i), 1);
      bystanders_.emplace_back(handle, 1000 + i);
    }
  }
  void TearDown() override { ReleaseHushDataAll(); }

  // The library after a failure: the bystanders read what they held, and a new
  // variable can be made, written, added to, read and released.
  void ExpectLibraryWorks(const std::string& after) {
    for (const auto& [handle, value] : bystanders_) {
      EXPECT_EQ(GetHushData(handle), value) << "a bystander changed after " << after;
    }
    const std::int64_t live = test::CurrentAllocations().liveBlocks;
    const std::int64_t handle = CreateHushData(3);
    ASSERT_NE(handle, 0) << "no creation after " << after;
    EXPECT_EQ(SetHushData(handle, -7), 1);
    EXPECT_EQ(AddHushData(handle, 10), 1);
    EXPECT_EQ(GetHushData(handle), 3) << "after " << after;
    ReleaseHushData(handle);
    EXPECT_EQ(test::CurrentAllocations().liveBlocks, live) << "after " << after;
  }

  std::vector<std::pair<std::int64_t, std::int64_t>> bystanders_;
};

TEST_F(AllocationFailure, EveryAllocationOfACreationFailsItAndLeavesNothingBehind) {
  for (const std::int32_t kind : {1, 2, 3}) {
    for (const bool forever : {false, true}) {
      const std::string mode = forever ? "from it on" : "once";
      std::uint64_t k = 0;
      for (;; ++k) {
        ASSERT_LT(k, 64u) << "a creation that never stops allocating";
        const std::string what = k < kCreationAllocations.size() ? kCreationAllocations[k] : "none";
        const std::string label = "kind " + std::to_string(kind) + ", allocation " + std::to_string(k) +
                                  " (" + what + ") failed " + mode;
        const RegistryContents before = RegistryNow();
        const test::AllocationCounts countsBefore = test::CurrentAllocations();
        std::int64_t handle = 0;
        std::uint64_t attempts = 0;
        {
          const test::ScopedAllocationFailure failure(k, forever);
          handle = CreateHushData(kind);
          attempts = test::AllocationAttempts();
        }
        const test::AllocationCounts countsAfter = test::CurrentAllocations();

        if (attempts <= k) {
          // The armed failure lay beyond the call's last allocation: it completed.
          ASSERT_NE(handle, 0) << label;
          EXPECT_EQ(RegistryNow().size(), before.size() + 1) << label;
          EXPECT_EQ(GetHushData(handle), 0) << label;
          ReleaseHushData(handle);
          EXPECT_EQ(test::CurrentAllocations().liveBlocks, countsBefore.liveBlocks) << label;
          break;
        }

        EXPECT_EQ(handle, 0) << label;
        EXPECT_EQ(RegistryNow(), before) << label << ": the registry changed";
        EXPECT_EQ(countsAfter.liveBlocks, countsBefore.liveBlocks) << label << ": blocks left allocated";
        // Which allocator the failed attempt belonged to: the allocations before it
        // succeeded, and only the index word comes from the raw allocator.
        const std::uint64_t rawMade = countsAfter.rawAllocations - countsBefore.rawAllocations;
        const std::uint64_t objectsMade = countsAfter.objectAllocations - countsBefore.objectAllocations;
        EXPECT_EQ(rawMade, k > kIndexWordAllocation ? 1u : 0u) << label;
        EXPECT_EQ(objectsMade + rawMade, k) << label << ": the failed allocation was not the k-th";
        ExpectLibraryWorks(label);
      }
      EXPECT_EQ(k, kCreationAllocations.size())
          << "kind " << kind << ": a creation allocates the variable, three slots, the index word, "
          << "an entry and a map node, and nothing else";
    }
  }
}

// The fourteen other functions allocate nothing, so with every allocation failing
// they still do their work, on live handles and on handles that name nothing.
TEST_F(AllocationFailure, NoOtherFunctionAllocates) {
  const std::int64_t h = CreateHushData(2);
  ASSERT_NE(h, 0);
  const std::int64_t released = CreateHushData(1);
  ASSERT_NE(released, 0);
  ReleaseHushData(released);

  struct Call {
    const char* name;
    std::function<bool()> run;  // true when the call gave the result it should
  };
  const std::vector<Call> calls = {
      {"SetHushData", [&] { return SetHushData(h, 40) == 1; }},
      {"AddHushData", [&] { return AddHushData(h, 3) == 1; }},
      {"SubHushData", [&] { return SubHushData(h, 1) == 1; }},
      {"GetHushData", [&] { return GetHushData(h) == 42; }},
      {"SetHushDataDouble", [&] { return SetHushDataDouble(h, 1.5) == 1; }},
      {"AddHushDataDouble", [&] { return AddHushDataDouble(h, 0.75) == 1; }},
      {"SubHushDataDouble", [&] { return SubHushDataDouble(h, 0.25) == 1; }},
      {"GetHushDataDouble", [&] { return GetHushDataDouble(h) == 2.0; }},
      {"SetHushDataFloat", [&] { return SetHushDataFloat(h, 2.5f) == 1; }},
      {"AddHushDataFloat", [&] { return AddHushDataFloat(h, 1.0f) == 1; }},
      {"SubHushDataFloat", [&] { return SubHushDataFloat(h, 0.5f) == 1; }},
      {"GetHushDataFloat", [&] { return GetHushDataFloat(h) == 3.0f; }},
      {"GetHushData of a released handle", [&] { return GetHushData(released) == 0; }},
      {"SetHushData of a released handle", [&] { return SetHushData(released, 5) == 0; }},
      {"AddHushDataDouble of handle 0", [&] { return AddHushDataDouble(0, 1.0) == 0; }},
      {"SubHushDataFloat of handle -1", [&] { return SubHushDataFloat(-1, 1.0f) == 0; }},
      {"ReleaseHushData of a released handle", [&] { ReleaseHushData(released); return true; }},
  };
  for (const bool forever : {false, true}) {
    ASSERT_EQ(SetHushData(h, 0), 1);
    for (const Call& call : calls) {
      const RegistryContents before = RegistryNow();
      const std::int64_t live = test::CurrentAllocations().liveBlocks;
      bool gaveItsResult = false;
      std::uint64_t attempts = 0;
      {
        const test::ScopedAllocationFailure failure(0, forever);
        gaveItsResult = call.run();
        attempts = test::AllocationAttempts();
      }
      EXPECT_TRUE(gaveItsResult) << call.name;
      EXPECT_EQ(attempts, 0u) << call.name << " allocated";
      EXPECT_EQ(test::CurrentAllocations().liveBlocks, live) << call.name;
      const RegistryContents after = RegistryNow();
      ASSERT_EQ(after.size(), before.size()) << call.name;
      for (const auto& [key, fields] : before) {
        ASSERT_EQ(after.count(key), 1u) << call.name;
        // A write moves the expected check word on; nothing else of an entry changes.
        EXPECT_EQ(std::get<0>(after.at(key)), std::get<0>(fields)) << call.name;
        EXPECT_EQ(std::get<2>(after.at(key)), std::get<2>(fields)) << call.name;
        if (key != h) {
          EXPECT_EQ(std::get<1>(after.at(key)), std::get<1>(fields)) << call.name;
        }
      }
    }
  }

  // Releases free a variable's five blocks, its entry and its map node, and allocate
  // nothing to do it.
  for (const bool all : {false, true}) {
    const std::int64_t extra = CreateHushData(3);
    ASSERT_NE(extra, 0);
    const std::size_t entries = RegistryNow().size();
    const std::int64_t live = test::CurrentAllocations().liveBlocks;
    std::uint64_t attempts = 0;
    {
      const test::ScopedAllocationFailure failure(0, true);
      if (all) {
        ReleaseHushDataAll();
      } else {
        ReleaseHushData(extra);
      }
      attempts = test::AllocationAttempts();
    }
    const char* name = all ? "ReleaseHushDataAll" : "ReleaseHushData";
    EXPECT_EQ(attempts, 0u) << name << " allocated";
    const auto gone = static_cast<std::int64_t>(all ? entries : 1);
    EXPECT_EQ(test::CurrentAllocations().liveBlocks, live - 7 * gone) << name;
    EXPECT_EQ(RegistryNow().size(), entries - static_cast<std::size_t>(gone)) << name;
    EXPECT_EQ(GetHushData(extra), 0) << name;
  }
  bystanders_.clear();
  const std::int64_t after = CreateHushData(1);
  EXPECT_NE(after, 0) << "no creation after the releases";
}

}  // namespace
}  // namespace hush
