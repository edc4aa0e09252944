// The host's end of a simulated device for the tests: sends outbound frames report by report and
// reassembles inbound frames with the program's own assembler.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "core/frame.h"
#include "link/hid.h"

namespace kq::testing {

// Polls `condition` until it holds or `timeout` passes; for what another thread does next.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct InboundFrame {
  uint32_t code = 0;
  std::vector<uint8_t> payload;
  bool checksum_ok = false;
};

class HostSide {
 public:
  explicit HostSide(HidDevice& device)
      : device_(device), assembler_(std::make_unique<FrameAssembler>()) {}

  bool Send(uint8_t command, std::span<const uint8_t> payload) {
    for (size_t i = 0; i < OutboundReportCount(payload.size()); ++i) {
      const Report report = BuildOutboundReport(command, payload, i);
      if (!device_.Write(report.data(), report.size())) return false;
    }
    return true;
  }

  // Reads until a frame ends, complete with a good or a bad checksum. Nothing when the time-out
  // passes first or a read fails (the status then says why).
  std::optional<InboundFrame> NextFrame(
      std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() < 0) return std::nullopt;
      Report report{};
      status_ = device_.Read(report.data(), report.size(), static_cast<int>(left.count()));
      if (status_ == HidReadStatus::kTimeout) continue;
      if (status_ != HidReadStatus::kReport) return std::nullopt;
      const bool was_receiving = assembler_->State == 1;
      FeedReport(*assembler_, &report[1]);
      if (!was_receiving || assembler_->State != 0) continue;
      InboundFrame frame;
      frame.code = assembler_->Command;
      const size_t length = std::min<size_t>(assembler_->Length, kAssemblerCapacity);
      frame.payload.assign(assembler_->Data.begin(), assembler_->Data.begin() + length);
      frame.checksum_ok = assembler_->Ready.exchange(false);
      return frame;
    }
  }

  // The next frame with `code` and a good checksum, passing over others (live measurements).
  std::optional<InboundFrame> NextFrameWithCode(
      uint32_t code, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto frame = NextFrame(std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()));
      if (!frame) return std::nullopt;
      if (frame->code == code && frame->checksum_ok) return frame;
    }
    return std::nullopt;
  }

  HidReadStatus status() const { return status_; }

 private:
  HidDevice& device_;
  std::unique_ptr<FrameAssembler> assembler_;
  HidReadStatus status_ = HidReadStatus::kTimeout;
};

}  // namespace kq::testing
