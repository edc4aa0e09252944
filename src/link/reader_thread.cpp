#include "link/reader_thread.h"

#include <cstring>
#include <utility>

namespace kq {

TDevInThread::TDevInThread(HidDevice* device, InputRing* ring, FrameAssembler* reply_assembler,
                           ReplySignal* reply_signal, PostNotice post, uint32_t connection)
    : Device(device),
      ring_(ring),
      reply_(reply_assembler),
      signal_(reply_signal),
      post_(std::move(post)),
      connection_(connection),
      thread_([this] { Execute(); }) {}

TDevInThread::~TDevInThread() {
  Terminate();
  WaitFor();
}

void TDevInThread::Terminate() {
  terminated_.store(true, std::memory_order_release);
  Device->CancelIo();
}

void TDevInThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TDevInThread::EnterReplyMode() {
  std::lock_guard<std::mutex> lock(signal_->mutex);
  ResetAssembler(*reply_);
  reply_->Ready.store(false, std::memory_order_release);
  ReplyMode.store(true, std::memory_order_release);
}

void TDevInThread::LeaveReplyMode() {
  std::lock_guard<std::mutex> lock(signal_->mutex);
  ReplyMode.store(false, std::memory_order_release);
}

bool TDevInThread::OfferReply(const uint8_t* body) {
  if (!ReplyMode.load(std::memory_order_acquire)) return false;
  {
    // Reply mode is looked at again under the lock: the exchange may have ended since, and the
    // next one may already be resetting the assembler.
    std::lock_guard<std::mutex> lock(signal_->mutex);
    if (!ReplyMode.load(std::memory_order_relaxed)) return false;
    FeedReport(*reply_, body);
    if (!reply_->Ready.load(std::memory_order_relaxed)) return true;
  }
  signal_->ready.notify_all();
  // Hold still until the waiting side has copied the frame (and cleared Ready) or given up on
  // the exchange; the next report would otherwise overwrite the frame being copied.
  while (reply_->Ready.load(std::memory_order_acquire) &&
         ReplyMode.load(std::memory_order_acquire) &&
         !terminated_.load(std::memory_order_acquire)) {
    std::this_thread::yield();
  }
  return true;
}

bool TDevInThread::SlotFree(const InputRing& ring) {
  return ring.next_sequence_ - ring.handled_.load(std::memory_order_acquire) < kInputRingSlots;
}

void TDevInThread::Execute() {
  InputRing& ring = *ring_;
  while (!terminated_.load(std::memory_order_acquire)) {
    if (ring.InputRingIndex >= kInputRingSlots) ring.InputRingIndex = 0;

    // Read into the next slot only when its last notice has been handled; otherwise into a
    // scratch report that is never posted.
    uint8_t* const slot = ring.slots_[ring.InputRingIndex].data();
    bool slot_free = SlotFree(ring);
    uint8_t* report = slot_free ? slot : scratch_.data();

    const HidReadStatus status = Device->Read(report, kReportSize, kReadTimeoutMs);
    if (status == HidReadStatus::kTimeout) continue;
    if (status != HidReadStatus::kReport) break;
    if (terminated_.load(std::memory_order_acquire)) break;
    // The slot may have been released while the read was waiting.
    if (!slot_free && SlotFree(ring)) {
      std::memcpy(slot, scratch_.data(), kReportSize);
      report = slot;
      slot_free = true;
    }

    if (OfferReply(report + 1)) {
      // The slot is not advanced: the next report reuses it. The dispatcher misses this report.
      ring.gap_pending_ = true;
      continue;
    }
    if (!slot_free) {
      ring.overruns_.fetch_add(1, std::memory_order_relaxed);
      ring.gap_pending_ = true;
      continue;
    }
    ReportNotice notice{ring.InputRingIndex, ring.next_sequence_, connection_, ring.gap_pending_};
    ring.gap_pending_ = false;
    ++ring.InputRingIndex;
    ++ring.next_sequence_;
    if (post_) post_(notice);
  }
  finished_.store(true, std::memory_order_release);
}

}  // namespace kq
