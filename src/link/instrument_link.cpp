#include "link/instrument_link.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace kq {

bool IsInstrumentDevice(const HidDevice& device) {
  const HidAttributes a = device.Attributes();
  return a.vendor_id == kInstrumentVendorId && a.product_id == kInstrumentProductId &&
         device.InputReportLength() == kInstrumentReportLength;
}

uint32_t GetTickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

InstrumentLink::InstrumentLink(HidController* controller, DeviceLockFactory lock_device,
                               TDevInThread::PostNotice post_notice)
    : controller_(controller),
      lock_device_(std::move(lock_device)),
      post_notice_(std::move(post_notice)),
      ring_(std::make_unique<InputRing>()),
      DispatchAssembler(std::make_unique<FrameAssembler>()),
      ReplyAssembler(std::make_unique<FrameAssembler>()) {}

InstrumentLink::~InstrumentLink() { Teardown(); }

LinkChange InstrumentLink::HidCtlDeviceChange() {
  if (InstrumentDevice != nullptr && !InstrumentDevice->IsPluggedIn()) Teardown();
  if (InstrumentDevice != nullptr) return LinkChange::kUnchanged;

  InstrumentDevice = controller_->CheckOutByCallback(IsInstrumentDevice);
  if (InstrumentDevice == nullptr) return LinkChange::kNotConnected;

  DeviceMutex = lock_device_ ? lock_device_() : std::make_shared<int>(0);
  if (!DeviceMutex) return LinkChange::kInUse;

  // A frame never spans two connections: whatever was under reassembly belongs to a device
  // that has gone, and so do the notices of the former reader still on their way (WMCommNotify
  // drops them by their connection number).
  ResetAssembler(*DispatchAssembler);
  ResetAssembler(*ReplyAssembler);
  deferred_.clear();
  deferred_bytes_ = 0;
  ReplyAssembler->Ready.store(false, std::memory_order_release);
  ++connection_;
  ReaderThread = std::make_unique<TDevInThread>(InstrumentDevice, ring_.get(), ReplyAssembler.get(),
                                                &reply_signal_, post_notice_, connection_);
  return LinkChange::kConnected;
}

void InstrumentLink::Teardown() {
  if (ReaderThread) {
    ReaderThread->Terminate();
    ReaderThread->WaitFor();
    ReaderThread.reset();
  }
  DeviceMutex.reset();
  if (InstrumentDevice != nullptr) {
    controller_->CheckIn(InstrumentDevice);
    InstrumentDevice = nullptr;
  }
  InstrumentInfo_ = InstrumentInfo{};
}

bool InstrumentLink::SendFrame(uint8_t command, std::span<const uint8_t> payload) {
  const size_t count = OutboundReportCount(payload.size());
  for (size_t i = 0; i < count; ++i) {
    if (InstrumentDevice == nullptr || ReaderThread == nullptr) return false;
    const Report report = BuildOutboundReport(command, payload, i);
    if (!InstrumentDevice->Write(report.data(), report.size())) return false;
  }
  return true;
}

ReplyResult InstrumentLink::WaitReply(uint32_t expected_code, std::span<uint8_t> destination,
                                      uint32_t timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  FrameAssembler& reply = *ReplyAssembler;
  for (;;) {
    if (reply.Ready.load(std::memory_order_acquire)) {
      if (reply.Command == expected_code) {
        const size_t n = std::min<size_t>(reply.Length, destination.size());
        if (n > 0) std::memcpy(destination.data(), reply.Data.data(), n);
        const uint32_t length = reply.Length;
        reply.Ready.store(false, std::memory_order_release);
        return {true, length};
      }
      // A frame of another code is kept for the frame handler, within bounds: an instrument
      // streaming frames during a long exchange must not grow this without end.
      constexpr size_t kMaxDeferredBytes = size_t{4} << 20;
      if (deferred_bytes_ + reply.Length <= kMaxDeferredBytes) {
        deferred_.push_back({reply.Command, std::vector<uint8_t>(reply.Data.begin(),
                                                                 reply.Data.begin() + reply.Length)});
        deferred_bytes_ += reply.Length;
      }
      reply.Ready.store(false, std::memory_order_release);
    }
    const auto now = Clock::now();
    if (now > deadline) return {};
    // A reader that ended (the instrument went away) will deliver nothing more.
    if (ReaderThread == nullptr || ReaderThread->finished()) return {};
    std::unique_lock<std::mutex> lock(reply_signal_.mutex);
    reply_signal_.ready.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(50)),
                                   [&] { return reply.Ready.load(std::memory_order_acquire); });
  }
}

ReplyResult InstrumentLink::Exchange(uint8_t command, std::span<const uint8_t> payload,
                                     uint32_t reply_code, std::span<uint8_t> destination,
                                     uint32_t timeout_ms) {
  if (ReaderThread == nullptr) return {};
  // Reply mode ends on every way out. The reader outlives the exchange: a teardown cannot run
  // while this (user-interface) thread is blocked here.
  struct ReplyModeScope {
    explicit ReplyModeScope(TDevInThread& r) : reader(r) { reader.EnterReplyMode(); }
    ~ReplyModeScope() { reader.LeaveReplyMode(); }
    TDevInThread& reader;
  };
  ReplyResult result;
  {
    ReplyModeScope scope(*ReaderThread);
    if (SendFrame(command, payload)) result = WaitReply(reply_code, destination, timeout_ms);
  }
  // Handed on through the notice queue, behind the reports that came before the exchange, and
  // never from inside the caller's own code.
  if (!deferred_.empty() && post_notice_) {
    ReportNotice notice;
    notice.connection = connection_;
    notice.deferred = true;
    post_notice_(notice);
  }
  return result;
}

void InstrumentLink::WMCommNotify(const ReportNotice& notice) {
  if (notice.deferred) {
    if (notice.connection != connection_) return;
    std::vector<DeferredFrame> frames = std::exchange(deferred_, {});
    deferred_bytes_ = 0;
    for (const DeferredFrame& f : frames) {
      if (frame_handler_) {
        frame_handler_(f.code, f.payload.data(), static_cast<uint32_t>(f.payload.size()));
      }
    }
    return;
  }
  if (notice.connection != connection_) {
    // A report of an instrument that has gone, handled after the new one was taken. Its slot is
    // still released: the ring is shared with the new reader, which waits for it.
    ring_->Release(notice);
    return;
  }
  FrameAssembler& a = *DispatchAssembler;
  if (notice.gap) ResetAssembler(a);
  FeedReport(a, ring_->Body(notice.slot));
  ring_->Release(notice);
  if (a.Ready.load(std::memory_order_acquire)) {
    a.Ready.store(false, std::memory_order_relaxed);
    if (frame_handler_) frame_handler_(a.Command, a.Data.data(), a.Length);
  }
}

}  // namespace kq
