// Reads of distinct variables on several threads at once, which the callers' rules
// allow: each thread reads its own share of the live variables, and every read still
// visits the one registry under its one mutex. The floor runs the same way, so the
// ratio shows what the library adds beyond the lock's contention.
#include <cstdint>
#include <vector>

#include "hush.h"
#include "live_variables.h"
#include "suite.h"

namespace hush_bench {

namespace {

// Each thread takes the handles that leave its own remainder modulo the thread count
// (handles are spread pseudo-randomly, so the shares come out about equal) in the
// common visiting order. Taken before the timed loop.
template <class Read>
void ReadOwnShare(benchmark::State& state, Read read) {
  const auto thread = static_cast<std::uint64_t>(state.thread_index());
  const auto threads = static_cast<std::uint64_t>(state.threads());
  std::vector<std::int64_t> share;
  for (const std::int64_t handle : TheLiveVariables().Order()) {
    if (static_cast<std::uint64_t>(handle) % threads == thread) share.push_back(handle);
  }
  if (share.empty()) {
    state.SkipWithError("a thread without a variable of its own");
    return;
  }
  std::size_t i = 0;
  for (auto _ : state) {
    read(share[i]);
    if (++i == share.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void ReadsFromThreads(benchmark::State& state) {
  ReadOwnShare(state, [](std::int64_t handle) {
    std::int64_t value = GetHushData(handle);
    benchmark::DoNotOptimize(value);
  });
}

void FloorFromThreads(benchmark::State& state) {
  FloorRegistry& floor = TheLiveVariables().Floor();
  ReadOwnShare(state, [&floor](std::int64_t handle) {
    void* variable = floor.Visit(handle);
    benchmark::DoNotOptimize(variable);
  });
}

}  // namespace

void RegisterThreadBenchmarks(std::int64_t live) {
  for (int threads : {1, 2, 4, 8}) {
    benchmark::RegisterBenchmark("FloorFromThreads", FloorFromThreads)
        ->Arg(live)
        ->Setup(ResizeLiveVariables)
        ->Threads(threads)
        ->UseRealTime();
    benchmark::RegisterBenchmark("ReadsFromThreads", ReadsFromThreads)
        ->Arg(live)
        ->Setup(ResizeLiveVariables)
        ->Threads(threads)
        ->UseRealTime();
  }
}

}  // namespace hush_bench
