// A random device that can be made to stop inside a read, linked in place of the
// shipped one, so that a test can keep the library's load running.
#pragma once

namespace hush::test {

// The next read of the device never returns; DeviceReadIsHeld() is true once it started.
void HoldNextDeviceRead();
bool DeviceReadIsHeld();

}  // namespace hush::test
