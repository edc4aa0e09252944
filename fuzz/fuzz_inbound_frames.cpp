// Inbound reports through the two frame assemblers the way the link routes them: outside reply
// mode every report goes to the dispatch assembler (InstrumentLink::WMCommNotify), in reply mode
// to the reply assembler (TDevInThread::OfferReply), and the dispatch stream then sees a gap and
// drops its frame under reassembly. The input is a sequence of operations: raw reports, whole
// frames as the instrument builds them, repeats of a report, reply mode on and off, gaps.
//
// Properties: every frame an assembler hands over is the one a plain reassembler over a growing
// buffer gives for the same reports (same code, length and bytes, checksum right, never longer
// than the assembler holds), and a frame built by BuildInboundReports fed to an idle assembler
// comes out whole.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/bytes.h"
#include "core/frame.h"
#include "fuzz_support.h"

namespace {

using kq::FrameAssembler;

struct Frame {
  uint32_t code = 0;
  std::vector<uint8_t> payload;
  bool operator==(const Frame&) const = default;
};

// The frame format read the slow way.
class ReferenceAssembler {
 public:
  bool idle() const { return !open_; }
  void Reset() { open_ = false; }
  std::optional<Frame> Feed(const uint8_t* body) {
    if (!open_) {
      if (kq::GetU32(body) == kq::kInboundMark1 && kq::GetU32(body + 4) == kq::kInboundMark2) {
        open_ = true;
        length_ = kq::GetU32(body + 8);
        checksum_ = kq::GetU32(body + 12);
        code_ = kq::GetU32(body + 16);
        data_.clear();
      }
      return std::nullopt;
    }
    data_.insert(data_.end(), body, body + kq::kReportBodySize);
    if (data_.size() >= length_) {
      open_ = false;
      data_.resize(length_);
      if (kq::ByteSum(data_) == checksum_) return Frame{code_, data_};
      return std::nullopt;
    }
    if (data_.size() >= kq::kAssemblerCapacity) open_ = false;  // longer than any frame we take
    return std::nullopt;
  }

 private:
  bool open_ = false;
  uint32_t length_ = 0, checksum_ = 0, code_ = 0;
  std::vector<uint8_t> data_;
};

// One assembler with its reference; `Take` plays the side that copies a ready frame.
struct Lane {
  FrameAssembler* real;
  ReferenceAssembler reference;

  std::optional<Frame> Feed(const uint8_t* body) {
    kq::FeedReport(*real, body);
    const std::optional<Frame> expected = reference.Feed(body);
    const bool ready = real->Ready.load(std::memory_order_acquire);
    FUZZ_CHECK(ready == expected.has_value());
    if (!ready) return std::nullopt;
    real->Ready.store(false, std::memory_order_release);
    FUZZ_CHECK(real->Length <= kq::kAssemblerCapacity);
    FUZZ_CHECK(real->Command == expected->code);
    FUZZ_CHECK(real->Length == expected->payload.size());
    FUZZ_CHECK(std::equal(expected->payload.begin(), expected->payload.end(), real->Data.begin()));
    return expected;
  }
  void Reset() {
    kq::ResetAssembler(*real);
    reference.Reset();
  }
  bool idle() const {
    FUZZ_CHECK((real->State == 0) == reference.idle());
    return reference.idle();
  }
};

// The assemblers hold 200 kB each: made once, started afresh for every input.
FrameAssembler& Dispatch() {
  static auto* a = new FrameAssembler;
  return *a;
}
FrameAssembler& Reply() {
  static auto* a = new FrameAssembler;
  return *a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Lane dispatch{&Dispatch(), {}};
  Lane reply{&Reply(), {}};
  for (Lane* lane : {&dispatch, &reply}) {
    lane->Reset();
    lane->real->Ready.store(false);
  }
  bool reply_mode = false;
  bool gap = false;  // reports went to the reply side: the dispatcher's next notice is marked
  uint8_t last[kq::kReportBodySize] = {};

  auto route = [&](const uint8_t* body) -> std::optional<Frame> {
    if (reply_mode) {
      gap = true;
      return reply.Feed(body);
    }
    if (gap) dispatch.Reset();
    gap = false;
    return dispatch.Feed(body);
  };

  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
      case 0: {  // one raw report
        std::memset(last, 0, sizeof last);
        const std::vector<uint8_t> body = in.ConsumeBytes<uint8_t>(kq::kReportBodySize);
        if (!body.empty()) std::memcpy(last, body.data(), body.size());
        route(last);
        break;
      }
      case 1: {  // a header of the instrument's form with any length, code and checksum
        std::memset(last, 0, sizeof last);
        kq::PutU32(last, kq::kInboundMark1);
        kq::PutU32(last + 4, kq::kInboundMark2);
        kq::PutU32(last + 8, in.ConsumeIntegralInRange<uint32_t>(0, kq::kAssemblerCapacity + 200));
        kq::PutU32(last + 12, in.ConsumeIntegral<uint32_t>());
        kq::PutU32(last + 16, in.ConsumeIntegral<uint32_t>());
        route(last);
        break;
      }
      case 2: {  // the last report again, many times (long frames, full assemblers)
        // Mostly a few; else enough to fill an assembler (3125 reports), which is slow.
        const int count = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(1, 64)
                                           : in.ConsumeIntegralInRange<int>(3100, 3200);
        for (int i = 0; i < count; ++i) route(last);
        break;
      }
      case 3: {  // a whole frame as the instrument sends it
        const uint32_t code = in.ConsumeIntegral<uint32_t>();
        const size_t length = in.ConsumeIntegralInRange<size_t>(0, 3000);
        std::vector<uint8_t> payload = in.ConsumeBytes<uint8_t>(length);
        payload.resize(length, 0x5A);
        // The dispatcher drops an open frame at a marked notice, so the header starts afresh.
        const bool whole = reply_mode ? reply.idle() : (gap || dispatch.idle());
        std::optional<Frame> got;
        for (const kq::Report& report : kq::BuildInboundReports(code, payload)) {
          std::optional<Frame> frame = route(report.data() + 1);
          if (frame) got = std::move(frame);
        }
        if (whole) {
          FUZZ_CHECK(got.has_value());
          FUZZ_CHECK(got->code == code && got->payload == payload);
        }
        break;
      }
      case 4:  // reply mode on (a fresh reply assembler) or off
        reply_mode = !reply_mode;
        if (reply_mode) {
          reply.Reset();
          reply.real->Ready.store(false);
        }
        break;
      case 5:  // reports lost before the next one reaches the dispatcher (a full ring)
        gap = true;
        break;
    }
  }
  return 0;
}
