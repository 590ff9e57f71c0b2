#include "counting_allocator.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/raw_allocator.h"

namespace hush::test {

namespace {

std::atomic<std::uint64_t> gObjectAllocations{0};
std::atomic<std::uint64_t> gRawAllocations{0};
std::atomic<std::int64_t> gLiveBlocks{0};

std::atomic<bool> gArmed{false};
std::atomic<bool> gForever{false};
std::atomic<std::uint64_t> gFailAt{0};
std::atomic<std::uint64_t> gAttempts{0};

// One attempt of either allocator: true when it must fail.
bool NextAttemptFails() {
  // Numbers start at 0 and advance even when nothing is armed. With gFailAt 2, attempts 0 and 1
  // pass and 2 fails; attempt 3 passes unless gForever is set.
  const std::uint64_t attempt = gAttempts++;
  if (!gArmed) return false;
  return attempt == gFailAt || (gForever && attempt > gFailAt);
}

struct Watch {
  const void* block = nullptr;
  std::size_t bytes = 0;
  bool released = false;
  bool foreign = false;  // never handed out by either allocator: not to be freed
  std::vector<unsigned char> copy;
};
constexpr int kMaxWatches = 8;
std::atomic<int> gWatchCount{0};
std::mutex gWatchMutex;
Watch gWatches[kMaxWatches];

// Copies a watched block before it goes back to the allocator. The vector's own
// allocation happens here too; it is counted like any other. True when the block is a
// foreign one, which must not go back to the allocator.
bool CopyIfWatched(void* block) {
  if (gWatchCount.load(std::memory_order_relaxed) == 0) return false;
  std::lock_guard<std::mutex> lock(gWatchMutex);
  bool foreign = false;
  for (Watch& watch : gWatches) {
    if (watch.block == block && watch.foreign) foreign = true;
    if (watch.block != block || watch.released) continue;
    const auto* bytes = static_cast<const unsigned char*>(block);
    watch.copy.assign(bytes, bytes + watch.bytes);
    watch.released = true;
  }
  return foreign;
}

void* CountedAllocate(std::size_t bytes, std::atomic<std::uint64_t>& counter) {
  if (NextAttemptFails()) return nullptr;
  // malloc(0) may return null, which callers would take for a failure, so zero bytes become one.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) return nullptr;
  ++counter;
  ++gLiveBlocks;
  return block;
}

void CountedRelease(void* block) {
  if (block == nullptr) return;
  if (CopyIfWatched(block)) return;
  --gLiveBlocks;
  std::free(block);
}

}  // namespace

AllocationCounts CurrentAllocations() {
  return {gObjectAllocations.load(), gRawAllocations.load(), gLiveBlocks.load()};
}

void ArmAllocationFailure(std::uint64_t k, bool forever) {
  gAttempts = 0;
  gFailAt = k;
  gForever = forever;
  // Set last, so that an attempt which sees a first arming also sees its new k and restarted
  // count.
  gArmed = true;
}

void DisarmAllocationFailure() {
  gArmed = false;
  gAttempts = 0;
}

std::uint64_t AllocationAttempts() { return gAttempts; }

void WatchRelease(const void* block, std::size_t bytes) {
  std::lock_guard<std::mutex> lock(gWatchMutex);
  for (Watch& watch : gWatches) {
    if (watch.block != nullptr) continue;
    watch = Watch{block, bytes, false, false, {}};
    ++gWatchCount;
    return;
  }
}

void WatchForeignRelease(const void* block, std::size_t bytes) {
  std::lock_guard<std::mutex> lock(gWatchMutex);
  for (Watch& watch : gWatches) {
    if (watch.block != nullptr) continue;
    watch = Watch{block, bytes, false, true, {}};
    ++gWatchCount;
    return;
  }
}

std::vector<unsigned char> TakeReleasedBytes(const void* block) {
  std::lock_guard<std::mutex> lock(gWatchMutex);
  for (Watch& watch : gWatches) {
    if (watch.block != block) continue;
    // Moving the bytes out leaves the slot's vector empty, so resetting it frees nothing. A free
    // here would re-enter CopyIfWatched and lock the mutex this thread already holds.
    std::vector<unsigned char> copy = watch.released ? std::move(watch.copy) : std::vector<unsigned char>{};
    watch = Watch{};
    --gWatchCount;
    return copy;
  }
  return {};
}

void* ObjectAllocate(std::size_t bytes) { return CountedAllocate(bytes, gObjectAllocations); }
void ObjectRelease(void* block) { CountedRelease(block); }

}  // namespace hush::test

namespace hush::platform {

void* RawAllocate(std::size_t bytes) noexcept {
  return test::CountedAllocate(bytes, test::gRawAllocations);
}

void RawRelease(void* block) noexcept { test::CountedRelease(block); }

}  // namespace hush::platform

// The replaceable global allocation functions. Every form routes through the counter,
// so std::map nodes and the library's objects are counted and can be failed alike.
void* operator new(std::size_t bytes) {
  void* block = hush::test::ObjectAllocate(bytes);
  // The throwing form must not return null; the nothrow forms pass the null on.
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return hush::test::ObjectAllocate(bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return hush::test::ObjectAllocate(bytes);
}
void operator delete(void* block) noexcept { hush::test::ObjectRelease(block); }
void operator delete[](void* block) noexcept { hush::test::ObjectRelease(block); }
void operator delete(void* block, std::size_t) noexcept { hush::test::ObjectRelease(block); }
void operator delete[](void* block, std::size_t) noexcept { hush::test::ObjectRelease(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept {
  hush::test::ObjectRelease(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  hush::test::ObjectRelease(block);
}
