// The HID controller for real USB devices on Linux, built on hidapi's hidraw backend.
//
// hidapi has no arrival or removal notices, so a background thread enumerates every few hundred
// milliseconds and raises the device-change handler when the list differs from the last one. The
// input report length comes from the report descriptor the kernel publishes in sysfs, since
// hidapi 0.13 cannot return it.
//
// The calls into the operating system sit behind HidSystem, so that tests can replace the bus with
// a fake one and the sysfs folder with a temporary tree.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/hid.h"
#include "link/report_descriptor.h"

namespace kq {

// One HID interface as the operating system lists it.
struct HidDeviceEntry {
  std::string path;  // "/dev/hidrawN"
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;

  bool operator==(const HidDeviceEntry&) const = default;
};

// An opened device. Read and Write may run at the same time on two threads.
class HidIo {
 public:
  virtual ~HidIo() = default;
  // Reads one report as the system delivers it: bytes read, 0 on time-out, -1 on failure.
  virtual int Read(uint8_t* data, size_t length, int timeout_ms) = 0;
  // Writes one report, report ID byte first: bytes written or -1.
  virtual int Write(const uint8_t* data, size_t length) = 0;
  virtual void Close() = 0;
};

class HidSystem {
 public:
  virtual ~HidSystem() = default;
  // Every HID interface present now, each path once.
  virtual std::vector<HidDeviceEntry> Enumerate() = 0;
  // Null when the device cannot be opened (most often: no permission, see the udev rule).
  virtual std::unique_ptr<HidIo> Open(const std::string& path) = 0;
};

// hidapi itself; hid_init runs when it is made and hid_exit when it is destroyed.
std::unique_ptr<HidSystem> MakeHidapiSystem();

// The report descriptor of a hidraw node, read from
// `<sysfs_root>/class/hidraw/hidrawN/device/report_descriptor` for the path "/dev/hidrawN".
// A path of another form, or an unreadable or malformed descriptor, gives the defaults.
ReportDescriptorInfo ReadHidrawDescriptorInfo(const std::string& sysfs_root,
                                              const std::string& device_path);

struct HidapiControllerOptions {
  std::string sysfs_root = "/sys";
  std::chrono::milliseconds poll_interval{400};
};

class HidapiDevice;

class HidapiController final : public HidController {
 public:
  explicit HidapiController(HidapiControllerOptions options = {});
  HidapiController(std::unique_ptr<HidSystem> system, HidapiControllerOptions options);
  ~HidapiController() override;

  HidapiController(const HidapiController&) = delete;
  HidapiController& operator=(const HidapiController&) = delete;

  void SetDeviceChangeHandler(DeviceChangeHandler handler) override;
  // Enumerates, raises the handler on the calling thread, then starts the polling thread, which
  // raises it on every change from then on.
  void Start() override;
  // Ends the polling thread; the handler is not called any more once this returns. Must not be
  // called from inside the handler.
  void Stop() override;

  HidDevice* CheckOutByCallback(const Predicate& predicate) override;
  // Closes the device and frees it. Devices still checked out are freed with the controller, so
  // their readers must have stopped by then.
  void CheckIn(HidDevice* device) override;

 private:
  struct Known {
    HidDeviceEntry entry;
    ReportDescriptorInfo info;
  };

  void PollLoop();
  // Enumerates and updates the known list and the checked-out devices. True when the list
  // changed or a device failed since the last call.
  bool Refresh();
  void NoteIoFailure();

  const std::unique_ptr<HidSystem> system_;
  const HidapiControllerOptions options_;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool io_failure_pending_ = false;
  DeviceChangeHandler handler_;
  std::vector<Known> known_;  // in enumeration order, which decides who is checked out first
  std::vector<std::unique_ptr<HidapiDevice>> checked_out_;

  std::thread poll_thread_;  // started and joined by the thread calling Start and Stop
};

}  // namespace kq
