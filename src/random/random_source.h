// A uniform integer source over a closed range: MT19937 seeded once from the random
// device. Fixed-size, owns nothing; copying it copies its future draws, which is how
// the tests predict exactly what the library drew.
//
// The engine is private: a source that anything but Draw advanced or reseeded would
// no longer draw what a copy of it predicts, and the tests that check every draw of
// the library by such a copy would fail. Tests reach it through their one door
// (tests/support/library_doors.h), a declaration here and nothing in the library.
#pragma once

#include <cstdint>
#include <random>

namespace hush::random {

class RandomSource {
 public:
  // Reads the random device exactly once; throws what the device throws.
  RandomSource(std::int32_t low, std::int32_t high);

  // A value in [low, high]; advances the engine; never fails, never allocates.
  std::int32_t Draw() {
    return std::uniform_int_distribution<std::int32_t>(low, high)(engine);
  }

 private:
  friend struct RandomSourceDoorForTesting;
  // First, and so made first: the constructor reads the device before it sets
  // anything else.
  std::mt19937 engine;

 public:
  std::int32_t low;
  std::int32_t high;
};

}  // namespace hush::random
