/*
 * Overwrites stack left by earlier calls, using a local array in a never-inlined frame.
 */
#include "platform/secure_wipe.h"

namespace hush::platform {

__attribute__((noinline)) void BurnStack(std::size_t depth) noexcept {
  constexpr std::size_t kMaxDepth = 4096;
  unsigned char area[kMaxDepth];
  SecureWipe(area, depth < kMaxDepth ? depth : kMaxDepth);
}

}  // namespace hush::platform
