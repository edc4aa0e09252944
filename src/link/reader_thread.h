// The reader thread and its input ring.
//
// The reader reads every input report of the instrument into a ring of 4000 slots and posts one
// notice per report to the user-interface thread, which feeds the report to the dispatch
// assembler and then releases the slot. The reader never reuses a slot whose notice has not been
// handled yet: when the ring is full it drops the new report, counts an overrun and marks the next
// notice, so the frame under reassembly is discarded instead of being assembled from lost data.
//
// During a request/reply exchange (`ReplyMode`) the reader assembles the reply itself and hands a
// complete frame over through the assembler's `Ready` flag. The reports it takes for the reply
// are missing from the dispatch stream, so the first notice after an exchange is marked as well.
//
// The ring outlives its readers: after a replug the next reader goes on where the last one
// stopped, and it may reuse a slot only once every earlier notice, of whichever reader, has been
// released. Each notice names the connection of the reader that posted it.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "core/frame.h"
#include "link/hid.h"

namespace kq {

inline constexpr uint32_t kInputRingSlots = 4000;

// One posted notice: which slot holds the report, its sequence number in the ring and the
// connection whose reader read it.
struct ReportNotice {
  uint32_t slot = 0;
  uint64_t sequence = 0;
  uint32_t connection = 0;
  // Reports just before this one never reached the dispatcher (dropped while the ring was full,
  // or taken by a reply exchange): a frame under reassembly cannot be completed.
  bool gap = false;
  // Not a report: whole frames that arrived during a reply exchange and were not its reply are
  // waiting in the link to be handed on (see InstrumentLink::Exchange). Names no slot.
  bool deferred = false;
};

class InputRing {
 public:
  InputRing() = default;
  InputRing(const InputRing&) = delete;
  InputRing& operator=(const InputRing&) = delete;

  // User-interface side: the 64-byte body of a slot named by a notice, and the release of that
  // notice once it has been handled. Notices are released in the order they were posted.
  const uint8_t* Body(uint32_t slot) const { return slots_[slot].data() + 1; }
  void Release(const ReportNotice& notice) {
    handled_.store(notice.sequence + 1, std::memory_order_release);
  }
  uint64_t overruns() const { return overruns_.load(std::memory_order_relaxed); }

 private:
  friend class TDevInThread;

  std::array<Report, kInputRingSlots> slots_{};
  // Written by the reader thread only (one reader at a time; a new reader starts after the old
  // one has been joined).
  uint32_t InputRingIndex = 0;
  uint64_t next_sequence_ = 0;
  bool gap_pending_ = false;
  // Sequence numbers below this have been handled; their slots may be reused.
  std::atomic<uint64_t> handled_{0};
  std::atomic<uint64_t> overruns_{0};
};

// Guards the reply assembler while the reader feeds it, and wakes the user-interface thread
// waiting for a reply.
struct ReplySignal {
  std::mutex mutex;
  std::condition_variable ready;
};

class TDevInThread {
 public:
  using PostNotice = std::function<void(const ReportNotice&)>;

  // Starts reading at once. `post` is called on the reader thread for every report outside
  // reply mode; the receiver hands it to its own thread. Every notice carries `connection`.
  TDevInThread(HidDevice* device, InputRing* ring, FrameAssembler* reply_assembler,
               ReplySignal* reply_signal, PostNotice post, uint32_t connection = 0);
  ~TDevInThread();
  TDevInThread(const TDevInThread&) = delete;
  TDevInThread& operator=(const TDevInThread&) = delete;

  void Terminate();
  void WaitFor();
  bool finished() const { return finished_.load(std::memory_order_acquire); }

  // Reply mode around a request/reply exchange, switched by the user-interface thread.
  // EnterReplyMode starts the reply assembler afresh (a reply cut short in an earlier exchange
  // must not swallow this one) and clears its `Ready`; once LeaveReplyMode has returned, the
  // reader no longer touches the reply assembler.
  void EnterReplyMode();
  void LeaveReplyMode();
  // Read-only outside this class.
  std::atomic<bool> ReplyMode{false};

  // How long one read waits before the thread looks at its flags again.
  static constexpr int kReadTimeoutMs = 20;

 private:
  void Execute();
  // Feeds the report to the reply assembler when reply mode is on. False when it is not: the
  // report then belongs to the dispatch stream.
  bool OfferReply(const uint8_t* body);
  static bool SlotFree(const InputRing& ring);

  HidDevice* Device;
  InputRing* ring_;
  FrameAssembler* reply_;
  ReplySignal* signal_;
  PostNotice post_;
  const uint32_t connection_;
  Report scratch_{};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace kq
