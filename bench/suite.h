// The groups of benchmarks, each registered for one live-variable count. main
// registers them count by count, smallest first, so that the live set only grows
// while the suite runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

namespace hush_bench {

// Reads, writes and adds in the three views, the floor at one, two and three visits,
// and the plain and XOR-masked arrays.
void RegisterAccessBenchmarks(std::int64_t live);
// Reads of distinct variables from 1, 2, 4 and 8 threads, and the floor on as many.
void RegisterThreadBenchmarks(std::int64_t live);
// A creation and a release, as a pair, beside `live` others.
void RegisterCreateReleaseBenchmark(std::int64_t live);
// The bytes per variable of `live` variables, and ReleaseHushDataAll of them.
void RegisterBulkBenchmarks(std::int64_t live);

// hush::Int64's get, set and add against GetHushData, SetHushData and AddHushData on
// the same objects: `live` wrapper objects, in place of the plain live variables. And
// its get and add against hush::unlocked::Int64's (`live` objects of each).
void RegisterWrapperBenchmarks(std::int64_t live);
// Destroys the wrapper figures' objects, before another figure sets up its live count.
void ReleaseWrappers();

// Setup of every benchmark whose first argument is its live count.
void ResizeLiveVariables(const benchmark::State& state);

// Allocations made on this thread from here to the end of the scope, per iteration,
// as the counter allocs_per_op: every figure of a call that must not allocate shows
// that it did not.
class AllocationsPerIteration {
 public:
  explicit AllocationsPerIteration(benchmark::State& state);
  ~AllocationsPerIteration();
  AllocationsPerIteration(const AllocationsPerIteration&) = delete;
  AllocationsPerIteration& operator=(const AllocationsPerIteration&) = delete;

 private:
  benchmark::State& state_;
  std::uint64_t start_;
};

}  // namespace hush_bench
