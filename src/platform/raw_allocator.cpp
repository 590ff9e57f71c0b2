/*
 * Backs the raw blocks with malloc and free, so their contents start uninitialised.
 */
#include "platform/raw_allocator.h"

#include <cstdlib>

namespace hush::platform {

void* RawAllocate(std::size_t bytes) noexcept { return std::malloc(bytes); }

void RawRelease(void* block) noexcept { std::free(block); }

}  // namespace hush::platform
