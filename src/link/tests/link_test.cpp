#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numeric>
#include <thread>

#include "core/bytes.h"
#include "core/frame.h"
#include "link/instrument_link.h"
#include "link/tests/fake_hid.h"

namespace kq {
namespace {

using testing::FakeController;
using testing::FakeDevice;
using testing::NoticeQueue;
using namespace std::chrono_literals;

std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + seed);
  return v;
}

std::vector<Report> MeasurementFrame(int32_t millivolts) {
  std::vector<uint8_t> p(32);
  PutU16(p.data(), 32);
  PutI32(&p[4], millivolts);
  return BuildInboundReports(rspMeasurement, p);
}

template <typename F>
bool Eventually(F condition, std::chrono::milliseconds timeout = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct Frame {
  uint32_t code;
  std::vector<uint8_t> data;
};

class LinkTest : public ::testing::Test {
 protected:
  LinkTest() {
    link_.SetFrameHandler([this](uint32_t code, const uint8_t* data, uint32_t length) {
      frames_.push_back({code, std::vector<uint8_t>(data, data + length)});
    });
  }
  FakeDevice* Connect() {
    FakeDevice* d = controller_.Add(std::make_shared<FakeDevice>());
    EXPECT_EQ(link_.HidCtlDeviceChange(), LinkChange::kConnected);
    return d;
  }

  FakeController controller_;
  NoticeQueue queue_;
  std::shared_ptr<void> foreign_lock_;
  InstrumentLink link_{&controller_,
                       [this]() -> std::shared_ptr<void> {
                         if (foreign_lock_) return nullptr;
                         return std::make_shared<int>(1);
                       },
                       [this](const ReportNotice& n) { queue_.Post(n); }};
  std::vector<Frame> frames_;
};

TEST_F(LinkTest, SendFrameWritesEveryReportOrStopsAtTheFirstFailure) {
  EXPECT_FALSE(link_.SendFrame(cmdStartTest, std::vector<uint8_t>{0x20, 0x20}));  // no instrument

  FakeDevice* d = Connect();
  const auto payload = Pattern(9484);
  ASSERT_TRUE(link_.SendFrame(cmdWriteSettings, payload));
  const auto written = d->written();
  ASSERT_EQ(written.size(), 149u);
  HostFrameAssembler host;
  bool done = false;
  for (const Report& r : written) done = host.Feed(r.data() + 1);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.frame().payload, payload);

  ASSERT_TRUE(link_.SendFrame(cmdStartTest, {}));
  EXPECT_EQ(d->written().size(), 150u);

  d->FailWriteAt(152);  // the third report of the next frame fails
  EXPECT_FALSE(link_.SendFrame(cmdWriteSettings, payload));
  EXPECT_EQ(d->written().size(), 152u);
}

TEST_F(LinkTest, DispatchesFramesThroughTheReaderThread) {
  FakeDevice* d = Connect();
  d->Push(MeasurementFrame(5000));
  const auto result = Pattern(2748);
  d->Push(BuildInboundReports(rspTestResult, result));
  EXPECT_EQ(queue_.Drain(link_, 2 + 1 + 43), 46u);
  ASSERT_EQ(frames_.size(), 2u);
  EXPECT_EQ(frames_[0].code, rspMeasurement);
  EXPECT_EQ(GetI32(&frames_[0].data[4]), 5000);
  EXPECT_EQ(frames_[1].code, rspTestResult);
  EXPECT_EQ(frames_[1].data, result);
}

TEST_F(LinkTest, ExchangeTakesTheReplyWhileMeasurementsKeepArriving) {
  FakeDevice* d = Connect();
  const auto block = Pattern(9484, 5);
  // The instrument answers command 8 with a measurement frame first, then the block, then more
  // measurements; frames arriving around the exchange go to the dispatcher.
  d->on_write_ = [&](FakeDevice& dev, const Report& r) {
    if (r[9] != cmdReadSettings) return;
    dev.PushLocked(MeasurementFrame(4999));
    dev.PushLocked(BuildInboundReports(rspSettingsBlock, block));
    dev.PushLocked(MeasurementFrame(5001));
  };
  d->Push(MeasurementFrame(5000));
  ASSERT_EQ(queue_.Drain(link_, 2), 2u);

  std::vector<uint8_t> dest(9484);
  const ReplyResult r =
      link_.Exchange(cmdReadSettings, std::vector<uint8_t>{0x20}, rspSettingsBlock, dest);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.length, 9484u);
  EXPECT_EQ(dest, block);
  EXPECT_FALSE(link_.reader()->ReplyMode.load());

  d->Push(MeasurementFrame(5002));
  ASSERT_TRUE(d->WaitDrained());
  queue_.Drain(link_, queue_.size() + 2, 500ms);
  // The measurement before the command went to the dispatcher; the one after the reply too, or
  // into the end of the exchange. Nothing else arrives, and the last one always does.
  ASSERT_GE(frames_.size(), 2u);
  EXPECT_EQ(GetI32(&frames_.front().data[4]), 5000);
  EXPECT_EQ(GetI32(&frames_.back().data[4]), 5002);
  for (const Frame& f : frames_) EXPECT_EQ(f.code, rspMeasurement);
}

TEST_F(LinkTest, BackToBackExchangesWithTrafficBehindEachReply) {
  FakeDevice* d = Connect();
  // Each reply is followed by a burst of measurements, so the reader is still busy with the end
  // of one exchange while the next one begins (and resets the reply side).
  uint8_t tag = 0;
  d->on_write_ = [&](FakeDevice& dev, const Report& r) {
    if (r[9] != cmdReadInfo) return;
    dev.PushLocked(BuildInboundReports(rspInstrumentInfo, Pattern(36, tag)));
    for (int i = 0; i < 20; ++i) dev.PushLocked(MeasurementFrame(i));
  };
  for (int i = 0; i < 30; ++i) {
    tag = static_cast<uint8_t>(i);
    std::vector<uint8_t> info(36);
    ASSERT_TRUE(link_.Exchange(cmdReadInfo, Pattern(4), rspInstrumentInfo, info, 2000).ok) << i;
    EXPECT_EQ(info, Pattern(36, tag)) << i;
  }
}

TEST_F(LinkTest, ExchangeTimesOutWithoutAReply) {
  FakeDevice* d = Connect();
  d->on_write_ = [&](FakeDevice& dev, const Report&) { dev.PushLocked(MeasurementFrame(1)); };
  std::vector<uint8_t> dest(36, 0xEE);
  const auto start = std::chrono::steady_clock::now();
  const ReplyResult r = link_.Exchange(cmdReadInfo, Pattern(4), rspInstrumentInfo, dest, 200);
  EXPECT_FALSE(r.ok);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_EQ(dest, std::vector<uint8_t>(36, 0xEE));
  EXPECT_FALSE(link_.reader()->ReplyMode.load());
  // Without an instrument the exchange fails at once.
  link_.Teardown();
  EXPECT_FALSE(link_.Exchange(cmdReadInfo, Pattern(4), rspInstrumentInfo, dest, 5000).ok);
}

TEST_F(LinkTest, ReplyLongerThanTheDestinationIsNotCopiedPastIt) {
  FakeDevice* d = Connect();
  d->on_write_ = [&](FakeDevice& dev, const Report&) {
    dev.PushLocked(BuildInboundReports(rspInstrumentInfo, Pattern(100, 9)));
  };
  std::vector<uint8_t> dest(40, 0xEE);
  const ReplyResult r = link_.Exchange(cmdReadInfo, Pattern(4), rspInstrumentInfo,
                                       std::span<uint8_t>(dest.data(), 36), 2000);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.length, 100u);
  EXPECT_TRUE(std::equal(dest.begin(), dest.begin() + 36, Pattern(100, 9).begin()));
  EXPECT_EQ(dest[36], 0xEE);
}

TEST_F(LinkTest, ExchangeEndsEarlyWhenTheInstrumentGoesAway) {
  FakeDevice* d = Connect();
  d->on_write_ = [&](FakeDevice& dev, const Report&) {
    auto reports = BuildInboundReports(rspSettingsBlock, Pattern(9484));
    reports.resize(10);
    dev.PushLocked(reports);
  };
  std::thread unplug([&] {
    std::this_thread::sleep_for(100ms);
    d->Unplug();
  });
  std::vector<uint8_t> dest(9484);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(link_.Exchange(cmdReadSettings, Pattern(1), rspSettingsBlock, dest).ok);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  unplug.join();
}

TEST_F(LinkTest, RingWrapsAndNeverOverwritesAnUnhandledSlot) {
  FakeDevice* d = Connect();
  // Fill the ring without handling anything: the reader must stop at 4000 and drop the rest.
  std::vector<Report> reports(kInputRingSlots + 150);
  for (size_t i = 0; i < reports.size(); ++i) PutU32(&reports[i][1], static_cast<uint32_t>(i));
  d->Push(reports);
  ASSERT_TRUE(Eventually([&] { return link_.ring().overruns() == 150; }));
  auto notices = queue_.Take();
  ASSERT_EQ(notices.size(), kInputRingSlots);
  for (size_t i = 0; i < notices.size(); ++i) {
    ASSERT_EQ(notices[i].slot, i);
    ASSERT_EQ(GetU32(link_.ring().Body(notices[i].slot)), i) << "slot overwritten";
  }
  for (const ReportNotice& n : notices) link_.WMCommNotify(n);

  // The next report wraps to slot 0 and tells that reports were lost before it.
  d->Push({reports[0]});
  ASSERT_TRUE(Eventually([&] { return queue_.size() == 1; }));
  notices = queue_.Take();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].slot, 0u);
  EXPECT_EQ(notices[0].sequence, kInputRingSlots);
  EXPECT_TRUE(notices[0].gap);
}

TEST_F(LinkTest, OverrunDiscardsTheFrameUnderReassembly) {
  FakeDevice* d = Connect();
  // A test result whose middle is lost because the ring was full must not be assembled from the
  // reports around the gap; the next frame arrives intact.
  std::vector<Report> filler(kInputRingSlots - 10);
  d->Push(filler);
  ASSERT_TRUE(d->WaitDrained());
  auto result = BuildInboundReports(rspTestResult, Pattern(2748));
  d->Push(result);  // 10 reports fit, 34 are dropped
  ASSERT_TRUE(Eventually([&] { return link_.ring().overruns() == 34; }));
  for (const ReportNotice& n : queue_.Take()) link_.WMCommNotify(n);
  EXPECT_TRUE(frames_.empty());

  // A frame of exactly the dropped length would otherwise complete the old frame's count.
  d->Push(BuildInboundReports(rspMeasurement, Pattern(32)));
  d->Push(MeasurementFrame(1234));
  EXPECT_EQ(queue_.Drain(link_, 4), 4u);
  ASSERT_EQ(frames_.size(), 2u);
  EXPECT_EQ(frames_[0].code, rspMeasurement);
  EXPECT_EQ(frames_[0].data, Pattern(32));
  EXPECT_EQ(GetI32(&frames_[1].data[4]), 1234);
}

TEST_F(LinkTest, ExchangeDropsTheDispatchFrameItCutButNotTheFramesBeforeIt) {
  FakeDevice* d = Connect();
  const auto result = BuildInboundReports(rspTestResult, Pattern(2748));
  // A whole measurement and the first 20 reports of a test result are waiting to be handled
  // when the exchange begins; the rest of the result arrives during it and goes to the reply
  // side. That result is lost (a known loss: neither side holds it whole, and keeping it would
  // take a reader that switches to reply mode only between frames).
  d->Push(MeasurementFrame(4000));
  d->Push({result.begin(), result.begin() + 20});
  ASSERT_TRUE(Eventually([&] { return queue_.size() == 22; }));
  d->on_write_ = [&](FakeDevice& dev, const Report& r) {
    if (r[9] != cmdReadInfo) return;
    dev.PushLocked({result.begin() + 20, result.end()});
    dev.PushLocked(BuildInboundReports(rspInstrumentInfo, Pattern(36)));
  };
  std::vector<uint8_t> info(36);
  ASSERT_TRUE(link_.Exchange(cmdReadInfo, Pattern(4), rspInstrumentInfo, info, 2000).ok);

  // The cut result must not swallow the frame after the exchange.
  d->Push(MeasurementFrame(5000));
  EXPECT_EQ(queue_.Drain(link_, 24), 24u);
  ASSERT_EQ(frames_.size(), 2u);
  EXPECT_EQ(GetI32(&frames_[0].data[4]), 4000);
  EXPECT_EQ(GetI32(&frames_[1].data[4]), 5000);
}

// A test result the instrument finishes during an exchange is not the reply, but it is a result:
// it reaches the frame handler once the exchange is over, after the frames that came before the
// exchange and before those that come after it.
TEST_F(LinkTest, WholeFramesArrivingDuringAnExchangeAreHandedOnAfterIt) {
  FakeDevice* d = Connect();
  const auto result = Pattern(2748, 9);
  d->Push(MeasurementFrame(4000));
  ASSERT_TRUE(Eventually([&] { return queue_.size() == 2; }));
  d->on_write_ = [&](FakeDevice& dev, const Report& r) {
    if (r[9] != cmdReadInfo) return;
    dev.PushLocked(BuildInboundReports(rspTestResult, result));
    dev.PushLocked(MeasurementFrame(4500));
    dev.PushLocked(BuildInboundReports(rspInstrumentInfo, Pattern(36)));
  };
  std::vector<uint8_t> info(36);
  ASSERT_TRUE(link_.Exchange(cmdReadInfo, Pattern(4), rspInstrumentInfo, info, 2000).ok);
  EXPECT_EQ(info, Pattern(36));
  EXPECT_TRUE(frames_.empty());  // nothing is handled inside the exchange itself
  d->on_write_ = nullptr;
  d->Push(MeasurementFrame(5000));
  ASSERT_TRUE(d->WaitDrained());
  queue_.Drain(link_, queue_.size() + 2, 500ms);
  ASSERT_EQ(frames_.size(), 4u);
  EXPECT_EQ(GetI32(&frames_[0].data[4]), 4000);
  EXPECT_EQ(frames_[1].code, rspTestResult);
  EXPECT_EQ(frames_[1].data, result);
  EXPECT_EQ(GetI32(&frames_[2].data[4]), 4500);
  EXPECT_EQ(GetI32(&frames_[3].data[4]), 5000);

  // An exchange that took nothing else posts nothing.
  const size_t before = queue_.size();
  d->on_write_ = [&](FakeDevice& dev, const Report& r) {
    if (r[9] == cmdReadInfo) dev.PushLocked(BuildInboundReports(rspInstrumentInfo, Pattern(36)));
  };
  ASSERT_TRUE(link_.Exchange(cmdReadInfo, Pattern(4), rspInstrumentInfo, info, 2000).ok);
  EXPECT_EQ(queue_.size(), before);
}

TEST_F(LinkTest, NoticesOfAFormerInstrumentAreDroppedAndTheirSlotsReleased) {
  FakeDevice* first = Connect();
  // Half a test result arrives, then the instrument is pulled out and another one is taken
  // before the window has handled those reports.
  const auto result = BuildInboundReports(rspTestResult, Pattern(2748));
  first->Push({result.begin(), result.begin() + 20});
  ASSERT_TRUE(Eventually([&] { return queue_.size() == 20; }));
  first->Unplug();
  FakeDevice* second = controller_.Add(std::make_shared<FakeDevice>());
  ASSERT_EQ(link_.HidCtlDeviceChange(), LinkChange::kConnected);
  ASSERT_EQ(link_.device(), second);

  second->Push(MeasurementFrame(5000));
  ASSERT_TRUE(Eventually([&] { return queue_.size() == 22; }));
  EXPECT_EQ(queue_.Drain(link_, 20), 20u);  // the former instrument's

  // Those notices gave their slots back although nothing was made of them: the new reader has
  // the whole ring even before the window handles any of its own notices.
  second->Push(std::vector<Report>(kInputRingSlots - 2));
  ASSERT_TRUE(Eventually([&] { return queue_.size() == kInputRingSlots; }));
  EXPECT_EQ(link_.ring().overruns(), 0u);

  EXPECT_EQ(queue_.Drain(link_, kInputRingSlots), kInputRingSlots);
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(GetI32(&frames_[0].data[4]), 5000);
}

TEST_F(LinkTest, IdentifiesTheInstrument) {
  struct Case {
    uint16_t vendor, product;
    int length;
    bool taken;
  };
  for (Case c : {Case{0x1130, 0x0742, 65, true}, Case{0x1130, 0x0742, 64, false},
                 Case{0x1130, 0x0743, 65, false}, Case{0x1131, 0x0742, 65, false},
                 Case{0x1130, 0x0742, 0, false}}) {
    FakeDevice d(c.vendor, c.product, c.length);
    EXPECT_EQ(IsInstrumentDevice(d), c.taken) << c.vendor << " " << c.product << " " << c.length;
  }
}

TEST_F(LinkTest, PlugUnplugSecondInstrumentAndInUse) {
  EXPECT_EQ(link_.HidCtlDeviceChange(), LinkChange::kNotConnected);
  controller_.Add(std::make_shared<FakeDevice>(0x1130, 0x0742, 64));  // wrong report length
  EXPECT_EQ(link_.HidCtlDeviceChange(), LinkChange::kNotConnected);

  FakeDevice* first = Connect();
  link_.instrument_info().words[1] = 42;
  FakeDevice* second = controller_.Add(std::make_shared<FakeDevice>());
  EXPECT_EQ(link_.HidCtlDeviceChange(), LinkChange::kUnchanged);
  EXPECT_EQ(link_.device(), first);
  EXPECT_FALSE(controller_.IsTaken(second));

  first->Unplug();
  // The reader ends by itself; the next event tears down and takes the other instrument.
  EXPECT_EQ(link_.HidCtlDeviceChange(), LinkChange::kConnected);
  EXPECT_EQ(link_.device(), second);
  EXPECT_FALSE(controller_.IsTaken(first));
  EXPECT_EQ(link_.instrument_info().words[1], 0u);

  second->Unplug();
  EXPECT_EQ(link_.HidCtlDeviceChange(), LinkChange::kNotConnected);
  EXPECT_FALSE(link_.connected());

  // Another program holds the instrument: it is taken, but no reader runs, and nothing changes
  // until it is unplugged.
  foreign_lock_ = std::make_shared<int>(0);
  FakeDevice* third = controller_.Add(std::make_shared<FakeDevice>());
  EXPECT_EQ(link_.HidCtlDeviceChange(), LinkChange::kInUse);
  EXPECT_FALSE(link_.connected());
  EXPECT_FALSE(link_.SendFrame(cmdStartTest, Pattern(2)));
  foreign_lock_.reset();
  EXPECT_EQ(link_.HidCtlDeviceChange(), LinkChange::kUnchanged);
  third->Unplug();
  EXPECT_EQ(link_.HidCtlDeviceChange(), LinkChange::kNotConnected);
}

}  // namespace
}  // namespace kq
