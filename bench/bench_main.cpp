// The suite. Live-variable counts run from 1 to 1,000,000; --hush_max_live=N caps them
// (the build's smoke run uses it to stay within seconds).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "hush.h"
#include "live_variables.h"
#include "suite.h"

namespace hush_bench {

// When the count already matches and no handle has changed, Resize returns early, so consecutive
// figures at one count share the same variables and order.
void ResizeLiveVariables(const benchmark::State& state) {
  ReleaseWrappers();
  TheLiveVariables().Resize(static_cast<std::size_t>(state.range(0)));
}

AllocationsPerIteration::AllocationsPerIteration(benchmark::State& state)
    : state_(state), start_(ThreadAllocations().blocks) {}

// Stores the raw difference and lets kAvgIterations divide it by the iteration count: 3000 blocks
// over 1000 iterations report 3.
AllocationsPerIteration::~AllocationsPerIteration() {
  state_.counters["allocs_per_op"] = benchmark::Counter(
      static_cast<double>(ThreadAllocations().blocks - start_), benchmark::Counter::kAvgIterations);
}

}  // namespace hush_bench

namespace {

constexpr std::int64_t kLiveCounts[] = {1, 1000, 100000, 1000000};
constexpr std::int64_t kThreadLive = 1000;
constexpr std::int64_t kMinimumMaxLive = 8;  // one variable per thread at least
constexpr const char kMaxLiveFlag[] = "--hush_max_live=";

// Takes --hush_max_live=N out of argv, so that the benchmark library does not see it.
bool TakeMaxLive(int& argc, char** argv, std::int64_t& maxLive) {
  // Kept arguments move down over the taken ones, starting after the program name. kept never
  // passes i, so no unread argument is overwritten.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kMaxLiveFlag, sizeof(kMaxLiveFlag) - 1) != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    char* end = nullptr;
    maxLive = std::strtoll(argv[i] + sizeof(kMaxLiveFlag) - 1, &end, 10);
    // An empty value parses as 0 and fails the minimum, and 50x stops at the x. A number too large
    // for the type saturates and so caps nothing.
    if (*end != '\0' || maxLive < kMinimumMaxLive) {
      std::fprintf(stderr, "%s needs a number of at least %lld\n", kMaxLiveFlag,
                   static_cast<long long>(kMinimumMaxLive));
      return false;
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t maxLive = kLiveCounts[std::size(kLiveCounts) - 1];
  if (!TakeMaxLive(argc, argv, maxLive)) return EXIT_FAILURE;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;

  std::vector<std::int64_t> counts;
  for (const std::int64_t live : kLiveCounts) {
    // With a cap of 5000 the list becomes 1, 1000, 5000: the last two counts both cap to 5000, and
    // comparing with the back is enough because kLiveCounts ascends.
    const std::int64_t capped = live < maxLive ? live : maxLive;
    if (counts.empty() || counts.back() != capped) counts.push_back(capped);
  }
  // Capped like the list, so exactly one entry equals it: a cap of 8 gives 1 and 8, and the thread
  // figures run at 8.
  const std::int64_t threadLive = kThreadLive < maxLive ? kThreadLive : maxLive;
  for (const std::int64_t live : counts) {
    hush_bench::RegisterAccessBenchmarks(live);
    hush_bench::RegisterWrapperBenchmarks(live);
    hush_bench::RegisterCreateReleaseBenchmark(live);
    if (live == threadLive) hush_bench::RegisterThreadBenchmarks(live);
  }
  hush_bench::RegisterBulkBenchmarks(counts.back());
  benchmark::AddCustomContext("hush_max_live", std::to_string(counts.back()));

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
