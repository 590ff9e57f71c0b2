// The variables alive in the library while a benchmark runs, the same handles filed in
// the floor, and the shuffled order in which both are visited. Kept from one
// benchmark to the next, so that the suite creates each variable once as the live
// count grows, instead of once per benchmark.
//
// The order is a run of independent shuffles of the live handles, at least
// kMinimumVisits long, never one shuffle repeated: the branch predictor learns a
// repeated cycle of 1,000 lookups, and the floor then measures a third of what the
// same lookups cost in a pattern it cannot learn (about 22 against 63 ns on the
// machine this was written on). No game calls in a cycle that the predictor keeps
// between frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "floor_registry.h"

namespace hush_bench {

class LiveVariables {
 public:
  // Creates or releases variables until exactly `count` are live, then files their
  // handles in the floor and reshuffles the order if either is out of date.
  void Resize(std::size_t count);

  // Creates variables until `count` are live and does nothing else: the floor and the
  // order are out of date until the next Resize. For measurements of creation alone.
  void CreateUpTo(std::size_t count);
  void Reserve(std::size_t count) { handles_.reserve(count); }

  // After ReleaseHushDataAll: forgets every handle and empties the floor.
  void Forget();

  std::size_t Count() const { return handles_.size(); }
  // Every live handle, in creation order.
  const std::vector<std::int64_t>& Handles() const { return handles_; }
  // The live handles in visiting order: each once per shuffle, shuffle after shuffle.
  const std::vector<std::int64_t>& Order() const { return order_; }
  FloorRegistry& Floor() { return floor_; }

 private:
  std::vector<std::int64_t> handles_;  // in creation order
  std::vector<std::int64_t> order_;
  FloorRegistry floor_;
  bool filed_ = true;
};

LiveVariables& TheLiveVariables();

inline constexpr std::size_t kMinimumVisits = std::size_t{1} << 20;

// Positions 0 .. count-1 in visiting order: independent shuffles one after the other,
// at least kMinimumVisits in all. The same for every caller and every run.
std::vector<std::size_t> VisitingPositions(std::size_t count);

// Creates one variable; its kind cycles through 1, 2 and 3 from call to call. Exits
// the process when the library cannot create one: every figure after that would
// measure failure paths.
std::int64_t CreateOne();

}  // namespace hush_bench
