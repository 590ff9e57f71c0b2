/*
 * Expands a seed into key words through a local stream, wiped after use, for the load's address
 * key and each variable's four check keys.
 */
#include "value/check_state.h"

#include "platform/secure_wipe.h"
#include "random/bit_mix.h"

namespace hush::value {

PlaceKey gPlaceKey = {0, 1};

void PreparePlaceKey(std::uint64_t seed) noexcept {
  std::uint64_t stream = seed;
  gPlaceKey.mask = random::NextKeyWord(stream);
  gPlaceKey.factor = random::NextKeyWord(stream) | 1u;
  platform::SecureWipe(&stream, sizeof(stream));
}

void WipePlaceKey() noexcept {
  platform::SecureWipe(&gPlaceKey, sizeof(gPlaceKey));
  // With a factor of 0 every address would fold to 0 and drop out of the check word.
  gPlaceKey.factor = 1;
}

CheckState::~CheckState() { platform::SecureWipe(key_, sizeof(key_)); }

std::uint64_t CheckState::Prepare(std::uint64_t seed) noexcept {
  std::uint64_t stream = seed;
  for (auto& word : key_) word = random::NextKeyWord(stream);
  // The stream's fifth word, after the four keys; PrepareKeys keeps its low 32 bits.
  const std::uint64_t extra = random::NextKeyWord(stream);
  platform::SecureWipe(&stream, sizeof(stream));
  return extra;
}

}  // namespace hush::value
