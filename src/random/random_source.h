// A uniform integer source over a closed range: MT19937 seeded once from the random
// device. Fixed-size, owns nothing; copying it copies its future draws, which is how
// the tests predict exactly what the library drew.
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

  std::mt19937 engine;
  std::int32_t low;
  std::int32_t high;
};

}  // namespace hush::random
