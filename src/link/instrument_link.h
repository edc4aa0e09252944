// The one instrument taken from the HID controller, its reader thread and the frame exchange.
// Everything here runs on the user-interface thread except the reader thread itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/frame.h"
#include "core/instrument_info.h"
#include "link/hid.h"
#include "link/reader_thread.h"

namespace kq {

inline constexpr uint16_t kInstrumentVendorId = 0x1130;
inline constexpr uint16_t kInstrumentProductId = 0x0742;
inline constexpr int kInstrumentReportLength = 65;
inline constexpr uint32_t kReplyTimeoutMs = 5000;

bool IsInstrumentDevice(const HidDevice& device);

// Milliseconds of a monotonic clock, wrapping at 2^32 like a tick count.
uint32_t GetTickCount();

// What a device-change event left behind, for the status panel.
enum class LinkChange {
  kUnchanged,     // the instrument taken before is still there
  kNotConnected,  // no instrument
  kConnected,     // an instrument was taken and its reader runs
  kInUse,         // an instrument was taken but another program holds its lock
};

struct ReplyResult {
  bool ok = false;
  uint32_t length = 0;  // the reply's own payload length (it may exceed what was copied)
};

class InstrumentLink {
 public:
  // Returns a token that holds the instrument's lock for as long as it lives, or null when the
  // lock is already held by another program.
  using DeviceLockFactory = std::function<std::shared_ptr<void>()>;
  using FrameHandler = std::function<void(uint32_t code, const uint8_t* data, uint32_t length)>;

  InstrumentLink(HidController* controller, DeviceLockFactory lock_device,
                 TDevInThread::PostNotice post_notice);
  ~InstrumentLink();
  InstrumentLink(const InstrumentLink&) = delete;
  InstrumentLink& operator=(const InstrumentLink&) = delete;

  // Handler of the controller's device-change event.
  LinkChange HidCtlDeviceChange();
  // Stops the reader and gives the instrument back (removal, and program exit).
  void Teardown();

  bool connected() const { return ReaderThread != nullptr; }
  HidDevice* device() const { return InstrumentDevice; }

  // Sends one frame. False when there is no instrument or reader, or when a report could not be
  // written; the sending stops at the first report that failed.
  bool SendFrame(uint8_t command, std::span<const uint8_t> payload);

  // Waits for a frame with `expected_code` in reply mode and copies at most `destination.size()`
  // bytes of it. Whole frames with another code are kept for the frame handler (see Exchange).
  // Blocks without handling window messages.
  ReplyResult WaitReply(uint32_t expected_code, std::span<uint8_t> destination,
                        uint32_t timeout_ms);

  // The whole request/reply exchange: reply mode on with a fresh reply assembler (nothing an
  // earlier exchange left half received is kept), request sent, reply awaited, reply mode off.
  // Fails at once without a reader thread. Whole frames of other codes that arrived meanwhile (a
  // test result the instrument finished during the exchange) are not lost: a notice marked
  // `deferred` is posted, and its handling hands them to the frame handler in their order, after
  // the frames whose reports came before the exchange. A frame cut by the switch into reply mode
  // is still lost (a gap).
  ReplyResult Exchange(uint8_t command, std::span<const uint8_t> payload, uint32_t reply_code,
                       std::span<uint8_t> destination, uint32_t timeout_ms = kReplyTimeoutMs);

  // Handler of one posted report notice: feeds the dispatch assembler and passes a complete frame
  // to the frame handler. A notice marked with a gap first drops the frame under reassembly; a
  // notice of a former connection is only released.
  void WMCommNotify(const ReportNotice& notice);
  void SetFrameHandler(FrameHandler handler) { frame_handler_ = std::move(handler); }

  InstrumentInfo& instrument_info() { return InstrumentInfo_; }
  const InputRing& ring() const { return *ring_; }
  TDevInThread* reader() const { return ReaderThread.get(); }
  // Counts every connection made (every reader started).
  uint32_t connections() const { return connection_; }

 private:
  HidController* controller_;
  DeviceLockFactory lock_device_;
  TDevInThread::PostNotice post_notice_;
  FrameHandler frame_handler_;

  HidDevice* InstrumentDevice = nullptr;
  std::shared_ptr<void> DeviceMutex;
  std::unique_ptr<TDevInThread> ReaderThread;
  std::unique_ptr<InputRing> ring_;
  std::unique_ptr<FrameAssembler> DispatchAssembler;
  std::unique_ptr<FrameAssembler> ReplyAssembler;
  ReplySignal reply_signal_;
  uint32_t connection_ = 0;  // of the newest reader; counts every reader started
  // Whole frames of other codes taken during reply exchanges, not handed on yet.
  struct DeferredFrame {
    uint32_t code = 0;
    std::vector<uint8_t> payload;
  };
  std::vector<DeferredFrame> deferred_;
  size_t deferred_bytes_ = 0;
  InstrumentInfo InstrumentInfo_;
};

}  // namespace kq
