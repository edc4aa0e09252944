/*
 * Implements the simulated HID device on one mutex and one condition variable. Producers queue
 * input reports with PushInputReports, and Read hands them out one per call, optionally paced to a
 * polling interval. Write paces host reports to the write interval and hands each to OnHostReport
 * outside the lock. Every change a waiter could care about (a queued report, an emptied queue, a
 * cancel, an unplug) calls notify_all on changed_, and Read and WaitUntilDrained each recheck
 * their own predicate. The unplug and replug hooks are copied under the lock and called after it
 * is released, so the bus can call back into the device.
 */
#include "sim/sim_device.h"

#include <thread>

#include <algorithm>
#include <utility>

namespace kq {

SimDevice::SimDevice(HidAttributes attributes, int input_report_length)
    : attributes_(attributes), input_report_length_(input_report_length) {}

bool SimDevice::IsPluggedIn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return plugged_;
}

HidReadStatus SimDevice::Read(uint8_t* report, size_t length, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Checked in this order below: an unplug wins over a pending cancel, and a cancel wins over a
  // queued report.
  const auto ready = [&] { return !plugged_ || cancel_pending_ || !input_.empty(); };
  if (timeout_ms < 0) {
    changed_.wait(lock, ready);
  } else {
    // A timeout of 0 checks the predicate once without waiting; on expiry the checks below yield
    // kTimeout.
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
  }
  if (!plugged_) return HidReadStatus::kGone;
  // The read that sees the cancel consumes it, so one CancelIo ends exactly one read.
  if (cancel_pending_) {
    cancel_pending_ = false;
    return HidReadStatus::kCancelled;
  }
  if (input_.empty()) return HidReadStatus::kTimeout;
  if (report_interval_.count() > 0) {
    // A full-speed HID link delivers one report per polling interval.
    const auto now = std::chrono::steady_clock::now();
    if (now < next_report_) {
      // Only an unplug or a cancel ends this wait early. The lock is released while waiting, so
      // ClearInputReports may empty the queue meanwhile, which is why emptiness is checked again.
      changed_.wait_until(lock, next_report_, [&] { return !plugged_ || cancel_pending_; });
      if (!plugged_) return HidReadStatus::kGone;
      if (cancel_pending_) {
        cancel_pending_ = false;
        return HidReadStatus::kCancelled;
      }
      if (input_.empty()) return HidReadStatus::kTimeout;
    }
    // `now` was taken before any wait. With a 1 ms interval and a slot at 10 ms, a read at 12 ms
    // sets the next slot to 13 ms. A read at 9 ms waits until 10 ms and sets 11 ms.
    next_report_ = std::max(now, next_report_) + report_interval_;
  }
  // A caller buffer shorter than a report gets only its first `length` bytes.
  std::copy_n(input_.front().begin(), std::min(length, kReportSize), report);
  input_.pop_front();
  // WaitUntilDrained may be waiting for this.
  if (input_.empty()) changed_.notify_all();
  return HidReadStatus::kReport;
}

void SimDevice::SetReportInterval(std::chrono::microseconds interval) {
  std::lock_guard<std::mutex> lock(mutex_);
  report_interval_ = interval;
}

void SimDevice::SetWriteInterval(std::chrono::microseconds interval) {
  std::lock_guard<std::mutex> lock(mutex_);
  write_interval_ = interval;
}

bool SimDevice::Write(const uint8_t* report, size_t length) {
  if (length == 0 || length > kReportSize) return false;
  // The default time point means no pacing, and the sleep below is skipped.
  std::chrono::steady_clock::time_point due{};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (write_interval_.count() > 0) {
      const auto now = std::chrono::steady_clock::now();
      // The slot is reserved under the lock before sleeping, so concurrent writers are spread one
      // interval apart. With 1 ms, two writes at the same instant get t and t+1 ms.
      due = std::max(now, next_write_);
      next_write_ = due + write_interval_;
    }
  }
  if (due != std::chrono::steady_clock::time_point{}) std::this_thread::sleep_until(due);
  // Checked after the sleep, so a device unplugged while a write waits refuses that write.
  if (!IsPluggedIn()) return false;
  Report r{};
  std::copy_n(report, length, r.begin());
  OnHostReport(r);
  return true;
}

void SimDevice::CancelIo() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancel_pending_ = true;
  changed_.notify_all();
}

bool SimDevice::PushInputReports(const std::vector<Report>& reports) {
  std::lock_guard<std::mutex> lock(mutex_);
  // All or nothing: with 19990 reports queued, a batch of 20 is refused whole.
  if (!plugged_ || input_.size() + reports.size() > kMaxQueuedReports) return false;
  input_.insert(input_.end(), reports.begin(), reports.end());
  changed_.notify_all();
  return true;
}

size_t SimDevice::PendingInputReports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return input_.size();
}

void SimDevice::ClearInputReports() {
  std::lock_guard<std::mutex> lock(mutex_);
  input_.clear();
  changed_.notify_all();
}

bool SimDevice::WaitUntilDrained(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return input_.empty() || !plugged_; });
  return input_.empty();
}

void SimDevice::MarkUnplugged() {
  std::lock_guard<std::mutex> lock(mutex_);
  plugged_ = false;
  changed_.notify_all();
}

void SimDevice::MarkPluggedIn() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The queue and a leftover cancel are discarded only on a real unplugged-to-plugged
    // transition; calling this on a plugged device keeps the queue, yet OnPluggedIn still runs.
    if (!plugged_) {
      input_.clear();
      cancel_pending_ = false;
    }
    plugged_ = true;
  }
  OnPluggedIn();
}

void SimDevice::ResetIo() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancel_pending_ = false;
}

void SimDevice::SetUnplugHook(UnplugHook hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  unplug_hook_ = std::move(hook);
}

void SimDevice::SetReplugHook(ReplugHook hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  replug_hook_ = std::move(hook);
}

bool SimDevice::PlugBackIn() {
  ReplugHook hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hook = replug_hook_;
  }
  // False when no hook is installed.
  return hook && hook();
}

void SimDevice::PullPlug() {
  UnplugHook hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Waiters already fail with kGone before the bus hook runs.
    plugged_ = false;
    changed_.notify_all();
    hook = unplug_hook_;
  }
  if (hook) hook(this);
}

}  // namespace kq
