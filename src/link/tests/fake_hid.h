// A scripted HID device and controller, and a stand-in for the window's message queue, for the
// link's tests and benchmarks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "core/frame.h"
#include "link/hid.h"
#include "link/instrument_link.h"

namespace kq::testing {

// A scripted HidDevice whose state sits behind one mutex. The condition variable wakes both a
// waiting Read and a waiting WaitDrained, so each change to the queue, plug state or cancel flag
// notifies it.
class FakeDevice : public HidDevice {
 public:
  FakeDevice(uint16_t vendor = 0x1130, uint16_t product = 0x0742, int length = 65)
      : attributes_{vendor, product}, length_(length) {}

  HidAttributes Attributes() const override { return attributes_; }
  int InputReportLength() const override { return length_; }
  bool IsPluggedIn() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return plugged_;
  }

  // Waits up to timeout_ms for a report, a removal or a cancel. Removal is checked before a
  // cancel, and a cancel before a report, so reports still queued are never delivered after
  // Unplug.
  HidReadStatus Read(uint8_t* report, size_t length, int timeout_ms) override {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                 [&] { return !input_.empty() || !plugged_ || cancelled_; });
    if (!plugged_) return HidReadStatus::kGone;
    if (cancelled_) {
      // A cancel is spent by the one read it ends. A CancelIo made before Read ends that next
      // read, and the read after it waits normally again.
      cancelled_ = false;
      return HidReadStatus::kCancelled;
    }
    if (input_.empty()) return HidReadStatus::kTimeout;
    // At most kReportSize bytes are copied; the rest of a longer caller buffer is left as it was.
    std::copy_n(input_.front().begin(), std::min(length, kReportSize), report);
    input_.pop_front();
    ++reads_;
    last_read_ = std::chrono::steady_clock::now();
    // Popping may have emptied the queue, which WaitDrained is waiting for.
    cv_.notify_all();
    return HidReadStatus::kReport;
  }

  // Fails when unplugged or when the count of writes so far equals fail_write_at_. With
  // FailWriteAt(1) the first write passes and the second fails; written_ then stays at one entry,
  // so every later write fails too.
  bool Write(const uint8_t* report, size_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!plugged_ || (fail_write_at_ >= 0 && static_cast<int>(written_.size()) == fail_write_at_))
      return false;
    Report r{};
    std::copy_n(report, std::min(length, kReportSize), r.begin());
    written_.push_back(r);
    // on_write_ runs with mutex_ held, so it must push through PushLocked; Push would lock the
    // non-recursive mutex a second time.
    if (on_write_) on_write_(*this, r);
    return true;
  }

  void CancelIo() override {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    cv_.notify_all();
  }

  // Called under the device's lock: use PushLocked from it.
  std::function<void(FakeDevice&, const Report&)> on_write_;
  // The caller must already hold mutex_.
  void PushLocked(const std::vector<Report>& reports) {
    input_.insert(input_.end(), reports.begin(), reports.end());
    cv_.notify_all();
  }

  void Push(const std::vector<Report>& reports) {
    std::lock_guard<std::mutex> lock(mutex_);
    PushLocked(reports);
  }
  void Unplug() {
    std::lock_guard<std::mutex> lock(mutex_);
    plugged_ = false;
    cv_.notify_all();
  }
  // Waits until every pushed report has been read.
  bool WaitDrained(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return input_.empty(); });
  }
  std::vector<Report> written() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
  }
  std::chrono::steady_clock::time_point last_read_time() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_read_;
  }
  void FailWriteAt(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    fail_write_at_ = index;
  }

 private:
  HidAttributes attributes_;
  int length_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Report> input_;
  std::vector<Report> written_;
  bool plugged_ = true;
  bool cancelled_ = false;
  int fail_write_at_ = -1;
  size_t reads_ = 0;
  std::chrono::steady_clock::time_point last_read_{};
};

// Start raises the change handler once, synchronously. CheckOutByCallback hands out the first
// device, in Add order, that is plugged in, not taken and accepted by the predicate; the predicate
// is never asked about the others. CheckIn makes the device available again.
class FakeController : public HidController {
 public:
  void SetDeviceChangeHandler(DeviceChangeHandler handler) override { handler_ = handler; }
  void Start() override {
    if (handler_) handler_();
  }
  void Stop() override {}
  HidDevice* CheckOutByCallback(const Predicate& predicate) override {
    for (auto& d : devices_) {
      if (d->IsPluggedIn() && !IsTaken(d.get()) && predicate(*d)) {
        taken_.push_back(d.get());
        return d.get();
      }
    }
    return nullptr;
  }
  // Erasing a device that was never taken does nothing.
  void CheckIn(HidDevice* device) override { std::erase(taken_, device); }

  FakeDevice* Add(std::shared_ptr<FakeDevice> d) {
    devices_.push_back(d);
    return d.get();
  }
  bool IsTaken(HidDevice* d) const {
    return std::find(taken_.begin(), taken_.end(), d) != taken_.end();
  }

 private:
  DeviceChangeHandler handler_;
  std::vector<std::shared_ptr<FakeDevice>> devices_;
  std::vector<HidDevice*> taken_;
};

// Stands in for the window's message queue: the reader posts here, the test drains it on its own
// thread as the user-interface thread would.
class NoticeQueue {
 public:
  // Runs on the reader thread.
  void Post(const ReportNotice& n) {
    std::lock_guard<std::mutex> lock(mutex_);
    notices_.push_back(n);
    cv_.notify_all();
  }
  // Handles notices until `count` have been handled or the time-out passes.
  size_t Drain(InstrumentLink& link, size_t count,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t handled = 0;
    while (handled < count) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!cv_.wait_until(lock, deadline, [&] { return !notices_.empty(); })) break;
      const ReportNotice n = notices_.front();
      notices_.pop_front();
      // Unlocked before handling so the reader can keep posting while the link works on the
      // notice.
      lock.unlock();
      link.WMCommNotify(n);
      ++handled;
    }
    return handled;
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notices_.size();
  }
  // Removes every queued notice without handing any to the link.
  std::vector<ReportNotice> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ReportNotice> out(notices_.begin(), notices_.end());
    notices_.clear();
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<ReportNotice> notices_;
};

}  // namespace kq::testing
