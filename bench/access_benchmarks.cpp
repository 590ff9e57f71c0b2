// Calls on the live variables in a shuffled order, against the floor visited in the
// same order and the two arrays a game might use instead.
#include <chrono>
#include <cstdint>
#include <vector>

#include "allocation_counter.h"
#include "hush.h"
#include "live_variables.h"
#include "suite.h"

namespace hush_bench {

namespace {

// Runs `call(handle, i)` on the live handles in turn, one call per iteration; the call
// returns whether it succeeded. One failure marks the whole figure as an error, since
// a failed call takes shorter paths and its time would flatter whatever it measures.
template <class Call>
void VisitLiveVariables(benchmark::State& state, Call call) {
  const std::vector<std::int64_t>& order = TheLiveVariables().Order();
  const std::size_t count = order.size();
  std::size_t i = 0;
  std::uint64_t failures = 0;
  {
    AllocationsPerIteration allocations(state);
    for (auto _ : state) {
      if (!call(order[i], i)) ++failures;
      if (++i == count) i = 0;
    }
  }
  if (failures != 0) state.SkipWithError("a call on a live handle failed");
}

template <int kVisits>
bool VisitFloor(FloorRegistry& floor, std::int64_t handle) {
  bool found = true;
  for (int visit = 0; visit < kVisits; ++visit) {
    void* variable = floor.Visit(handle);
    benchmark::DoNotOptimize(variable);
    found = found && variable != nullptr;
  }
  return found;
}

template <int kVisits>
void Floor(benchmark::State& state) {
  FloorRegistry& floor = TheLiveVariables().Floor();
  VisitLiveVariables(state, [&floor](std::int64_t handle, std::size_t) {
    return VisitFloor<kVisits>(floor, handle);
  });
}

// Timed calls per iteration of a library figure. With the time unit at microseconds,
// the reported time per iteration reads as nanoseconds per call.
constexpr std::size_t kTimedCalls = 1000;
// Untimed calls before them, on the handles visited just before: the other half of
// the iteration has filled the caches with its own blocks in the meantime, and these
// calls bring back the cache state that a run of calls on its own would have.
constexpr std::size_t kWarmingCalls = 1000;

double Seconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double>(elapsed).count();
}

// A library figure paired with the one-visit floor. Each iteration makes kTimedCalls
// calls on the next handles of the shuffled order, then visits the floor with the same
// handles in the same order, both after warming; the iteration's time is the
// library's alone. The counter ratio_to_floor divides the two sums, which a drift of
// the machine's speed cannot move, as it moves the ratio of two figures measured
// seconds apart.
//
// With `cycled`, both visit one shuffle of the handles over and over instead: a
// pattern that the branch predictor learns at small live counts, kept as one figure
// to show how much of the floor's cost its tree walk's mispredictions make.
template <class Call>
void PairedWithFloor(benchmark::State& state, Call call, bool cycled = false) {
  LiveVariables& live = TheLiveVariables();
  const std::int64_t* order = live.Order().data();
  FloorRegistry& floor = live.Floor();
  const std::size_t count = cycled ? live.Count() : live.Order().size();
  const std::size_t warming = count < kWarmingCalls ? count : kWarmingCalls;
  std::uint64_t failures = 0;
  // Runs `step` on `calls` handles from `at` on, wrapping around the order.
  auto run = [&](std::size_t at, std::size_t calls, auto step) {
    for (std::size_t k = 0; k < calls; ++k) {
      if (!step(order[at], k)) ++failures;
      if (++at == count) at = 0;
    }
  };
  auto floorStep = [&floor](std::int64_t handle, std::size_t) {
    return VisitFloor<1>(floor, handle);
  };
  std::size_t next = 0;
  std::uint64_t allocations = 0;
  double librarySeconds = 0;
  double floorSeconds = 0;
  for (auto _ : state) {
    const std::size_t warmFrom = (next + count - warming) % count;
    run(warmFrom, warming, call);
    const std::uint64_t before = ThreadAllocations().blocks;
    const auto start = std::chrono::steady_clock::now();
    run(next, kTimedCalls, call);
    const auto called = std::chrono::steady_clock::now();
    allocations += ThreadAllocations().blocks - before;
    run(warmFrom, warming, floorStep);
    const auto warmed = std::chrono::steady_clock::now();
    run(next, kTimedCalls, floorStep);
    const auto visited = std::chrono::steady_clock::now();
    next = (next + kTimedCalls) % count;
    state.SetIterationTime(Seconds(called - start));
    librarySeconds += Seconds(called - start);
    floorSeconds += Seconds(visited - warmed);
  }
  const double calls =
      static_cast<double>(state.iterations()) * static_cast<double>(kTimedCalls);
  state.counters["allocs_per_op"] = static_cast<double>(allocations) / calls;
  state.counters["ns_per_call"] = librarySeconds * 1e9 / calls;
  state.counters["floor_ns_per_call"] = floorSeconds * 1e9 / calls;
  state.counters["ratio_to_floor"] = librarySeconds / floorSeconds;
  if (failures != 0) state.SkipWithError("a call on a live handle failed");
}

// A read cannot tell its failure from a stored 0, so reads only count as done.
template <class T, T (*kGet)(int64_t)>
void Get(benchmark::State& state) {
  PairedWithFloor(state, [](std::int64_t handle, std::size_t) {
    T value = kGet(handle);
    benchmark::DoNotOptimize(value);
    return true;
  });
}

void GetCycled(benchmark::State& state) {
  PairedWithFloor(
      state,
      [](std::int64_t handle, std::size_t) {
        std::int64_t value = GetHushData(handle);
        benchmark::DoNotOptimize(value);
        return true;
      },
      true);
}

template <class T, uint8_t (*kCall)(int64_t, T)>
void Write(benchmark::State& state) {
  PairedWithFloor(state, [](std::int64_t handle, std::size_t i) {
    return kCall(handle, static_cast<T>(i)) == 1;
  });
}

template <class T, uint8_t (*kCall)(int64_t, T)>
void Add(benchmark::State& state) {
  PairedWithFloor(state, [](std::int64_t handle, std::size_t) {
    return kCall(handle, static_cast<T>(1)) == 1;
  });
}

// The arrays: one 64-bit value per variable, visited in the same kind of order as the
// variables. The mask is read from memory, as a game's would be.
struct Arrays {
  std::vector<std::int64_t> values;
  std::vector<std::size_t> order;
};
Arrays gArrays;
std::int64_t gMask = static_cast<std::int64_t>(0x2545f4914f6cdd1dULL);

void ResizeArrays(const benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  if (gArrays.values.size() == count) return;
  gArrays.values.assign(count, 0);
  gArrays.order = VisitingPositions(count);
}

template <class Step>
void VisitArray(benchmark::State& state, Step step) {
  std::int64_t* values = gArrays.values.data();
  const std::vector<std::size_t>& order = gArrays.order;
  const std::size_t count = order.size();
  std::size_t i = 0;
  AllocationsPerIteration allocations(state);
  for (auto _ : state) {
    step(values[order[i]], i);
    if (++i == count) i = 0;
  }
}

void PlainArrayRead(benchmark::State& state) {
  VisitArray(state, [](std::int64_t& slot, std::size_t) { benchmark::DoNotOptimize(slot); });
}

void PlainArrayWrite(benchmark::State& state) {
  VisitArray(state, [](std::int64_t& slot, std::size_t i) {
    slot = static_cast<std::int64_t>(i);
    benchmark::ClobberMemory();
  });
}

void XorArrayRead(benchmark::State& state) {
  VisitArray(state, [](std::int64_t& slot, std::size_t) {
    std::int64_t value = slot ^ gMask;
    benchmark::DoNotOptimize(value);
  });
}

void XorArrayWrite(benchmark::State& state) {
  VisitArray(state, [](std::int64_t& slot, std::size_t i) {
    slot = static_cast<std::int64_t>(i) ^ gMask;
    benchmark::ClobberMemory();
  });
}

struct Figure {
  const char* name;
  void (*function)(benchmark::State&);
};

// The calls, each paired with the one-visit floor.
constexpr Figure kLibraryFigures[] = {
    {"GetHushData", Get<int64_t, GetHushData>},
    {"GetHushDataDouble", Get<double, GetHushDataDouble>},
    {"GetHushDataFloat", Get<float, GetHushDataFloat>},
    {"SetHushData", Write<int64_t, SetHushData>},
    {"SetHushDataDouble", Write<double, SetHushDataDouble>},
    {"SetHushDataFloat", Write<float, SetHushDataFloat>},
    {"AddHushData", Add<int64_t, AddHushData>},
    {"AddHushDataDouble", Add<double, AddHushDataDouble>},
    {"AddHushDataFloat", Add<float, AddHushDataFloat>},
    {"GetHushDataCycled", GetCycled},
};

// The floor's own figures, one call (of one, two or three visits) per iteration.
constexpr Figure kFloorFigures[] = {
    {"Floor1Visit", Floor<1>},
    {"Floor2Visits", Floor<2>},
    {"Floor3Visits", Floor<3>},
};

constexpr Figure kArrayFigures[] = {
    {"PlainArrayRead", PlainArrayRead},
    {"PlainArrayWrite", PlainArrayWrite},
    {"XorArrayRead", XorArrayRead},
    {"XorArrayWrite", XorArrayWrite},
};

}  // namespace

void RegisterAccessBenchmarks(std::int64_t live) {
  for (const Figure& figure : kFloorFigures) {
    benchmark::RegisterBenchmark(figure.name, figure.function)
        ->Arg(live)
        ->Setup(ResizeLiveVariables);
  }
  for (const Figure& figure : kLibraryFigures) {
    benchmark::RegisterBenchmark(figure.name, figure.function)
        ->Arg(live)
        ->Setup(ResizeLiveVariables)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }
  for (const Figure& figure : kArrayFigures) {
    benchmark::RegisterBenchmark(figure.name, figure.function)->Arg(live)->Setup(ResizeArrays);
  }
}

}  // namespace hush_bench
