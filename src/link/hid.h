// The HID controller seen by the rest of the program: a source of device-change events and of
// devices that can be checked out, read and written. Two backends implement it: hidapi for real
// USB (hidapi_backend.h) and the simulated USB bus (sim/sim_bus.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace kq {

struct HidAttributes {
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
};

// Result of HidDevice::Read.
enum class HidReadStatus {
  kReport,    // one input report was read
  kTimeout,   // nothing arrived within the time-out; the device is still there
  kGone,      // the device went away or the read failed: the reader must stop
  kCancelled  // CancelIo was called
};

class HidDevice {
 public:
  virtual ~HidDevice() = default;

  virtual HidAttributes Attributes() const = 0;
  // Input report length as Windows reports it in the HID capabilities: the longest input report
  // plus the report ID byte (the instrument's 64-byte reports give 65). 0 when unknown.
  virtual int InputReportLength() const = 0;
  virtual bool IsPluggedIn() const = 0;

  // Reads one input report into `report` (byte 0 the report ID, then the body), waiting at most
  // `timeout_ms`. Called from the reader thread only.
  virtual HidReadStatus Read(uint8_t* report, size_t length, int timeout_ms) = 0;
  // Writes one output report (byte 0 the report ID). True when the whole report was written.
  // Called from the user-interface thread only.
  virtual bool Write(const uint8_t* report, size_t length) = 0;
  // Ends a Read that is waiting, from another thread.
  virtual void CancelIo() = 0;
};

class HidController {
 public:
  using DeviceChangeHandler = std::function<void()>;
  using Predicate = std::function<bool(const HidDevice&)>;

  virtual ~HidController() = default;

  // The handler runs once when the controller starts and again on every arrival or removal. It
  // may run on any thread; the receiver moves it to its own thread.
  virtual void SetDeviceChangeHandler(DeviceChangeHandler handler) = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;

  // Takes the first plugged-in device, not yet checked out, for which `predicate` is true, and
  // marks it as checked out. Null when there is none. The device stays valid until CheckIn.
  virtual HidDevice* CheckOutByCallback(const Predicate& predicate) = 0;
  // Releases a device taken with CheckOutByCallback.
  virtual void CheckIn(HidDevice* device) = 0;
};

}  // namespace kq
