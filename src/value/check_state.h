// The check word: a keyed 32-bit digest of a variable's guarded state (its class,
// counter, the mixing-table entry of its slot index, its index word and its active
// live word) and of where the variable lives. Keys differ from variable to variable
// and from load to load.
#pragma once

#include <cstdint>

namespace hush::value {

class CheckState {
 public:
  CheckState() = default;
  virtual ~CheckState();
  CheckState(const CheckState&) = delete;
  CheckState& operator=(const CheckState&) = delete;

  // Derives the keys from a seed; done once, when the variable is initialised.
  // Returns a further key word for the caller's own use (the index key's tail).
  std::uint64_t Prepare(std::uint64_t seed) noexcept;

  // Never 0. Two independent 64x64->128 multiply-folds over keyed inputs, then a fold
  // to 32 bits. A change to any one input word changes its product unless the other
  // factor is zero (only when that input equals its secret key: about 2^-64), and
  // survives the folds with a likelihood of about 1 - 2^-32. The two multiplies do
  // not depend on each other, so a read pays for about one multiply latency.
  //
  // `address` is where the variable lives at the time of the check. The keys live in
  // the variable too, so a copy of every byte of one variable (keys included) onto
  // another would otherwise verify there; with the address in every computation a
  // state verifies only where it was made. It shares a factor with the class word:
  // both are pointers the attacker cannot choose, and a copy changes one of them.
  std::uint32_t Compute(std::uint64_t classWord, std::uint64_t address, std::int32_t counter,
                        std::uint32_t entry, std::uint32_t slot, std::uint64_t indexWord,
                        std::uint64_t liveWord) const noexcept {
    const std::uint64_t small = static_cast<std::uint64_t>(static_cast<std::uint32_t>(counter)) |
                                static_cast<std::uint64_t>(entry & 0xffffu) << 32 |
                                static_cast<std::uint64_t>(slot) << 48;
    const std::uint64_t placed = classWord ^ address;
    const std::uint64_t h = MultiplyFold(indexWord ^ key_[0], liveWord ^ key_[1]) ^
                            MultiplyFold(small ^ key_[2], placed ^ key_[3]);
    const std::uint32_t word = static_cast<std::uint32_t>(h) ^ static_cast<std::uint32_t>(h >> 32);
    return word | static_cast<std::uint32_t>(word == 0);
  }

 private:
  static std::uint64_t MultiplyFold(std::uint64_t a, std::uint64_t b) noexcept {
    __extension__ using Wide = unsigned __int128;
    const Wide product = static_cast<Wide>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
  }

  std::uint64_t key_[4] = {0, 0, 0, 0};
};

}  // namespace hush::value
