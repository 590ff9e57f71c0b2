// The result types that the exported calls return through ScrubStackAndReturn, for the
// weakened variants' specialisations of it: X(T) for each. A type missing here would
// leave that variant's calls of it with the shipped clearing.
#pragma once

#include <cstdint>

#define HUSH_SCRUBBED_RESULTS(X) X(std::int64_t) X(std::uint8_t) X(double) X(float)
