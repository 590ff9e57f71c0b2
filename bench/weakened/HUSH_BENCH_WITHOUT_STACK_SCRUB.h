// A benchmark tree's weakened library, which measures what the clearing of the stack,
// and of the registers with it, costs: every exported call returns its result without
// either. Given to the library's sources by the build (-include) only in a tree with
// HUSH_BENCH_WITHOUT_STACK_SCRUB, which the build refuses to install or to test; the
// shipped sources hold none of it.
#pragma once

#include "platform/stack_scrub.h"
#include "scrubbed_results.h"

namespace hush::platform {

#define HUSH_WEAKENED_SCRUB(T) \
  template <>                  \
  [[gnu::noinline]] inline T ScrubStackAndReturn<T>(T result) noexcept { return result; }
HUSH_SCRUBBED_RESULTS(HUSH_WEAKENED_SCRUB)
#undef HUSH_WEAKENED_SCRUB

}  // namespace hush::platform
