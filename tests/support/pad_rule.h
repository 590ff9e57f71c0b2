// The pad-byte rule spelled out byte by byte, independently of the word-wide tricks the
// library uses, for the index rule and the value rule alike.
#pragma once

#include <cstdint>
#include <cstring>

#include "random/process_random.h"

namespace hush::test {

// The word that guards `source` under a window of the table starting at entry `first`
// and the key bytes `key`: pad byte k is (low byte of entry (first + k) mod 64) +
// key[k] + k, modulo 256, and guarded byte 7 - k is pad byte k XOR source byte k.
inline std::uint64_t GuardByTheRule(std::int32_t first, const std::uint8_t (&key)[8],
                                    std::uint64_t source) {
  const random::MixTable& table = random::TheMixTable();
  std::uint8_t plain[8], guarded[8];
  std::memcpy(plain, &source, 8);
  for (int k = 0; k < 8; ++k) {
    const auto pad = static_cast<std::uint8_t>(table.At((first + k) % random::kTableCount) + key[k] +
                                               static_cast<std::uint32_t>(k));
    guarded[7 - k] = static_cast<std::uint8_t>(pad ^ plain[k]);
  }
  std::uint64_t word;
  std::memcpy(&word, guarded, 8);
  return word;
}

}  // namespace hush::test
