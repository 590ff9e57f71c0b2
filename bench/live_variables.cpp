/*
 * Creates and releases library variables to reach a wanted count, and keeps the handles, the floor
 * and the visiting order in step. Creating or releasing a variable clears filed_; Resize then
 * rebuilds the floor and the order from the handles, and skips that work when nothing has changed.
 */
#include "live_variables.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>

#include "hush.h"

namespace hush_bench {

namespace {

// Fixed, so that two runs visit the variables in the same order.
constexpr std::uint64_t kShuffleSeed = 0x5eed0f0dd5ULL;

}  // namespace

std::vector<std::size_t> VisitingPositions(std::size_t count) {
  if (count == 0) return {};
  // Rounded up: for 1000 handles, (1048576 + 999) / 1000 gives 1049 shuffles, or 1049000
  // positions.
  const std::size_t shuffles = (kMinimumVisits + count - 1) / count;
  std::vector<std::size_t> shuffle(count);
  std::iota(shuffle.begin(), shuffle.end(), std::size_t{0});
  std::vector<std::size_t> positions;
  positions.reserve(shuffles * count);
  std::mt19937_64 engine(kShuffleSeed);
  for (std::size_t round = 0; round < shuffles; ++round) {
    std::shuffle(shuffle.begin(), shuffle.end(), engine);
    positions.insert(positions.end(), shuffle.begin(), shuffle.end());
  }
  return positions;
}

std::int64_t CreateOne() {
  static std::int32_t lastKind = 0;
  lastKind = lastKind % 3 + 1;
  const std::int64_t handle = CreateHushData(lastKind);
  if (handle == 0) {
    std::fprintf(stderr, "CreateHushData(%d) failed\n", lastKind);
    std::exit(EXIT_FAILURE);
  }
  return handle;
}

void LiveVariables::CreateUpTo(std::size_t count) {
  handles_.reserve(count);
  while (handles_.size() < count) {
    handles_.push_back(CreateOne());
    filed_ = false;
  }
}

void LiveVariables::Resize(std::size_t count) {
  CreateUpTo(count);
  while (handles_.size() > count) {
    // Taking the newest from the back leaves the rest in creation order.
    ReleaseHushData(handles_.back());
    handles_.pop_back();
    filed_ = false;
  }
  if (filed_) return;
  floor_.Rebuild(handles_);
  const std::vector<std::size_t> positions = VisitingPositions(handles_.size());
  order_.resize(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) order_[i] = handles_[positions[i]];
  filed_ = true;
}

void LiveVariables::Forget() {
  handles_.clear();
  order_.clear();
  floor_.Clear();
  // Three empty containers agree with each other, so a Resize to 0 has nothing to rebuild; the
  // next creation clears the flag.
  filed_ = true;
}

LiveVariables& TheLiveVariables() {
  static LiveVariables live;
  return live;
}

}  // namespace hush_bench
