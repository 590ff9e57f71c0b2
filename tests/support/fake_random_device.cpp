/*
 * Serves each random read according to process-wide atomic state that SetDeviceMode sets and
 * readers on other threads may share.
 */
#include "fake_random_device.h"

#include <atomic>
#include <new>
#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/random_device.h"

namespace hush::test {

namespace {
std::atomic<DeviceMode> gMode{DeviceMode::kReal};
std::atomic<std::uint32_t> gConstant{0};
std::atomic<std::uint64_t> gReads{0};
}  // namespace

void SetDeviceMode(DeviceMode mode, std::uint32_t constant) {
  // Stored before the mode, so a reader that sees the new mode does not pair it with the old
  // constant.
  gConstant = constant;
  gMode = mode;
}

std::uint64_t DeviceReads() { return gReads; }

}  // namespace hush::test

namespace hush::platform {

std::uint32_t ReadRandomDevice() {
  using test::DeviceMode;
  switch (test::gMode.load()) {
    case DeviceMode::kThrowRuntimeError:
      throw std::runtime_error("random device unavailable");
    case DeviceMode::kThrowSystemError:
      throw std::system_error(std::make_error_code(std::errc::no_such_device));
    case DeviceMode::kThrowBadAlloc:
      throw std::bad_alloc();
    case DeviceMode::kConstant:
      ++test::gReads;
      return test::gConstant;
    case DeviceMode::kSequence:
      ++test::gReads;
      // One atomic step, so concurrent readers get different values: from 5 they get 5, 6, 7;
      // after 2^32-1 comes 0.
      return test::gConstant++;
    case DeviceMode::kReal:
      break;
  }
  std::random_device device;
  const auto value = static_cast<std::uint32_t>(device());
  // Counted last, so a read that throws above adds nothing.
  ++test::gReads;
  return value;
}

}  // namespace hush::platform
