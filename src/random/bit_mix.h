// Integer mixing used to stretch key material. Not a random source: every output is
// a fixed function of its input.
#pragma once

#include <cstdint>

namespace hush::random {

// A bijective 64-bit finaliser (the SplitMix64 output function). Its shifts and
// multipliers are SplitMix64's own: they make it a bijection that spreads every input
// bit over the output, and they are not to be tuned.
inline std::uint64_t Mix64(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

// The next word of a SplitMix64 stream whose state is `state`. The step is SplitMix64's:
// 2^64 divided by the golden ratio, odd, so the state visits every value once.
inline std::uint64_t NextKeyWord(std::uint64_t& state) {
  state += 0x9e3779b97f4a7c15ULL;
  return Mix64(state);
}

}  // namespace hush::random
