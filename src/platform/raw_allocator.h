// The raw allocator: untyped blocks for index words and the mixing table's entries.
// Declared here and defined once per binary, so that tests can link a counting or
// failing allocator in place of the shipped one at no cost to the library.
#pragma once

#include <cstddef>

namespace hush::platform {

// A block of at least `bytes` bytes, or null when none can be had.
void* RawAllocate(std::size_t bytes) noexcept;

// Returns a block from RawAllocate; null is ignored.
void RawRelease(void* block) noexcept;

}  // namespace hush::platform
