/*
 * Opens the standard library's random device afresh for every value read.
 */
#include "platform/random_device.h"

#include <random>

namespace hush::platform {

std::uint32_t ReadRandomDevice() {
  std::random_device device;
  return static_cast<std::uint32_t>(device());
}

}  // namespace hush::platform
