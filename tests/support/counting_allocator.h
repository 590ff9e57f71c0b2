// Counts every allocation of the object allocator (global operator new, replaced in
// each test binary) and of the library's raw allocator, and fails chosen ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hush::test {

struct AllocationCounts {
  std::uint64_t objectAllocations;  // operator new calls that succeeded
  std::uint64_t rawAllocations;     // RawAllocate calls that succeeded
  std::int64_t liveBlocks;          // blocks of either allocator not yet released
};

AllocationCounts CurrentAllocations();

// From now on, counting allocation attempts of either allocator from 0: attempt k
// fails, and with `forever` every attempt after it too. Disarm to stop failing.
void ArmAllocationFailure(std::uint64_t k, bool forever);
void DisarmAllocationFailure();
// Attempts made since the last ArmAllocationFailure (or Disarm).
std::uint64_t AllocationAttempts();

// Keeps a copy of the first `bytes` bytes of `block` as they are when it is released,
// so a test can see what a freed block still held. At most eight blocks at once.
void WatchRelease(const void* block, std::size_t bytes);
// As WatchRelease, for a block neither allocator handed out (a test's own buffer
// standing in for a block): its release is recorded the same way, and it is then not
// handed to free() nor counted as a live block going, so a release that wrongly
// follows it shows as a failed expectation rather than a corrupt heap.
void WatchForeignRelease(const void* block, std::size_t bytes);
// The copy made when `block` was released (and forgets the watch), or an empty vector
// when it was never watched or not yet released.
std::vector<unsigned char> TakeReleasedBytes(const void* block);

class ScopedAllocationFailure {
 public:
  ScopedAllocationFailure(std::uint64_t k, bool forever) { ArmAllocationFailure(k, forever); }
  ~ScopedAllocationFailure() { DisarmAllocationFailure(); }
  ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
  ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
};

}  // namespace hush::test
