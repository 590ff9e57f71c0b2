// The check word: a keyed 32-bit digest of a variable's guarded state (its class,
// counter, the mixing-table entry of its slot index, its index word and its active
// live word) and of where the variable lives. The state's keys differ from variable
// to variable and from load to load; the address's key is the load's alone.
#pragma once

#include <cstdint>

namespace hush::value {

// The key of the address's product in every check word: one per load, the same for
// every variable, and kept in the library's own data rather than in any variable, so
// that nothing an editor writes into a variable can undo a move of it. `factor` is
// odd, so the product never vanishes.
struct PlaceKey {
  std::uint64_t mask;
  std::uint64_t factor;
};
extern PlaceKey gPlaceKey;

// Derives gPlaceKey from load-to-load key material; done at load, before the first
// variable is made. WipePlaceKey clears it again at unload.
void PreparePlaceKey(std::uint64_t seed) noexcept;
void WipePlaceKey() noexcept;

class CheckState {
 public:
  CheckState() = default;
  virtual ~CheckState();
  CheckState(const CheckState&) = delete;
  CheckState& operator=(const CheckState&) = delete;

  // Derives the keys from a seed; done once, when the variable is initialised.
  // Returns a further key word for the caller's own use (the index key's tail).
  std::uint64_t Prepare(std::uint64_t seed) noexcept;

  // Never 0. Three independent 64x64->128 multiply-folds over keyed inputs, then a
  // fold to 32 bits. A change to any one input word changes its product unless the
  // other factor is zero (only when that input equals its secret key: about 2^-64),
  // and survives the folds with a likelihood of about 1 - 2^-32. The multiplies do not
  // depend on each other, so a read pays for about one multiply latency.
  //
  // `address` is where the variable lives at the time of the check. The variable's
  // keys live in the variable, so a copy of every byte of one variable (keys included)
  // onto another would otherwise verify there. The address therefore has a product of
  // its own, keyed by the process's PlaceKey, which no variable holds: whatever an
  // editor writes into a variable, it cannot predict how a move changes that product,
  // so no class word, key or other input it chooses can cancel the move. (An address
  // mixed into the same input as another word would be undone by one XOR of that word
  // with the old and the new address.)
  std::uint32_t Compute(std::uint64_t classWord, std::uint64_t address, std::int32_t counter,
                        std::uint32_t entry, std::uint32_t slot, std::uint64_t indexWord,
                        std::uint64_t liveWord) const noexcept {
    const std::uint64_t small = static_cast<std::uint64_t>(static_cast<std::uint32_t>(counter)) |
                                static_cast<std::uint64_t>(entry & 0xffffu) << 32 |
                                static_cast<std::uint64_t>(slot) << 48;
#if defined(HUSH_BENCH_ADDRESS_IN_CLASS_INPUT)
    // A benchmark tree's weakened library, which measures what the address's own
    // product costs. The build refuses to install it or to test it.
    const std::uint64_t h = MultiplyFold(indexWord ^ key_[0], liveWord ^ key_[1]) ^
                            MultiplyFold(small ^ key_[2], (classWord ^ address) ^ key_[3]);
#else
    const std::uint64_t h = MultiplyFold(indexWord ^ key_[0], liveWord ^ key_[1]) ^
                            MultiplyFold(small ^ key_[2], classWord ^ key_[3]) ^
                            MultiplyFold(address ^ gPlaceKey.mask, gPlaceKey.factor);
#endif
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
