// The process's own writable memory, read and written the way a memory scanner or
// editor attached to the game would. Only what a demo needs: a list of regions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace demo {

struct Region {
  unsigned char* base;
  std::size_t size;
};

// Committed, readable and writable regions of the process, except those that contain
// one of the given addresses (the scanner's own stack and buffers).
std::vector<Region> WritableRegions(const std::vector<const void*>& excluded);

// Memory for the scanner's own snapshots, outside the game's heap.
void* MapScratch(std::size_t bytes);
void UnmapScratch(void* base, std::size_t bytes);

}  // namespace demo
