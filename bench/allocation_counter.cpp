#include "allocation_counter.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

// glibc's own entry points: the same allocator that malloc would have been, reached
// without recursing into the counting definitions below.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);
}

namespace {

// Plain thread-local words, zero-initialised: no constructor and no guard, so they
// can be used by the very first allocation of a thread. Counting costs a few
// instructions per block and nothing at all on paths that do not allocate.
thread_local hush_bench::AllocationCounts tCounts;

// A glibc chunk spends one size word beside the usable bytes.
constexpr std::size_t kChunkHeader = sizeof(std::size_t);

void* Counted(void* block, std::size_t requested) noexcept {
  if (block != nullptr) {
    ++tCounts.blocks;
    tCounts.requestedBytes += requested;
    tCounts.chunkBytes += malloc_usable_size(block) + kChunkHeader;
  }
  return block;
}

void* NewBlock(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  ++tCounts.objectBlocks;
  return block;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return Counted(__libc_malloc(size), size); }

void* calloc(std::size_t count, std::size_t size) {
  return Counted(__libc_calloc(count, size), count * size);
}

void* realloc(void* block, std::size_t size) {
  return Counted(__libc_realloc(block, size), size);
}

void free(void* block) { __libc_free(block); }

}  // extern "C"

void* operator new(std::size_t size) { return NewBlock(size); }
void* operator new[](std::size_t size) { return NewBlock(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return NewBlock(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return NewBlock(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace hush_bench {

AllocationCounts ThreadAllocations() noexcept { return tCounts; }

std::size_t HeapBytesInUse() noexcept { return mallinfo2().uordblks; }

std::size_t ChunkBytesFor(std::size_t requested) noexcept {
  void* block = __libc_malloc(requested);
  const std::size_t bytes = malloc_usable_size(block) + kChunkHeader;
  __libc_free(block);
  return bytes;
}

}  // namespace hush_bench
