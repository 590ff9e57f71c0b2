// The wrapper's locks against the shipped library: every drawing call of an object
// waits for the module's drawing lock, every call on an object waits for the object's
// own lock, reads of different objects do not wait for each other, and the unlocked
// objects wait for nothing. Then the patterns a game writes without a lock of its own,
// which the locks make safe: ThreadSanitizer watches them in the tsan build, and the
// checked build of the library stops on any call that breaks a rule.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "hush.hpp"

namespace {

using namespace std::chrono_literals;

// Long enough for a call that does not wait to have finished many times over.
constexpr auto kWaitedLongEnough = 50ms;

// Runs `call` on a thread of its own and says whether it is still running after
// kWaitedLongEnough; the thread is joined once `release` has run.
bool StillWaitsUntil(const std::function<void()>& call, const std::function<void()>& release) {
  std::atomic<bool> done{false};
  std::thread caller([&] {
    call();
    done.store(true);
  });
  std::this_thread::sleep_for(kWaitedLongEnough);
  const bool waited = !done.load();
  release();
  caller.join();
  return waited;
}

struct DrawingCall {
  const char* name;
  std::function<void(hush::Int64&)> call;
};

TEST(WrapperLocks, EveryDrawingCallWaitsForTheModulesDrawingLock) {
  const DrawingCall calls[] = {
      {"construction", [](hush::Int64& v) { v = hush::Int64(3); }},
      {"= v", [](hush::Int64& v) { v = 3; }},
      {"+=", [](hush::Int64& v) { v += 3; }},
      {"-=", [](hush::Int64& v) { v -= 3; }},
      {"++", [](hush::Int64& v) { ++v; }},
      {"postfix --", [](hush::Int64& v) { v--; }},
      {"set", [](hush::Int64& v) { v.set(3); }},
      {"add", [](hush::Int64& v) { v.add(3); }},
      {"sub", [](hush::Int64& v) { v.sub(3); }},
  };
  for (const DrawingCall& c : calls) {
    hush::Int64 gold(10);
    std::unique_lock<std::mutex> drawing(hush::detail::DrawingMutex());
    EXPECT_TRUE(StillWaitsUntil([&] { c.call(gold); }, [&] { drawing.unlock(); }))
        << c.name << " ran while another drawing call held the lock";
    EXPECT_TRUE(gold.last_write_ok()) << c.name;
  }
}

TEST(WrapperLocks, ACallOnAnObjectWaitsForTheCallOnItThatRunsAndOtherObjectsDoNot) {
  hush::Int64 shared(5);
  hush::Int64 other(7);
  std::unique_lock<std::mutex> drawing(hush::detail::DrawingMutex());
  // A write that holds `shared`'s lock while it waits for the drawing lock.
  std::thread writer([&] { shared += 1; });
  std::this_thread::sleep_for(kWaitedLongEnough);

  // Another object's read, and its release, go through meanwhile (on a thread that
  // holds no lock, as a game's would: this one holds the drawing lock).
  std::int64_t otherRead = 0;
  std::thread otherCaller([&] {
    otherRead = other.get();
    other.reset();
  });
  otherCaller.join();
  EXPECT_EQ(otherRead, 7);
  std::int64_t readWhileWritten = 0;
  EXPECT_TRUE(StillWaitsUntil([&] { readWhileWritten = shared.get(); }, [&] { drawing.unlock(); }))
      << "a read of an object came between its write's steps";
  writer.join();
  EXPECT_EQ(readWhileWritten, 6) << "the read ran after the write, not beside it";
  EXPECT_FALSE(other.valid()) << "the other object's reset did not go through";
}

TEST(WrapperLocks, TheUnlockedObjectsWaitForNoLock) {
  std::unique_lock<std::mutex> drawing(hush::detail::DrawingMutex());
  std::atomic<bool> done{false};
  std::thread caller([&] {
    hush::unlocked::Int64 gold(1);
    gold += 2;
    gold.set(gold.get() * 2);
    done.store(gold.get() == 6);
  });
  caller.join();  // would never return if the unlocked objects took the drawing lock
  drawing.unlock();
  EXPECT_TRUE(done.load());
}

// ---- What a game writes without locks of its own -------------------------------------

constexpr int kThreads = 4;
constexpr int kRounds = 2000;

TEST(WrapperThreads, ThreadsAddingToTheirOwnObjectsAndMakingNewOnesKeepEveryValue) {
  std::vector<hush::Int64> scores(kThreads);
  std::vector<std::int64_t> made(kThreads, 0);
  std::vector<std::thread> players;
  for (int t = 0; t < kThreads; ++t) {
    players.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        scores[static_cast<std::size_t>(t)] += round % 7 + 1;
        if (round % 100 == 0) {
          hush::Double bonus = 0.5;  // a creation and a write on this thread
          bonus += 0.25;
          if (bonus.get() == 0.75) ++made[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& player : players) player.join();
  std::int64_t expected = 0;
  for (int round = 0; round < kRounds; ++round) expected += round % 7 + 1;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(scores[static_cast<std::size_t>(t)].get(), expected) << "thread " << t;
    EXPECT_EQ(made[static_cast<std::size_t>(t)], kRounds / 100) << "thread " << t;
  }
}

TEST(WrapperThreads, OneObjectWrittenByTheGameAndReadByAHudKeepsItsValue) {
  hush::Int64 gold(0);
  std::atomic<bool> playing{true};
  std::atomic<std::int64_t> wrong{0};
  std::vector<std::thread> huds;
  for (int h = 0; h < kThreads - 1; ++h) {
    huds.emplace_back([&] {
      std::int64_t last = 0;
      while (playing.load()) {
        const std::optional<std::int64_t> now = gold.try_get();
        // Only ever adds, so a read never goes back and never fails.
        if (!now || *now < last) wrong.fetch_add(1);
        if (now) last = *now;
      }
    });
  }
  for (int round = 0; round < kRounds; ++round) {
    gold += 2;
    ++gold;
  }
  playing.store(false);
  for (std::thread& hud : huds) hud.join();
  EXPECT_EQ(gold.get(), 3 * kRounds);
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
