// The check word: a keyed 32-bit digest of a variable's guarded state (its class,
// counter, the mixing-table entry of its slot index, its index word and its active
// live word) and of where the variable lives. Every input is keyed by the load, with
// keys kept in the library's own data and never in a variable; the variable's own keys
// only tell variables apart.
#pragma once

#include <cstdint>

#include "hush_detail.hpp"

namespace hush::value {

// The key of the address's product in every check word: one per load, the same for
// every variable. `factor` is odd, so the product's low half is one-to-one in the
// address: two addresses never share it. (The product is 0 for the one address equal
// to `mask`; what matters is that no editor knows which one that is.)
struct PlaceKey {
  std::uint64_t mask;
  std::uint64_t factor;
};
extern PlaceKey gPlaceKey;

// The keys of the guarded fields' products, one per load: `field[i]` masks the i-th
// field, `own[i]` masks the variable's own i-th key in the same product. Neither is in
// any variable, so no choice of a variable's words can predict, let alone cancel, what
// a change of a field does to its product.
struct alignas(64) FieldKeys {
  std::uint64_t field[4];
  std::uint64_t own[4];
};
extern FieldKeys gFieldKeys;

// The keys of the seal over a variable's block references, one per load.
struct SealKeys {
  std::uint64_t word[6];
};
extern SealKeys gSealKeys;

// Derives gPlaceKey, gFieldKeys and gSealKeys from load-to-load key material; done at
// load, before the first variable is made. WipeLoadKeys clears them again at unload.
void PrepareLoadKeys(std::uint64_t seed) noexcept;
void WipeLoadKeys() noexcept;

// A 64x64->128 multiply folded to 64 bits: the mix every keyed word here goes through
// (the C++ wrapper's handle binding's too).
using detail::MultiplyFold;

class CheckState {
 public:
  CheckState() = default;
  virtual ~CheckState();
  CheckState(const CheckState&) = delete;
  CheckState& operator=(const CheckState&) = delete;

  // Derives the variable's own keys from a seed; done once, when the variable is
  // initialised. Returns a further key word for the caller's own use (the index key's
  // tail).
  std::uint64_t Prepare(std::uint64_t seed) noexcept;

  // Never 0. Five independent 64x64->128 multiply-folds, then a fold to 32 bits. Each
  // guarded input has a product of its own: the input masked by a load key, times the
  // variable's own key for it masked by another load key. The address has one too,
  // keyed by the load alone.
  //
  // Why the products: the variable's words, its keys included, are all an editor's to
  // write. Were a field XORed with its key in one input, a field and its key changed
  // together would cancel, and an editor could copy another variable's state (or
  // write a value of its choosing) and choose the keys that give the old word. Here a
  // field and its key are the two factors of one product, each under a load key that
  // is in the library's data: what any choice of field and key gives is unknown without
  // those keys, so the change cannot be cancelled by another word either. A change to
  // one input changes its product unless a factor is zero (only when the input equals
  // its load key: about 2^-64) and survives the folds with a likelihood of about
  // 1 - 2^-32. The multiplies do not depend on each other, so a read pays for about
  // one multiply latency and one per further product's throughput.
  //
  // `address` is where the variable lives at the time of the check: a copy of every
  // byte of one variable onto another verifies nowhere but where it was made. (An
  // address mixed into another word's input would be undone by one XOR of that word
  // with the old and the new address.)
  std::uint32_t Compute(std::uint64_t classWord, std::uint64_t address, std::int32_t counter,
                        std::uint32_t entry, std::uint32_t slot, std::uint64_t indexWord,
                        std::uint64_t liveWord) const noexcept {
    const std::uint64_t small = static_cast<std::uint64_t>(static_cast<std::uint32_t>(counter)) |
                                static_cast<std::uint64_t>(entry & 0xffffu) << 32 |
                                static_cast<std::uint64_t>(slot) << 48;
    const FieldKeys& load = gFieldKeys;
    // Each product is folded into h as soon as it is made: left to itself the compiler
    // makes all five first and keeps their ten halves on the stack.
    std::uint64_t h = MultiplyFold(address ^ gPlaceKey.mask, gPlaceKey.factor);
    FoldInto(h, MultiplyFold(indexWord ^ load.field[0], key_[0] ^ load.own[0]));
    FoldInto(h, MultiplyFold(liveWord ^ load.field[1], key_[1] ^ load.own[1]));
    FoldInto(h, MultiplyFold(small ^ load.field[2], key_[2] ^ load.own[2]));
    FoldInto(h, MultiplyFold(classWord ^ load.field[3], key_[3] ^ load.own[3]));
    const std::uint32_t word = static_cast<std::uint32_t>(h) ^ static_cast<std::uint32_t>(h >> 32);
    return word | static_cast<std::uint32_t>(word == 0);
  }

  // The seal over the references a release follows (the three slots and the index
  // word) and the variable's address, under the load's seal keys. Kept when creation
  // has made the blocks; a release compares before it follows anything, so that a
  // reference an editor wrote, or one copied from another variable, is never wiped or
  // freed.
  void SealReferences(std::uint64_t address, const std::uint64_t (&references)[4]) noexcept {
    seal_ = SealOf(address, references);
  }
  bool ReferencesSealed(std::uint64_t address, const std::uint64_t (&references)[4]) const noexcept {
    return seal_ == SealOf(address, references);
  }

 private:
  static std::uint64_t SealOf(std::uint64_t address, const std::uint64_t (&references)[4]) noexcept {
    const SealKeys& load = gSealKeys;
    return MultiplyFold(references[0] ^ load.word[0], references[1] ^ load.word[1]) ^
           MultiplyFold(references[2] ^ load.word[2], references[3] ^ load.word[3]) ^
           MultiplyFold(address ^ load.word[4], load.word[5]);
  }

  // h ^= product, in the order written.
  static void FoldInto(std::uint64_t& h, std::uint64_t product) noexcept {
    h ^= product;
    __asm__ __volatile__("" : "+r"(h));
  }

  std::uint64_t key_[4] = {0, 0, 0, 0};
  std::uint64_t seal_ = 0;
};

}  // namespace hush::value
