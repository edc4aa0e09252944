// The simulated USB bus: an in-process HID controller into which simulated devices are plugged
// and unplugged, from any thread, at any moment.
#pragma once

#include <memory>
#include <vector>

#include "link/hid.h"
#include "sim/sim_device.h"

namespace kq {

class SimUsbBus : public HidController {
 public:
  SimUsbBus();
  // Stops the bus. Devices still checked out must have been checked in before.
  ~SimUsbBus() override;
  SimUsbBus(const SimUsbBus&) = delete;
  SimUsbBus& operator=(const SimUsbBus&) = delete;

  // The handler runs on the thread that plugs or unplugs (or calls Start), after the bus has
  // released its lock, so it may call back into the bus.
  void SetDeviceChangeHandler(DeviceChangeHandler handler) override;
  // Raises the device-change event once; from then on every plug and unplug raises it.
  void Start() override;
  // No events after Stop returns: it waits for handlers running on other threads.
  void Stop() override;

  // Devices are offered in the order they were plugged in. The predicate runs under the bus's lock
  // and must not call into the bus.
  HidDevice* CheckOutByCallback(const Predicate& predicate) override;
  // A device checked out stays valid until it is checked in, even after it was unplugged.
  void CheckIn(HidDevice* device) override;

  // False when the device is already plugged in, or still checked out from an earlier plug (a real
  // re-plug gives a new device object; the old one must be checked in first).
  bool Plug(std::shared_ptr<SimDevice> device);
  // False when the device is not plugged into this bus.
  bool Unplug(SimDevice* device);

  std::vector<SimDevice*> PluggedDevices() const;
  bool IsCheckedOut(const SimDevice* device) const;

 public:
  struct State;

 private:
  // Shared with the devices' unplug hooks through weak pointers, so a device that pulls its own
  // plug after the bus is gone does nothing.
  std::shared_ptr<State> state_;
};

}  // namespace kq
