#include "floor_registry.h"

namespace hush_bench {

namespace {

// Stands in for the variables' addresses: the floor never follows its values.
unsigned char gFloorTarget;

}  // namespace

void FloorRegistry::Rebuild(const std::vector<std::int64_t>& keys) {
  Clear();
  for (const std::int64_t key : keys) map_.emplace(key, &gFloorTarget);
}

void FloorRegistry::Clear() { map_.clear(); }

}  // namespace hush_bench
