// The last few handles a random driver released, kept to call with again: a released
// handle must behave as one never issued, until a creation issues the number anew.
// Shared by the model sequence test and the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hush::test {

class RetiredHandles {
 public:
  explicit RetiredHandles(std::size_t capacity) : capacity_(capacity) {}

  // Keeps `handle`, replacing the oldest one once `capacity` are kept.
  void Retire(std::int64_t handle) {
    if (handles_.size() < capacity_) {
      handles_.push_back(handle);
    } else {
      handles_[next_++ % handles_.size()] = handle;
    }
  }
  bool empty() const { return handles_.empty(); }
  std::size_t size() const { return handles_.size(); }
  // pre: i < size()
  std::int64_t operator[](std::size_t i) const { return handles_[i]; }

 private:
  std::size_t capacity_;
  std::vector<std::int64_t> handles_;
  std::size_t next_ = 0;
};

}  // namespace hush::test
