// Counts every allocation of the object allocator (global operator new, replaced in
// each test binary) and of the library's raw allocator, and fails chosen ones.
#pragma once

#include <cstdint>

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

class ScopedAllocationFailure {
 public:
  ScopedAllocationFailure(std::uint64_t k, bool forever) { ArmAllocationFailure(k, forever); }
  ~ScopedAllocationFailure() { DisarmAllocationFailure(); }
  ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
  ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
};

}  // namespace hush::test
