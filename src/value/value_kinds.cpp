#include "value/value_kinds.h"

namespace hush::value {

namespace {

// The class word of each kind, read once off an object of each: the compiler places
// the kinds' virtual tables, and this is the one place that asks it where.
struct KindClassWords {
  std::uint64_t word[3];
};

const KindClassWords& TheKindClassWords() noexcept {
  static const KindClassWords words = [] {
    const ValueKind1 one;
    const ValueKind2 two;
    const ValueKind3 three;
    return KindClassWords{{one.ClassWord(), two.ClassWord(), three.ClassWord()}};
  }();
  return words;
}

}  // namespace

bool IsOwnKind(const ProtectedValue& variable) noexcept {
  const std::uint64_t classWord = variable.ClassWord();
  for (const std::uint64_t own : TheKindClassWords().word) {
    if (classWord == own) return true;
  }
  return false;
}

ValueKind1::~ValueKind1() { ReleaseStorage(); }
ValueKind2::~ValueKind2() { ReleaseStorage(); }
ValueKind3::~ValueKind3() { ReleaseStorage(); }

}  // namespace hush::value
