// Integer mixing used to stretch key material. Not a random source: every output is
// a fixed function of its input.
#pragma once

#include <cstdint>

namespace hush::random {

// A bijective 64-bit finaliser (the SplitMix64 output function).
inline std::uint64_t Mix64(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

// The next word of a SplitMix64 stream whose state is `state`.
inline std::uint64_t NextKeyWord(std::uint64_t& state) {
  state += 0x9e3779b97f4a7c15ULL;
  return Mix64(state);
}

}  // namespace hush::random
