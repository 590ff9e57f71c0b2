// A benchmark tree's weakened library, which measures what the clearing of the scratch
// registers costs: every exported call clears the stack its work used, as the shipped
// library does, and returns with the registers as the work left them. Given to the
// library's sources by the build (-include) only in a tree with
// HUSH_BENCH_WITHOUT_REGISTER_CLEARING, which the build refuses to install or to test;
// the shipped sources hold none of it.
#pragma once

#include "platform/stack_scrub.h"
#include "scrubbed_results.h"

namespace hush::platform {

#define HUSH_WEAKENED_SCRUB(T)                                            \
  template <>                                                             \
  [[gnu::noinline]] inline T ScrubStackAndReturn<T>(T result) noexcept { \
    alignas(16) unsigned char area[kStackScrubBytes];                     \
    ClearStackArea(area);                                                 \
    return result;                                                        \
  }
HUSH_SCRUBBED_RESULTS(HUSH_WEAKENED_SCRUB)
#undef HUSH_WEAKENED_SCRUB

}  // namespace hush::platform
