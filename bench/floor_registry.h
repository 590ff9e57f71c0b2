// The floor: the part of every call that a registry of handles under one mutex costs,
// and that no implementation of one can avoid. One visit is one lock and unlock of a std::mutex and one
// lookup in a std::map of the same size, keyed by the same handles, as the library's
// registry; the library's figures are read against it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace hush_bench {

class FloorRegistry {
 public:
  // Files every key (in the order given, as the library filed them when it created
  // the variables) against a value that stands in for a variable's address.
  void Rebuild(const std::vector<std::int64_t>& keys);
  void Clear();

  // One visit. Kept out of line so that it costs one call, as a library call does,
  // and so that the benchmark loop cannot fold visits together.
  [[gnu::noinline]] void* Visit(std::int64_t key) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto position = map_.find(key);
    return position == map_.end() ? nullptr : position->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::int64_t, void*> map_;
};

}  // namespace hush_bench
