#include "held_random_device.h"

#include <atomic>
#include <random>
#include <thread>

#include "platform/random_device.h"

namespace hush::test {
namespace {
std::atomic<bool> gHoldNextRead{false};
std::atomic<bool> gHeld{false};
}  // namespace

void HoldNextDeviceRead() { gHoldNextRead.store(true); }

bool DeviceReadIsHeld() { return gHeld.load(); }

}  // namespace hush::test

namespace hush::platform {

// A real device, except that the read after HoldNextDeviceRead() waits for ever: the
// checked_rules tests use it to keep a load running while another thread calls.
std::uint32_t ReadRandomDevice() {
  if (test::gHoldNextRead.exchange(false)) {
    test::gHeld.store(true);
    for (;;) std::this_thread::yield();
  }
  std::random_device device;
  return device();
}

}  // namespace hush::platform
