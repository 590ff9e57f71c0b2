// Counts what the allocator hands out to this thread: every malloc, calloc and
// realloc, whoever calls them (the library's raw allocator, and the global operator
// new, which this binary replaces with one that allocates through malloc). The
// executable's definitions interpose the shared library's references to them, so a
// count taken around a library call sees everything that call allocated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hush_bench {

struct AllocationCounts {
  std::uint64_t blocks;          // malloc, calloc and realloc calls that succeeded
  std::uint64_t objectBlocks;    // of them, made by operator new
  std::uint64_t requestedBytes;  // the sizes asked for
  std::uint64_t chunkBytes;      // the sizes the allocator rounded them up to
};

// This thread's counts since it started.
AllocationCounts ThreadAllocations() noexcept;

// The bytes of heap in use, over every arena (mallinfo2): the allocator's own view,
// chunk headers and rounding included.
std::size_t HeapBytesInUse() noexcept;

// The bytes one block of `requested` bytes really takes from the allocator.
std::size_t ChunkBytesFor(std::size_t requested) noexcept;

}  // namespace hush_bench
