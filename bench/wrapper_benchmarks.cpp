// The C++ wrapper's get, set and add against the C calls they are made of, on the same
// objects, in the same iterations: the cost of telling a failure from a stored value
// (the key, the verified add, the scrub after a write), as a ratio.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hush.hpp"
#include "live_variables.h"
#include "suite.h"

namespace hush_bench {

namespace {

// The wrapper objects alive while a wrapper figure runs. They are the live variables
// of that figure: the suite's plain ones are released first, and these go again before
// any other figure sets up its live count.
std::vector<hush::Int64> gWrappers;
std::vector<std::size_t> gOrder;

void MakeWrappers(const benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  if (gWrappers.size() == count) return;
  TheLiveVariables().Resize(0);
  gWrappers.clear();
  gWrappers.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    gWrappers.emplace_back(static_cast<std::int64_t>(i));
    if (!gWrappers.back().valid()) {
      std::fprintf(stderr, "a hush::Int64 could not be made\n");
      std::exit(EXIT_FAILURE);
    }
  }
  gOrder = VisitingPositions(count);
}

constexpr std::size_t kTimedCalls = 1000;

double Seconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double>(elapsed).count();
}

// Each iteration makes kTimedCalls wrapper calls on the next objects of the shuffled
// order, then the C calls on the same objects' handles in the same order, each after
// the same calls on the objects visited just before (to bring back the cache state of
// a run of calls of its own kind). The iteration's time is the wrapper's alone; the
// counter ratio_to_c divides the two sums.
template <class WrapperCall, class CCall>
void PairedWithC(benchmark::State& state, WrapperCall wrapperCall, CCall cCall) {
  const std::size_t count = gOrder.size();
  const std::size_t warming = count < kTimedCalls ? count : kTimedCalls;
  std::uint64_t failures = 0;
  auto run = [&](std::size_t at, std::size_t calls, auto step) {
    for (std::size_t k = 0; k < calls; ++k) {
      if (!step(gWrappers[gOrder[at]], k)) ++failures;
      if (++at == count) at = 0;
    }
  };
  std::size_t next = 0;
  double wrapperSeconds = 0;
  double cSeconds = 0;
  for (auto _ : state) {
    const std::size_t warmFrom = (next + count - warming) % count;
    run(warmFrom, warming, wrapperCall);
    const auto start = std::chrono::steady_clock::now();
    run(next, kTimedCalls, wrapperCall);
    const auto wrapped = std::chrono::steady_clock::now();
    run(warmFrom, warming, cCall);
    const auto warmed = std::chrono::steady_clock::now();
    run(next, kTimedCalls, cCall);
    const auto called = std::chrono::steady_clock::now();
    next = (next + kTimedCalls) % count;
    state.SetIterationTime(Seconds(wrapped - start));
    wrapperSeconds += Seconds(wrapped - start);
    cSeconds += Seconds(called - warmed);
  }
  const double calls = static_cast<double>(state.iterations()) * static_cast<double>(kTimedCalls);
  state.counters["ns_per_call"] = wrapperSeconds * 1e9 / calls;
  state.counters["c_ns_per_call"] = cSeconds * 1e9 / calls;
  state.counters["ratio_to_c"] = wrapperSeconds / cSeconds;
  if (failures != 0) state.SkipWithError("a call on a live object failed");
}

// The C calls work on the encoded word: an add of 1 to it is an add of 1 to the value,
// and a set of a non-zero word leaves a word the wrapper reads (as another value).
void WrapperGet(benchmark::State& state) {
  PairedWithC(
      state,
      [](const hush::Int64& v, std::size_t) {
        const std::optional<std::int64_t> value = v.try_get();
        benchmark::DoNotOptimize(value);
        return value.has_value();
      },
      [](const hush::Int64& v, std::size_t) {
        const std::int64_t value = GetHushData(v.handle());
        benchmark::DoNotOptimize(value);
        return value != 0;
      });
}

void WrapperSet(benchmark::State& state) {
  PairedWithC(
      state, [](hush::Int64& v, std::size_t i) { return v.set(static_cast<std::int64_t>(i)); },
      [](hush::Int64& v, std::size_t i) {
        return SetHushData(v.handle(), static_cast<std::int64_t>(i + 1)) == 1;
      });
}

void WrapperAdd(benchmark::State& state) {
  PairedWithC(
      state, [](hush::Int64& v, std::size_t) { return v.add(1); },
      [](hush::Int64& v, std::size_t) { return AddHushData(v.handle(), 1) == 1; });
}

}  // namespace

void ReleaseWrappers() { gWrappers.clear(); }

void RegisterWrapperBenchmarks(std::int64_t live) {
  struct Figure {
    const char* name;
    void (*function)(benchmark::State&);
  };
  constexpr Figure kFigures[] = {
      {"WrapperGet", WrapperGet}, {"WrapperSet", WrapperSet}, {"WrapperAdd", WrapperAdd}};
  for (const Figure& figure : kFigures) {
    benchmark::RegisterBenchmark(figure.name, figure.function)
        ->Arg(live)
        ->Setup(MakeWrappers)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace hush_bench
