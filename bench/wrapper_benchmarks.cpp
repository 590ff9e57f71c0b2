// The C++ wrapper's get, set and add against the C calls they are made of, on the same
// objects, in the same iterations: the cost of telling a failure from a stored value
// (the key, the verified add, the scrub after a write) and of the wrapper's locks, as a
// ratio. Then the locks alone: hush::Int64's get and add against hush::unlocked::Int64's
// on objects of their own, in the same iterations; and the value types: a
// hush::Protected<Vec3> and a decoyed hush::Int64 against hush::Int64, the same way.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hush.hpp"
#include "live_variables.h"
#include "suite.h"

namespace hush_bench {

namespace {

// The wrapper objects alive while a wrapper figure runs. They are the live variables
// of that figure: the suite's plain ones are released first, and these go again before
// any other figure sets up its live count.
// The handles are read once here: the C calls take them as a game that keeps them
// would, without the object's lock that handle() takes.
std::vector<hush::Int64> gWrappers;
std::vector<std::int64_t> gHandles;
std::vector<std::size_t> gOrder;
// The lock figures' second set, as many objects again: made for those figures only.
std::vector<hush::unlocked::Int64> gUnlocked;
// The value-type figures' sets, as many objects again each: a struct of two words and
// decoyed integers, made for those figures only and paired with gWrappers.
struct Vec3 {
  float x, y, z;
};
std::vector<hush::Protected<Vec3>> gVectors;
std::vector<hush::Int64> gDecoyed;

template <class Object>
void Fill(std::vector<Object>& objects, std::size_t count) {
  objects.clear();
  objects.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    objects.emplace_back(static_cast<std::int64_t>(i));
    if (!objects.back().valid()) {
      std::fprintf(stderr, "a wrapper object could not be made\n");
      std::exit(EXIT_FAILURE);
    }
  }
}

void MakeWrappers(const benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  if (gWrappers.size() == count && gUnlocked.empty() && gVectors.empty()) return;
  TheLiveVariables().Resize(0);
  gUnlocked.clear();
  gVectors.clear();
  gDecoyed.clear();
  Fill(gWrappers, count);
  gHandles.clear();
  for (const hush::Int64& wrapper : gWrappers) gHandles.push_back(wrapper.handle());
  gOrder = VisitingPositions(count);
}

void MakeLockedAndUnlocked(const benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  if (gUnlocked.size() == count && gWrappers.size() == count) return;
  MakeWrappers(state);
  Fill(gUnlocked, count);
}

void MakeValueTypes(const benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  if (gVectors.size() == count && gWrappers.size() == count) return;
  MakeWrappers(state);
  gVectors.reserve(count);
  gDecoyed.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const float f = static_cast<float>(i);
    gVectors.emplace_back(Vec3{f, f + 1, f + 2});
    gDecoyed.emplace_back(static_cast<std::int64_t>(i), hush::withDecoy);
    if (!gVectors.back().valid() || !gDecoyed.back().valid()) {
      std::fprintf(stderr, "a wrapper object could not be made\n");
      std::exit(EXIT_FAILURE);
    }
  }
}

constexpr std::size_t kTimedCalls = 1000;

double Seconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double>(elapsed).count();
}

// Each iteration makes kTimedCalls calls of the first kind on the next positions of
// the shuffled order, then the second kind's calls on the same positions in the same
// order, each after the same calls on the positions visited just before (to bring back
// the cache state of a run of calls of its own kind). A call is given its position and
// its step. The iteration's time is the first kind's alone; the counters
// ns_per_call, <second>_ns_per_call and ratio_to_<second> give both and their ratio.
template <class FirstCall, class SecondCall>
void Paired(benchmark::State& state, const char* second, FirstCall firstCall, SecondCall secondCall) {
  const std::size_t count = gOrder.size();
  const std::size_t warming = count < kTimedCalls ? count : kTimedCalls;
  std::uint64_t failures = 0;
  auto run = [&](std::size_t at, std::size_t calls, auto step) {
    for (std::size_t k = 0; k < calls; ++k) {
      if (!step(gOrder[at], k)) ++failures;
      if (++at == count) at = 0;
    }
  };
  std::size_t next = 0;
  double wrapperSeconds = 0;
  double cSeconds = 0;
  for (auto _ : state) {
    const std::size_t warmFrom = (next + count - warming) % count;
    run(warmFrom, warming, firstCall);
    const auto start = std::chrono::steady_clock::now();
    run(next, kTimedCalls, firstCall);
    const auto firstDone = std::chrono::steady_clock::now();
    run(warmFrom, warming, secondCall);
    const auto warmed = std::chrono::steady_clock::now();
    run(next, kTimedCalls, secondCall);
    const auto secondDone = std::chrono::steady_clock::now();
    next = (next + kTimedCalls) % count;
    state.SetIterationTime(Seconds(firstDone - start));
    wrapperSeconds += Seconds(firstDone - start);
    cSeconds += Seconds(secondDone - warmed);
  }
  const double calls = static_cast<double>(state.iterations()) * static_cast<double>(kTimedCalls);
  state.counters["ns_per_call"] = wrapperSeconds * 1e9 / calls;
  state.counters[std::string(second) + "_ns_per_call"] = cSeconds * 1e9 / calls;
  state.counters[std::string("ratio_to_") + second] = wrapperSeconds / cSeconds;
  if (failures != 0) state.SkipWithError("a call on a live object failed");
}

// The C calls work on the encoded word: an add of 1 to it is an add of 1 to the value,
// and a set of a non-zero word leaves a word the wrapper reads (as another value).
template <class Object>
bool TryGet(const Object& object) {
  const std::optional<std::int64_t> value = object.try_get();
  benchmark::DoNotOptimize(value);
  return value.has_value();
}

void WrapperGet(benchmark::State& state) {
  Paired(
      state, "c", [](std::size_t at, std::size_t) { return TryGet(gWrappers[at]); },
      [](std::size_t at, std::size_t) {
        const std::int64_t value = GetHushData(gHandles[at]);
        benchmark::DoNotOptimize(value);
        return value != 0;
      });
}

void WrapperSet(benchmark::State& state) {
  Paired(
      state, "c", [](std::size_t at, std::size_t i) { return gWrappers[at].set(static_cast<std::int64_t>(i)); },
      [](std::size_t at, std::size_t i) { return SetHushData(gHandles[at], static_cast<std::int64_t>(i + 1)) == 1; });
}

void WrapperAdd(benchmark::State& state) {
  Paired(
      state, "c", [](std::size_t at, std::size_t) { return gWrappers[at].add(1); },
      [](std::size_t at, std::size_t) { return AddHushData(gHandles[at], 1) == 1; });
}

// The locks' cost: a read takes the object's lock, an add the object's and the
// drawing lock, uncontended here as in a game whose threads keep to their own objects.
void WrapperLockGet(benchmark::State& state) {
  Paired(
      state, "unlocked", [](std::size_t at, std::size_t) { return TryGet(gWrappers[at]); },
      [](std::size_t at, std::size_t) { return TryGet(gUnlocked[at]); });
}

void WrapperLockAdd(benchmark::State& state) {
  Paired(
      state, "unlocked", [](std::size_t at, std::size_t) { return gWrappers[at].add(1); },
      [](std::size_t at, std::size_t) { return gUnlocked[at].add(1); });
}

// The value types' cost against hush::Int64's same call: a Vec3 reads and writes two
// variables; a decoy adds a comparison to every call and a read to every set.
bool TryGetVector(const hush::Protected<Vec3>& object) {
  const std::optional<Vec3> value = object.try_get();
  benchmark::DoNotOptimize(value);
  return value.has_value();
}

void WrapperVec3Get(benchmark::State& state) {
  Paired(
      state, "int64", [](std::size_t at, std::size_t) { return TryGetVector(gVectors[at]); },
      [](std::size_t at, std::size_t) { return TryGet(gWrappers[at]); });
}

void WrapperVec3Set(benchmark::State& state) {
  Paired(
      state, "int64",
      [](std::size_t at, std::size_t i) {
        const float f = static_cast<float>(i);
        return gVectors[at].set(Vec3{f, f, f});
      },
      [](std::size_t at, std::size_t i) { return gWrappers[at].set(static_cast<std::int64_t>(i)); });
}

void WrapperDecoyGet(benchmark::State& state) {
  Paired(
      state, "int64", [](std::size_t at, std::size_t) { return TryGet(gDecoyed[at]); },
      [](std::size_t at, std::size_t) { return TryGet(gWrappers[at]); });
}

void WrapperDecoySet(benchmark::State& state) {
  Paired(
      state, "int64", [](std::size_t at, std::size_t i) { return gDecoyed[at].set(static_cast<std::int64_t>(i)); },
      [](std::size_t at, std::size_t i) { return gWrappers[at].set(static_cast<std::int64_t>(i)); });
}

void WrapperDecoyAdd(benchmark::State& state) {
  Paired(
      state, "int64", [](std::size_t at, std::size_t) { return gDecoyed[at].add(1); },
      [](std::size_t at, std::size_t) { return gWrappers[at].add(1); });
}

}  // namespace

void ReleaseWrappers() {
  gWrappers.clear();
  gUnlocked.clear();
  gVectors.clear();
  gDecoyed.clear();
}

void RegisterWrapperBenchmarks(std::int64_t live) {
  struct Figure {
    const char* name;
    void (*function)(benchmark::State&);
    void (*setup)(const benchmark::State&);
  };
  constexpr Figure kFigures[] = {{"WrapperGet", WrapperGet, MakeWrappers},
                                 {"WrapperSet", WrapperSet, MakeWrappers},
                                 {"WrapperAdd", WrapperAdd, MakeWrappers},
                                 {"WrapperLockGet", WrapperLockGet, MakeLockedAndUnlocked},
                                 {"WrapperLockAdd", WrapperLockAdd, MakeLockedAndUnlocked},
                                 {"WrapperVec3Get", WrapperVec3Get, MakeValueTypes},
                                 {"WrapperVec3Set", WrapperVec3Set, MakeValueTypes},
                                 {"WrapperDecoyGet", WrapperDecoyGet, MakeValueTypes},
                                 {"WrapperDecoySet", WrapperDecoySet, MakeValueTypes},
                                 {"WrapperDecoyAdd", WrapperDecoyAdd, MakeValueTypes}};
  for (const Figure& figure : kFigures) {
    benchmark::RegisterBenchmark(figure.name, figure.function)
        ->Arg(live)
        ->Setup(figure.setup)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace hush_bench
