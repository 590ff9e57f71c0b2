// The system's non-deterministic random device, read once for each random source.
// Defined once per binary, so that tests can link a device that fails or repeats
// itself in place of the shipped one.
#pragma once

#include <cstdint>

namespace hush::platform {

// One unpredictable 32-bit value. Throws whatever the device throws
// (std::runtime_error, std::system_error, std::bad_alloc); nothing here catches it.
std::uint32_t ReadRandomDevice();

}  // namespace hush::platform
