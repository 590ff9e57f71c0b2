// The library under load from many threads at once, within the callers' rules: calls
// that draw random numbers (creation, writes, adds, subtractions) come from one thread
// at a time, no two calls on one handle overlap, and ReleaseHushDataAll runs alone.
// Everything else overlaps here: readers of their own variables, a drawing thread that
// creates, writes, adds to and releases others, and threads that register, read and
// remove through the registry at once. Every value is checked while it runs and at the
// end; ThreadSanitizer watches the same run in the tsan build.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "library_doors.h"
#include "api/process_state.h"
#include "counting_allocator.h"
#include "hush.h"
#include "value/creation.h"
#include "value/read_write.h"
#include "value/value_kinds.h"

namespace hush {
namespace {

constexpr int kReaders = 4;
constexpr int kVariablesPerReader = 8;
constexpr int kDrawingOperations = 20000;
constexpr int kRegistrars = 3;
constexpr int kVariablesPerRegistrar = 1500;
// Every registrar starts its walks from the same few numbers, so that walks collide
// and pass each other under the mutex; far enough above 1 that no walk runs out.
constexpr std::int64_t kSharedCandidates = 1000000;
constexpr int kCandidateSpread = 16;

// What one thread saw go wrong; read only after the thread is joined.
struct Findings {
  std::uint64_t calls = 0;
  std::uint64_t wrong = 0;
  std::int64_t firstWrong = 0;  // the handle, or the drawing thread's step

  void Check(bool right, std::int64_t where) {
    ++calls;
    if (right) return;
    if (wrong++ == 0) firstWrong = where;
  }
};

// The 8 bytes a variable should hold, kept by the one thread that may write it, with
// the library's view rules applied to them.
struct Modelled {
  std::int64_t handle;
  std::uint64_t word;
};

std::uint64_t FloatWord(float value) { return std::bit_cast<std::uint32_t>(value); }
float FloatOf(std::uint64_t word) { return std::bit_cast<float>(static_cast<std::uint32_t>(word)); }

bool ReadsAs(std::int64_t handle, std::uint64_t word) {
  return static_cast<std::uint64_t>(GetHushData(handle)) == word &&
         std::bit_cast<std::uint64_t>(GetHushDataDouble(handle)) == word &&
         std::bit_cast<std::uint32_t>(GetHushDataFloat(handle)) == static_cast<std::uint32_t>(word);
}

// One step of the drawing thread on its own variables: create, write, add, subtract in
// every view, or release. Returns false when a result differs from the model.
bool DrawingStep(std::mt19937_64& random, std::vector<Modelled>& own) {
  const std::uint64_t choice = own.size() < 8 ? 0 : random() % 10;
  if (choice == 0) {
    const std::int64_t handle = CreateHushData(static_cast<std::int32_t>(1 + random() % 3));
    if (handle == 0) return false;
    own.push_back({handle, 0});
    return true;
  }
  Modelled& variable = own[random() % own.size()];
  const std::int64_t h = variable.handle;
  const std::uint64_t operand = random();
  // The model does the library's own binary64 or binary32 operation, so stored bits of
  // any kind (NaNs from an integer write included) give the same result in both.
  const double d = static_cast<double>(operand % 1000) / 8.0;
  const float f = static_cast<float>(operand % 1000) / 8.0f;
  std::uint8_t result = 0;
  switch (choice) {
    case 1:
      result = SetHushData(h, static_cast<std::int64_t>(operand));
      variable.word = operand;
      break;
    case 2:
      result = AddHushData(h, static_cast<std::int64_t>(operand));
      variable.word += operand;
      break;
    case 3:
      result = SubHushData(h, static_cast<std::int64_t>(operand));
      variable.word -= operand;
      break;
    case 4:
      result = SetHushDataDouble(h, d);
      variable.word = std::bit_cast<std::uint64_t>(d);
      break;
    case 5:
      result = AddHushDataDouble(h, d);
      variable.word = std::bit_cast<std::uint64_t>(std::bit_cast<double>(variable.word) + d);
      break;
    case 6:
      result = SubHushDataFloat(h, f);
      variable.word = FloatWord(FloatOf(variable.word) - f);
      break;
    case 7:
      result = SetHushDataFloat(h, f);
      variable.word = FloatWord(f);
      break;
    case 8:
      return ReadsAs(h, variable.word);
    default:
      // No call on the number after this: another thread may be issued it at once.
      ReleaseHushData(h);
      variable = own.back();
      own.pop_back();
      return true;
  }
  return result == 1;
}

// The whole run, in a scope of its own so that the test can count live blocks after
// every container of it is gone.
void RunStress() {
  std::mt19937_64 setup(0x5eed);

  // The readers' variables, made and written before any thread starts: creation and
  // writes draw, and only the drawing thread may draw once the threads run.
  std::vector<std::vector<Modelled>> readerVariables(kReaders);
  for (auto& variables : readerVariables) {
    for (int i = 0; i < kVariablesPerReader; ++i) {
      const std::int64_t handle = CreateHushData(1 + i % 3);
      ASSERT_NE(handle, 0);
      const std::uint64_t word = setup();
      ASSERT_EQ(SetHushData(handle, static_cast<std::int64_t>(word)), 1);
      variables.push_back({handle, word});
    }
  }

  // The registrars' variables, made through the internals with a value written, not
  // yet registered: the registrars file them under handles of their own walks.
  struct Unfiled {
    value::ProtectedValue* variable;
    std::uint64_t checkWord;
    std::uint64_t word;
  };
  std::vector<std::vector<Unfiled>> registrarVariables(kRegistrars);
  for (auto& variables : registrarVariables) {
    for (int i = 0; i < kVariablesPerRegistrar; ++i) {
      const value::CreatedValue created = value::CreateValue(1 + i % 3);
      ASSERT_NE(created.variable, nullptr);
      const std::uint64_t word = setup();
      const std::uint64_t checkWord = value::WriteValue(*created.variable, created.firstCheckWord, &word, 8);
      ASSERT_NE(checkWord, 0u);
      variables.push_back({created.variable, checkWord, word});
    }
  }

  std::atomic<int> busy{1 + kRegistrars};
  std::vector<Findings> readerFindings(kReaders);
  std::vector<Findings> registrarFindings(kRegistrars);
  std::vector<std::vector<Modelled>> registrarKept(kRegistrars);
  Findings drawerFindings;
  std::vector<Modelled> drawerOwn;

  std::vector<std::thread> threads;
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      const auto& variables = readerVariables[static_cast<std::size_t>(r)];
      Findings& findings = readerFindings[static_cast<std::size_t>(r)];
      // At least a few rounds, and on until every writer is done.
      for (int round = 0; round < 50 || busy.load() > 0; ++round) {
        for (const Modelled& variable : variables) {
          findings.Check(ReadsAs(variable.handle, variable.word), variable.handle);
        }
      }
    });
  }
  threads.emplace_back([&] {
    std::mt19937_64 random(0xd7a3);
    for (int i = 0; i < kDrawingOperations; ++i) drawerFindings.Check(DrawingStep(random, drawerOwn), i);
    --busy;
  });
  for (int t = 0; t < kRegistrars; ++t) {
    threads.emplace_back([&, t] {
      registry::HandleRegistry& registry = *api::ActiveRegistry();
      Findings& findings = registrarFindings[static_cast<std::size_t>(t)];
      int i = 0;
      for (const Unfiled& unfiled : registrarVariables[static_cast<std::size_t>(t)]) {
        const std::int64_t candidate = kSharedCandidates + i % kCandidateSpread;
        const std::int64_t handle = registry.Register(candidate, unfiled.variable);
        findings.Check(handle != 0 && registry.UpdateCheckWord(handle, unfiled.checkWord), handle);
        findings.Check(ReadsAs(handle, unfiled.word), handle);
        if (i % 4 == 0) {
          ReleaseHushData(handle);
        } else if (i % 4 == 2) {
          value::ProtectedValue* removed = nullptr;
          findings.Check(registry.Remove(handle, removed) && removed == unfiled.variable, handle);
          value::DestroyValue(removed);
        } else {
          registrarKept[static_cast<std::size_t>(t)].push_back({handle, unfiled.word});
        }
        ++i;
      }
      --busy;
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int r = 0; r < kReaders; ++r) {
    const Findings& findings = readerFindings[static_cast<std::size_t>(r)];
    EXPECT_EQ(findings.wrong, 0u) << "reader " << r << " of " << findings.calls
                                  << " reads; first wrong handle " << findings.firstWrong;
  }
  EXPECT_EQ(drawerFindings.wrong, 0u) << "drawing thread, first wrong at step " << drawerFindings.firstWrong;
  for (int t = 0; t < kRegistrars; ++t) {
    const Findings& findings = registrarFindings[static_cast<std::size_t>(t)];
    EXPECT_EQ(findings.wrong, 0u) << "registrar " << t << ", first wrong handle " << findings.firstWrong;
  }

  // The final state: every surviving variable holds what its one writer last wrote,
  // and the registry holds exactly the survivors.
  std::vector<const std::vector<Modelled>*> survivors = {&drawerOwn};
  for (const auto& variables : readerVariables) survivors.push_back(&variables);
  for (const auto& kept : registrarKept) survivors.push_back(&kept);
  std::size_t count = 0;
  for (const std::vector<Modelled>* group : survivors) {
    for (const Modelled& variable : *group) {
      EXPECT_TRUE(ReadsAs(variable.handle, variable.word)) << "handle " << variable.handle;
    }
    count += group->size();
  }
  EXPECT_EQ(EntriesForTesting(*api::ActiveRegistry()).size(), count);
  ReleaseHushDataAll();
}

TEST(ConcurrencyStress, ReadersDrawerAndRegistrarsOverlapWithinTheCallersRules) {
  ASSERT_NE(api::ActiveRegistry(), nullptr);
  const std::int64_t liveAtStart = test::CurrentAllocations().liveBlocks;
  RunStress();
  EXPECT_TRUE(EntriesForTesting(*api::ActiveRegistry()).empty());
  EXPECT_EQ(test::CurrentAllocations().liveBlocks, liveAtStart) << "blocks left after releasing everything";
}

}  // namespace
}  // namespace hush
