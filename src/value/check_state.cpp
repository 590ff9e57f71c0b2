#include "value/check_state.h"

#include "platform/secure_wipe.h"
#include "random/bit_mix.h"

namespace hush::value {

CheckState::~CheckState() { platform::SecureWipe(key_, sizeof(key_)); }

std::uint64_t CheckState::Prepare(std::uint64_t seed) noexcept {
  std::uint64_t stream = seed;
  for (auto& word : key_) word = random::NextKeyWord(stream);
  const std::uint64_t extra = random::NextKeyWord(stream);
  platform::SecureWipe(&stream, sizeof(stream));
  return extra;
}

}  // namespace hush::value
