#include "value/check_state.h"

#include "platform/secure_wipe.h"
#include "random/bit_mix.h"

namespace hush::value {

PlaceKey gPlaceKey = {0, 1};
FieldKeys gFieldKeys = {};
SealKeys gSealKeys = {};

void PrepareLoadKeys(std::uint64_t seed) noexcept {
  std::uint64_t stream = seed;
  gPlaceKey.mask = random::NextKeyWord(stream);
  gPlaceKey.factor = random::NextKeyWord(stream) | 1u;
  for (auto& word : gFieldKeys.field) word = random::NextKeyWord(stream);
  for (auto& word : gFieldKeys.own) word = random::NextKeyWord(stream);
  for (auto& word : gSealKeys.word) word = random::NextKeyWord(stream);
  // Odd, as the place key's factor is, so that the seal's address product is
  // one-to-one in the address.
  gSealKeys.word[5] |= 1u;
  platform::SecureWipe(&stream, sizeof(stream));
}

void WipeLoadKeys() noexcept {
  platform::SecureWipe(&gPlaceKey, sizeof(gPlaceKey));
  platform::SecureWipe(&gFieldKeys, sizeof(gFieldKeys));
  platform::SecureWipe(&gSealKeys, sizeof(gSealKeys));
  gPlaceKey.factor = 1;
}

CheckState::~CheckState() {
  platform::SecureWipe(key_, sizeof(key_));
  platform::SecureWipe(&seal_, sizeof(seal_));
}

std::uint64_t CheckState::Prepare(std::uint64_t seed) noexcept {
  std::uint64_t stream = seed;
  for (auto& word : key_) word = random::NextKeyWord(stream);
  // The stream's fifth word, after the four keys; PrepareKeys keeps its low 32 bits.
  const std::uint64_t extra = random::NextKeyWord(stream);
  platform::SecureWipe(&stream, sizeof(stream));
  return extra;
}

}  // namespace hush::value
