#include "link/hidapi_backend.h"

#include <hidapi.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>
#include <utility>

namespace kq {

namespace {

// Longest wait inside one hidapi read, so that CancelIo and a removal seen by the polling thread
// end a long Read soon.
constexpr int kReadSliceMs = 50;
// The kernel keeps report descriptors below 4 KiB; anything much larger is not a descriptor.
constexpr size_t kMaxDescriptorFileSize = 64 * 1024;

class HidapiIo final : public HidIo {
 public:
  explicit HidapiIo(hid_device* handle) : handle_(handle) {}
  ~HidapiIo() override { Close(); }

  int Read(uint8_t* data, size_t length, int timeout_ms) override {
    return handle_ ? hid_read_timeout(handle_, data, length, timeout_ms) : -1;
  }
  int Write(const uint8_t* data, size_t length) override {
    return handle_ ? hid_write(handle_, data, length) : -1;
  }
  void Close() override {
    if (handle_) hid_close(handle_);
    handle_ = nullptr;
  }

 private:
  hid_device* handle_;
};

class HidapiSystem final : public HidSystem {
 public:
  HidapiSystem() { hid_init(); }
  ~HidapiSystem() override { hid_exit(); }

  std::vector<HidDeviceEntry> Enumerate() override {
    std::vector<HidDeviceEntry> entries;
    hid_device_info* list = hid_enumerate(0, 0);
    // hidapi lists an interface once per top-level usage; the path is what identifies it.
    for (const hid_device_info* info = list; info != nullptr; info = info->next) {
      if (info->path == nullptr) continue;
      const std::string path = info->path;
      const bool seen = std::any_of(entries.begin(), entries.end(),
                                    [&](const HidDeviceEntry& e) { return e.path == path; });
      if (!seen) entries.push_back({path, info->vendor_id, info->product_id});
    }
    hid_free_enumeration(list);
    return entries;
  }

  std::unique_ptr<HidIo> Open(const std::string& path) override {
    hid_device* handle = hid_open_path(path.c_str());
    if (handle == nullptr) return nullptr;
    return std::make_unique<HidapiIo>(handle);
  }
};

}  // namespace

// A device checked out of the controller. Attributes and the descriptor facts are fixed when the
// object is made; the plugged-in state only ever goes from true to false, because a device that
// comes back gets a new hidraw node and so a new object.
class HidapiDevice final : public HidDevice {
 public:
  HidapiDevice(const HidDeviceEntry& entry, const ReportDescriptorInfo& info,
               std::function<void()> on_failure)
      : entry_(entry), info_(info), on_failure_(std::move(on_failure)) {}
  ~HidapiDevice() override { Close(); }

  HidAttributes Attributes() const override { return {entry_.vendor_id, entry_.product_id}; }
  int InputReportLength() const override { return info_.input_report_length; }
  bool IsPluggedIn() const override { return plugged_in_.load(std::memory_order_acquire); }

  HidReadStatus Read(uint8_t* report, size_t length, int timeout_ms) override;
  bool Write(const uint8_t* report, size_t length) override;
  void CancelIo() override { cancel_.store(true, std::memory_order_release); }

  const HidDeviceEntry& entry() const { return entry_; }
  void Attach(std::unique_ptr<HidIo> io) { io_ = std::move(io); }
  void MarkUnplugged() { plugged_in_.store(false, std::memory_order_release); }
  void Close() {
    if (io_) io_->Close();
    io_.reset();
  }

 private:
  void Fail();

  const HidDeviceEntry entry_;
  const ReportDescriptorInfo info_;
  const std::function<void()> on_failure_;
  std::unique_ptr<HidIo> io_;
  std::atomic<bool> plugged_in_{true};
  std::atomic<bool> cancel_{false};
  std::atomic<bool> failed_{false};
};

// A failed read or write is taken as a removal, and no further call reaches hidapi for this
// device. Besides sparing a dead node, that keeps the reader and the writer clear of hidapi
// 0.13's per-device error text: hid_read_timeout and hid_write both free and replace it without
// a lock, and it holds a string (which two threads could then free twice) only after a failure.
void HidapiDevice::Fail() {
  MarkUnplugged();
  if (!failed_.exchange(true, std::memory_order_acq_rel)) on_failure_();
}

HidReadStatus HidapiDevice::Read(uint8_t* report, size_t length, int timeout_ms) {
  if (cancel_.exchange(false, std::memory_order_acq_rel)) return HidReadStatus::kCancelled;
  // hidraw hands over a numbered report with its ID byte first, and an unnumbered one as the
  // bare body, which then goes after a 0 ID byte so that every report has the same layout.
  const size_t offset = info_.uses_report_ids ? 0 : 1;
  if (length <= offset || !IsPluggedIn()) return HidReadStatus::kGone;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int slice = kReadSliceMs;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      slice = static_cast<int>(std::clamp<int64_t>(left.count(), 0, kReadSliceMs));
    }
    const int read = io_->Read(report + offset, length - offset, slice);
    if (read < 0) {
      Fail();
      return HidReadStatus::kGone;
    }
    if (read > 0) {
      if (offset != 0) report[0] = 0;
      const size_t filled = offset + std::min(static_cast<size_t>(read), length - offset);
      std::fill(report + filled, report + length, uint8_t{0});
      return HidReadStatus::kReport;
    }
    if (cancel_.exchange(false, std::memory_order_acq_rel)) return HidReadStatus::kCancelled;
    if (!IsPluggedIn()) return HidReadStatus::kGone;
    if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= deadline) {
      return HidReadStatus::kTimeout;
    }
  }
}

bool HidapiDevice::Write(const uint8_t* report, size_t length) {
  if (length == 0 || !IsPluggedIn()) return false;
  const int written = io_->Write(report, length);
  if (written < 0) {
    Fail();
    return false;
  }
  return static_cast<size_t>(written) == length;
}

std::unique_ptr<HidSystem> MakeHidapiSystem() { return std::make_unique<HidapiSystem>(); }

ReportDescriptorInfo ReadHidrawDescriptorInfo(const std::string& sysfs_root,
                                              const std::string& device_path) {
  const std::string name = std::filesystem::path(device_path).filename().string();
  constexpr std::string_view kPrefix = "hidraw";
  if (name.size() <= kPrefix.size() || !name.starts_with(kPrefix) ||
      !std::all_of(name.begin() + kPrefix.size(), name.end(),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
    return {};
  }
  const std::filesystem::path file = std::filesystem::path(sysfs_root) / "class" / "hidraw" / name /
                                     "device" / "report_descriptor";
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::vector<uint8_t> bytes(kMaxDescriptorFileSize);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  const ReportDescriptorResult result = ParseReportDescriptor(bytes);
  return result.ok() ? result.info : ReportDescriptorInfo{};
}

HidapiController::HidapiController(HidapiControllerOptions options)
    : HidapiController(MakeHidapiSystem(), std::move(options)) {}

HidapiController::HidapiController(std::unique_ptr<HidSystem> system,
                                   HidapiControllerOptions options)
    : system_(std::move(system)), options_(std::move(options)) {}

HidapiController::~HidapiController() { Stop(); }

void HidapiController::SetDeviceChangeHandler(DeviceChangeHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void HidapiController::Start() {
  if (poll_thread_.joinable()) return;
  // The first list is taken before the handler runs, so that an instrument plugged in before
  // the program started can be checked out from inside it.
  Refresh();
  DeviceChangeHandler handler;
  {
    std::lock_guard lock(mutex_);
    stop_ = false;
    handler = handler_;
  }
  if (handler) handler();
  poll_thread_ = std::thread(&HidapiController::PollLoop, this);
}

void HidapiController::Stop() {
  if (!poll_thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  poll_thread_.join();
}

void HidapiController::PollLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, options_.poll_interval, [this] { return stop_ || io_failure_pending_; });
    if (stop_) return;
    lock.unlock();
    const bool changed = Refresh();
    lock.lock();
    if (stop_) return;
    if (!changed) continue;
    DeviceChangeHandler handler = handler_;
    lock.unlock();
    if (handler) handler();
    lock.lock();
  }
}

bool HidapiController::Refresh() {
  const std::vector<HidDeviceEntry> entries = system_->Enumerate();
  std::vector<Known> previous;
  {
    std::lock_guard lock(mutex_);
    previous = known_;
  }
  auto find_in = [](const std::vector<Known>& list, const HidDeviceEntry& entry) {
    return std::find_if(list.begin(), list.end(), [&](const Known& k) { return k.entry == entry; });
  };

  // The descriptor is read once per arrival, outside the lock.
  std::vector<Known> fresh;
  fresh.reserve(entries.size());
  for (const HidDeviceEntry& entry : entries) {
    const auto it = find_in(previous, entry);
    fresh.push_back({entry, it != previous.end()
                                ? it->info
                                : ReadHidrawDescriptorInfo(options_.sysfs_root, entry.path)});
  }

  std::lock_guard lock(mutex_);
  bool changed =
      fresh.size() != known_.size() || std::any_of(fresh.begin(), fresh.end(), [&](const Known& k) {
        return find_in(known_, k.entry) == known_.end();
      });
  known_ = std::move(fresh);
  for (const auto& device : checked_out_) {
    if (find_in(known_, device->entry()) == known_.end()) device->MarkUnplugged();
  }
  changed |= std::exchange(io_failure_pending_, false);
  return changed;
}

void HidapiController::NoteIoFailure() {
  {
    std::lock_guard lock(mutex_);
    io_failure_pending_ = true;
  }
  wake_.notify_all();
}

HidDevice* HidapiController::CheckOutByCallback(const Predicate& predicate) {
  auto taken_in = [](const std::vector<std::unique_ptr<HidapiDevice>>& devices,
                     const std::string& path) {
    return std::any_of(devices.begin(), devices.end(),
                       [&](const auto& d) { return d->entry().path == path; });
  };
  std::vector<Known> candidates;
  {
    std::lock_guard lock(mutex_);
    std::copy_if(known_.begin(), known_.end(), std::back_inserter(candidates),
                 [&](const Known& k) { return !taken_in(checked_out_, k.entry.path); });
  }

  // The predicate and the opening run without the lock: both may take a while, and the
  // predicate is the caller's code.
  for (const Known& candidate : candidates) {
    auto device = std::make_unique<HidapiDevice>(candidate.entry, candidate.info,
                                                 [this] { NoteIoFailure(); });
    if (!predicate(*device)) continue;
    std::unique_ptr<HidIo> io = system_->Open(candidate.entry.path);
    if (!io) continue;  // most often no permission; not ours to take
    device->Attach(std::move(io));

    std::lock_guard lock(mutex_);
    const bool still_there = std::any_of(
        known_.begin(), known_.end(), [&](const Known& k) { return k.entry == candidate.entry; });
    if (!still_there || taken_in(checked_out_, candidate.entry.path)) continue;
    checked_out_.push_back(std::move(device));
    return checked_out_.back().get();
  }
  return nullptr;
}

void HidapiController::CheckIn(HidDevice* device) {
  std::unique_ptr<HidapiDevice> owned;
  {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(checked_out_.begin(), checked_out_.end(),
                                 [&](const auto& d) { return d.get() == device; });
    if (it == checked_out_.end()) return;
    owned = std::move(*it);
    checked_out_.erase(it);
  }
  owned->Close();
}

}  // namespace kq
