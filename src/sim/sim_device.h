// A simulated USB HID device: an input report queue the host reads from and an output path that
// hands every written report to the device's own logic. Any vendor, product and report length, so
// tests can plug in devices the program must not take.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "core/frame.h"
#include "link/hid.h"

namespace kq {

class SimDevice : public HidDevice {
 public:
  // Reports waiting beyond this are refused, like a device whose endpoint nobody polls.
  static constexpr size_t kMaxQueuedReports = 20000;

  SimDevice(HidAttributes attributes, int input_report_length);
  ~SimDevice() override = default;
  SimDevice(const SimDevice&) = delete;
  SimDevice& operator=(const SimDevice&) = delete;

  HidAttributes Attributes() const override { return attributes_; }
  int InputReportLength() const override { return input_report_length_; }
  bool IsPluggedIn() const override;

  // Waits for the next queued report. A negative `timeout_ms` waits without limit. Once the device
  // is unplugged every read fails with kGone, even with reports still queued: they were never
  // transferred. CancelIo ends the read that waits, or the next one if none waits.
  HidReadStatus Read(uint8_t* report, size_t length, int timeout_ms) override;
  // Accepts 1 to 65 bytes (zero-padded to a full report) while plugged in and passes the report to
  // OnHostReport on the caller's thread.
  bool Write(const uint8_t* report, size_t length) override;
  void CancelIo() override;

  // Appends a batch of input reports in one step, so the reports of two batches never interleave.
  // False (nothing queued) when unplugged or when the queue is full.
  bool PushInputReports(const std::vector<Report>& reports);
  // Delivers input reports no faster than one per `interval` (0: as fast as they are read), as a
  // USB HID link with its polling interval does. A real instrument's link takes 1 ms a report.
  void SetReportInterval(std::chrono::microseconds interval);
  size_t PendingInputReports() const;
  void ClearInputReports();
  // Waits until every queued report has been read. False on time-out, or when the device goes
  // away with reports still queued.
  bool WaitUntilDrained(std::chrono::milliseconds timeout) const;

  // The bus side. A new device counts as plugged in. Unplugging fails all reads and writes from
  // then on; plugging it in again starts with an empty queue, like a new connection.
  void MarkUnplugged();
  void MarkPluggedIn();
  // Clears a CancelIo that no read consumed, so a new owner does not start with a cancelled read.
  void ResetIo();

  // Installed by the bus the device is plugged into: removes the device from the bus and raises
  // the bus's device-change event. The device calls it when it pulls its own plug.
  using UnplugHook = std::function<void(SimDevice*)>;
  void SetUnplugHook(UnplugHook hook);
  // Installed by the bus as well: plugs the device back in (a device that restarts itself), false
  // while the bus cannot take it yet (the host still holds it from before) or is gone.
  using ReplugHook = std::function<bool()>;
  void SetReplugHook(ReplugHook hook);

  // Takes reports written by the host no faster than one per `interval` (0: at once), as the
  // instrument's interrupt endpoint does: a real link takes 1 ms a report each way.
  void SetWriteInterval(std::chrono::microseconds interval);

 protected:
  // One report written by the host (byte 0 the report ID). Runs on the writer's thread with no
  // lock of this class held, so it may push input reports.
  virtual void OnHostReport(const Report& report) { (void)report; }
  // Runs after MarkPluggedIn, with no lock of this class held.
  virtual void OnPluggedIn() {}

  // Marks the device unplugged and asks the bus, if any, to remove it. Must be called with no lock
  // held that a device-change handler could need.
  void PullPlug();
  // Plugs the device back into the bus it pulled itself out of; see ReplugHook.
  bool PlugBackIn();

 private:
  const HidAttributes attributes_;
  const int input_report_length_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Report> input_;
  std::chrono::microseconds report_interval_{0};
  std::chrono::steady_clock::time_point next_report_{};
  bool plugged_ = true;
  bool cancel_pending_ = false;
  UnplugHook unplug_hook_;
  ReplugHook replug_hook_;
  std::chrono::microseconds write_interval_{0};
  std::chrono::steady_clock::time_point next_write_{};
};

}  // namespace kq
