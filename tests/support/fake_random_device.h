// A random device the tests steer: real values, a constant, or one of the exceptions a
// real device may throw. Linked in place of the shipped device.
#pragma once

#include <cstdint>

namespace hush::test {

// kConstant returns the given value every time; kSequence returns it, then value + 1,
// value + 2, ... so tests can tell which source read which value.
enum class DeviceMode { kReal, kConstant, kSequence, kThrowRuntimeError, kThrowSystemError, kThrowBadAlloc };

void SetDeviceMode(DeviceMode mode, std::uint32_t constant = 0);
// Reads that returned a value, since the start of the process.
std::uint64_t DeviceReads();

// Restores the real device when the scope ends.
class ScopedDeviceMode {
 public:
  explicit ScopedDeviceMode(DeviceMode mode, std::uint32_t constant = 0) {
    SetDeviceMode(mode, constant);
  }
  ~ScopedDeviceMode() { SetDeviceMode(DeviceMode::kReal); }
  ScopedDeviceMode(const ScopedDeviceMode&) = delete;
  ScopedDeviceMode& operator=(const ScopedDeviceMode&) = delete;
};

}  // namespace hush::test
