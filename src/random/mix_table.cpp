#include "random/mix_table.h"

#include <cstring>

#include "platform/raw_allocator.h"
#include "platform/secure_wipe.h"
#include "random/bit_mix.h"
#include "random/random_source.h"

namespace hush::random {

MixTable::MixTable(std::int32_t countValue, std::int32_t rangeValue)
    : count(countValue), range(rangeValue), entries(nullptr) {
  RandomSource builder(1, range);
  const auto bytes = static_cast<std::size_t>(count) * sizeof(std::uint16_t);
  auto* storage = static_cast<std::uint16_t*>(platform::RawAllocate(bytes));
  if (storage == nullptr) return;
  for (std::int32_t i = 0; i < count; ++i) {
    storage[i] = static_cast<std::uint16_t>(builder.Draw());
  }
  entries = storage;
  digest_ = ComputeDigest();
  // The builder's state would let anyone who finds it replay the table.
  platform::SecureWipe(&builder, sizeof(builder));
}

MixTable::~MixTable() {
  if (entries == nullptr) return;
  platform::SecureWipe(entries, static_cast<std::size_t>(count) * sizeof(std::uint16_t));
  platform::RawRelease(entries);
  entries = nullptr;
  platform::SecureWipe(&digest_, sizeof(digest_));
}

std::uint64_t MixTable::ComputeDigest() const {
  // Any start but 0 serves: Mix64 maps 0 to 0, so a zero start would let a zero chunk
  // leave the digest at its fixed point. This one is the first word of SHA-512's
  // initial value (the fraction of the square root of 2), a number with no choice in it.
  std::uint64_t digest = 0x6a09e667f3bcc909ULL;
  const auto bytes = static_cast<std::size_t>(count) * sizeof(std::uint16_t);
  for (std::size_t at = 0; at < bytes; at += sizeof(std::uint64_t)) {
    std::uint64_t chunk = 0;
    std::memcpy(&chunk, reinterpret_cast<const unsigned char*>(entries) + at,
                bytes - at < sizeof(chunk) ? bytes - at : sizeof(chunk));
    digest = Mix64(digest ^ chunk);
  }
  return digest;
}

}  // namespace hush::random
