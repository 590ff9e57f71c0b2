// The process-wide table of random 16-bit numbers from which every key byte comes.
#pragma once

#include <cstdint>

namespace hush::random {

class MixTable {
 public:
  // Draws `count` entries in [1, range] from a builder source of its own. When the
  // storage cannot be had the table stays without entries and nothing is drawn.
  // Throws what the random device throws (before anything is allocated).
  MixTable(std::int32_t count, std::int32_t range);
  ~MixTable();
  MixTable(const MixTable&) = delete;
  MixTable& operator=(const MixTable&) = delete;

  // Entry i widened with zeros. Checks nothing: callers keep i within 0..count-1.
  std::uint32_t At(std::int32_t i) const { return entries[i]; }

  bool HasEntries() const { return entries != nullptr; }

  // A 64-bit digest of every entry: load-to-load key material that costs no draw.
  // Computed once, when the entries are drawn; every creation uses it.
  std::uint64_t Digest() const { return digest_; }

  std::int32_t count;
  std::int32_t range;
  std::uint16_t* entries;

 private:
  std::uint64_t ComputeDigest() const;
  std::uint64_t digest_ = 0;
};

}  // namespace hush::random
