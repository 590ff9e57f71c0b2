#include "random/random_source.h"

#include "platform/random_device.h"

namespace hush::random {

// The device is read before anything else is set, so a failing device leaves no
// half-made source behind.
RandomSource::RandomSource(std::int32_t lowValue, std::int32_t highValue)
    : engine(platform::ReadRandomDevice()), low(lowValue), high(highValue) {}

}  // namespace hush::random
