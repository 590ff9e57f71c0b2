// Integer mixing used to stretch key material. Not a random source: every output is
// a fixed function of its input.
#pragma once

#include <cstdint>

#include "hush_detail.hpp"

namespace hush::random {

// A bijective 64-bit finaliser (the SplitMix64 output function), the one the C++
// wrapper's handle keys are made of.
using detail::Mix64;

// The next word of a SplitMix64 stream whose state is `state`.
inline std::uint64_t NextKeyWord(std::uint64_t& state) {
  state += detail::kSplitMixStep;
  return Mix64(state);
}

}  // namespace hush::random
