// A random device that fails on every read, linked in place of the shipped one into
// test-only variants of the shared library: their start-up at load meets the failure.
// HUSH_DEVICE_FAILURE picks what the device throws, one variant for each of the
// exceptions a real device may throw.
#include <new>
#include <stdexcept>
#include <system_error>

#include "platform/random_device.h"

#define HUSH_DEVICE_RUNTIME_ERROR 1
#define HUSH_DEVICE_SYSTEM_ERROR 2
#define HUSH_DEVICE_BAD_ALLOC 3

namespace hush::platform {

std::uint32_t ReadRandomDevice() {
#if HUSH_DEVICE_FAILURE == HUSH_DEVICE_RUNTIME_ERROR
  throw std::runtime_error("random device unavailable");
#elif HUSH_DEVICE_FAILURE == HUSH_DEVICE_SYSTEM_ERROR
  throw std::system_error(std::make_error_code(std::errc::no_such_device), "random device");
#elif HUSH_DEVICE_FAILURE == HUSH_DEVICE_BAD_ALLOC
  throw std::bad_alloc();
#else
#error "HUSH_DEVICE_FAILURE must name one of the failures above"
#endif
}

}  // namespace hush::platform
