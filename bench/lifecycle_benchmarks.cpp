// Creation and release: one pair at a time beside the live set, and the bulk figures at
// the largest live count (the heap that the variables take, and ReleaseHushDataAll).
#include <cstdint>
#include <vector>

#include "allocation_counter.h"
#include "hush.h"
#include "live_variables.h"
#include "suite.h"

namespace hush_bench {

namespace {

// The blocks one variable needs, in the sizes this build asks for: the variable
// (virtual table pointer, three slot references, the index word's reference, counter,
// keyTail, and the check state: its own virtual table pointer and four key words),
// three slots of two words, the index word from the raw allocator, the registry entry
// of three words, and the registry map's node (three links and a colour in 32 bytes,
// then the key and the entry's reference). A change of the variable's layout shows up
// as requested_per_var differing from design_requested_per_var.
constexpr std::size_t kDesignBlocks[] = {88, 16, 16, 16, 8, 24, 48};

void CreateRelease(benchmark::State& state) {
  AllocationsPerIteration allocations(state);
  for (auto _ : state) {
    const std::int64_t handle = CreateOne();
    ReleaseHushData(handle);
  }
}

double PerVariable(std::uint64_t total, std::size_t count) {
  return static_cast<double>(total) / static_cast<double>(count);
}

// The time is that of creating `live` variables in a row. The heap counters are taken
// with timing paused, around the creations alone.
void MemoryPerVariable(benchmark::State& state) {
  LiveVariables& live = TheLiveVariables();
  const auto count = static_cast<std::size_t>(state.range(0));
  std::size_t heapBytes = 0;
  AllocationCounts made{};
  for (auto _ : state) {
    state.PauseTiming();
    ReleaseHushDataAll();
    live.Forget();
    live.Reserve(count);
    const std::size_t heapBefore = HeapBytesInUse();
    const AllocationCounts before = ThreadAllocations();
    state.ResumeTiming();
    live.CreateUpTo(count);
    state.PauseTiming();
    const AllocationCounts after = ThreadAllocations();
    heapBytes = HeapBytesInUse() - heapBefore;
    made = {after.blocks - before.blocks, after.objectBlocks - before.objectBlocks,
            after.requestedBytes - before.requestedBytes, after.chunkBytes - before.chunkBytes};
    state.ResumeTiming();
  }
  live.Resize(count);

  std::size_t designBytes = 0;
  std::size_t designRequested = 0;
  for (const std::size_t block : kDesignBlocks) {
    designBytes += ChunkBytesFor(block);
    designRequested += block;
  }
  const double heapPerVariable = PerVariable(heapBytes, count);
  state.counters["heap_per_var"] = heapPerVariable;
  state.counters["chunk_per_var"] = PerVariable(made.chunkBytes, count);
  state.counters["requested_per_var"] = PerVariable(made.requestedBytes, count);
  state.counters["blocks_per_var"] = PerVariable(made.blocks, count);
  state.counters["object_blocks_per_var"] = PerVariable(made.objectBlocks, count);
  state.counters["design_per_var"] = static_cast<double>(designBytes);
  state.counters["design_requested_per_var"] = static_cast<double>(designRequested);
  state.counters["heap_to_design"] = heapPerVariable / static_cast<double>(designBytes);
  state.SetItemsProcessed(static_cast<std::int64_t>(count) * state.iterations());
}

void ReleaseAll(benchmark::State& state) {
  LiveVariables& live = TheLiveVariables();
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    live.CreateUpTo(count);
    const std::int64_t someHandle = live.Handles().front();
    state.ResumeTiming();
    ReleaseHushDataAll();
    state.PauseTiming();
    live.Forget();
    const bool released = SetHushData(someHandle, 1) == 0;
    state.ResumeTiming();
    if (!released) {
      state.SkipWithError("a variable outlived ReleaseHushDataAll");
      break;
    }
  }
}

}  // namespace

void RegisterCreateReleaseBenchmark(std::int64_t live) {
  benchmark::RegisterBenchmark("CreateReleasePair", CreateRelease)
      ->Arg(live)
      ->Setup(ResizeLiveVariables);
}

void RegisterBulkBenchmarks(std::int64_t live) {
  // One iteration each: an iteration makes or takes down the whole live set, and the
  // suite's repetitions give the median. Named live:N, so that a filter for the
  // figures at N live variables leaves these two out.
  benchmark::RegisterBenchmark("MemoryPerVariable", MemoryPerVariable)
      ->Arg(live)
      ->ArgName("live")
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ReleaseHushDataAll", ReleaseAll)
      ->Arg(live)
      ->ArgName("live")
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace hush_bench
