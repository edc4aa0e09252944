#include "sim/sim_bus.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace kq {

struct SimUsbBus::State {
  mutable std::mutex mutex;
  std::condition_variable handler_done;
  std::vector<std::shared_ptr<SimDevice>> plugged;
  // Holds each checked-out device alive until CheckIn, whether or not it is still plugged in.
  std::vector<std::shared_ptr<SimDevice>> checked_out;
  // Devices that pulled their own plug, waiting to be let go on another thread (see Unplug).
  std::vector<std::shared_ptr<SimDevice>> retired;
  DeviceChangeHandler handler;
  bool started = false;
  // Threads currently running the handler; Stop waits for all but its own.
  std::vector<std::thread::id> in_handler;

  bool IsCheckedOutLocked(const SimDevice* device) const {
    return std::any_of(checked_out.begin(), checked_out.end(),
                       [&](const auto& d) { return d.get() == device; });
  }

  void RaiseDeviceChange() {
    DeviceChangeHandler copy;
    const auto self = std::this_thread::get_id();
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!started || !handler) return;
      copy = handler;
      in_handler.push_back(self);
    }
    copy();
    {
      std::lock_guard<std::mutex> lock(mutex);
      in_handler.erase(std::find(in_handler.begin(), in_handler.end(), self));
    }
    handler_done.notify_all();
  }

  // Takes the device off the bus. A device that pulls its own plug does so from its own thread;
  // if the bus's reference were its last one, the device would be destroyed on that thread and
  // could not join it. Such a device is kept in `retired` and let go later by another caller.
  bool Unplug(SimDevice* device, bool from_device) {
    std::shared_ptr<SimDevice> removed;
    std::vector<std::shared_ptr<SimDevice>> released;
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = std::find_if(plugged.begin(), plugged.end(),
                             [&](const auto& d) { return d.get() == device; });
      if (it == plugged.end()) return false;
      removed = std::move(*it);
      plugged.erase(it);
      removed->SetUnplugHook(nullptr);
      removed->MarkUnplugged();
      if (from_device) {
        retired.push_back(std::move(removed));
      } else {
        released.swap(retired);
      }
    }
    RaiseDeviceChange();
    return true;
  }

  // Lets go of retired devices; called by the bus's users, never from a device's thread.
  void ReleaseRetired() {
    std::vector<std::shared_ptr<SimDevice>> released;
    std::lock_guard<std::mutex> lock(mutex);
    released.swap(retired);
  }
};

SimUsbBus::SimUsbBus() : state_(std::make_shared<State>()) {}

SimUsbBus::~SimUsbBus() {
  Stop();
  // A device thread inside its unplug hook may hold the state a little longer; it must not be the
  // one to destroy the devices, so they are let go here.
  std::vector<std::shared_ptr<SimDevice>> devices;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (auto& device : state_->plugged) device->SetUnplugHook(nullptr);
    devices = std::move(state_->plugged);
    devices.insert(devices.end(), state_->retired.begin(), state_->retired.end());
    devices.insert(devices.end(), state_->checked_out.begin(), state_->checked_out.end());
    state_->plugged.clear();
    state_->retired.clear();
    state_->checked_out.clear();
  }
}

void SimUsbBus::SetDeviceChangeHandler(DeviceChangeHandler handler) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->handler = std::move(handler);
}

void SimUsbBus::Start() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->started = true;
  }
  state_->RaiseDeviceChange();
}

void SimUsbBus::Stop() {
  const auto self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->started = false;
  state_->handler_done.wait(lock, [&] {
    return std::all_of(state_->in_handler.begin(), state_->in_handler.end(),
                       [&](std::thread::id id) { return id == self; });
  });
}

HidDevice* SimUsbBus::CheckOutByCallback(const Predicate& predicate) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  for (const auto& device : state_->plugged) {
    if (state_->IsCheckedOutLocked(device.get())) continue;
    if (!predicate(*device)) continue;
    device->ResetIo();
    state_->checked_out.push_back(device);
    return device.get();
  }
  return nullptr;
}

void SimUsbBus::CheckIn(HidDevice* device) {
  state_->ReleaseRetired();
  std::shared_ptr<SimDevice> released;  // destroyed after the lock is let go
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto it = std::find_if(state_->checked_out.begin(), state_->checked_out.end(),
                         [&](const auto& d) { return d.get() == device; });
  if (it == state_->checked_out.end()) return;
  released = std::move(*it);
  state_->checked_out.erase(it);
}

namespace {

// Plugs `device` into the bus of `state`. The device is given the hooks to pull its own plug and
// to plug itself back in (a restart); both hold the bus and the device weakly.
bool PlugInto(const std::shared_ptr<SimUsbBus::State>& state, std::shared_ptr<SimDevice> device) {
  if (!device) return false;
  state->ReleaseRetired();
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    const bool plugged = std::any_of(state->plugged.begin(), state->plugged.end(),
                                     [&](const auto& d) { return d == device; });
    if (plugged || state->IsCheckedOutLocked(device.get())) return false;
    std::weak_ptr<SimUsbBus::State> weak = state;
    device->SetUnplugHook([weak](SimDevice* d) {
      if (auto s = weak.lock()) s->Unplug(d, /*from_device=*/true);
    });
    std::weak_ptr<SimDevice> self = device;
    device->SetReplugHook([weak, self] {
      auto s = weak.lock();
      auto d = self.lock();
      return s && d && PlugInto(s, std::move(d));
    });
    device->MarkPluggedIn();
    state->plugged.push_back(std::move(device));
  }
  state->RaiseDeviceChange();
  return true;
}

}  // namespace

bool SimUsbBus::Plug(std::shared_ptr<SimDevice> device) { return PlugInto(state_, std::move(device)); }

bool SimUsbBus::Unplug(SimDevice* device) { return state_->Unplug(device, /*from_device=*/false); }

std::vector<SimDevice*> SimUsbBus::PluggedDevices() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<SimDevice*> devices;
  for (const auto& d : state_->plugged) devices.push_back(d.get());
  return devices;
}

bool SimUsbBus::IsCheckedOut(const SimDevice* device) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->IsCheckedOutLocked(device);
}

}  // namespace kq
