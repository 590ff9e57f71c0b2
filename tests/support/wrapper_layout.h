// The memory of a hush::Protected object as a trainer that knows the layout sees it,
// at fixed offsets from the object's address: the lock, then one handle word per
// variable, the kind (4 bytes), the last write's flag, the decoy flag, and the decoy.
// The tests that use it check it against what the object does (the decoy flag reads
// 1 exactly where the object has a decoy, the decoy holds the value), so a change of
// layout fails them loudly instead of making their edits land elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hush.hpp"

namespace hush::test {

template <typename P>
struct Layout;
template <typename T, typename Locks>
struct Layout<hush::Protected<T, Locks>> {
  static constexpr std::size_t Up(std::size_t at, std::size_t to) { return (at + to - 1) / to * to; }
  static constexpr std::size_t kHandleWords = Up(sizeof(typename Locks::ObjectLock), 8);
  static constexpr std::size_t kDecoyFlag = kHandleWords + 8 * hush::Protected<T, Locks>::kVariables + 4 + 1;
  static constexpr std::size_t kDecoy = Up(kDecoyFlag + 1, alignof(T));
};

template <typename P>
std::uint64_t* HandleWordsOf(P& object) {
  return reinterpret_cast<std::uint64_t*>(reinterpret_cast<unsigned char*>(&object) + Layout<P>::kHandleWords);
}
template <typename P>
unsigned char& DecoyFlagOf(P& object) {
  return reinterpret_cast<unsigned char*>(&object)[Layout<P>::kDecoyFlag];
}
template <typename P>
unsigned char* DecoyBytesOf(P& object) {
  return reinterpret_cast<unsigned char*>(&object) + Layout<P>::kDecoy;
}

}  // namespace hush::test
