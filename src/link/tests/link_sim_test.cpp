// The host's link against the simulated instrument, with the instrument's faults.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "link/instrument_link.h"
#include "sim/sim_bus.h"
#include "sim/sim_instrument.h"

namespace kq {
namespace {

using namespace std::chrono_literals;

class LinkWithSimulator : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler is set before Start so the plug in SetUp is counted too; the unplug test waits
    // for this count to reach 2, the plug plus the unplug.
    bus_.SetDeviceChangeHandler([this] { ++device_changes_; });
    bus_.Start();
    ASSERT_TRUE(bus_.Plug(instrument_));
    ASSERT_EQ(link_.HidCtlDeviceChange(), LinkChange::kConnected);
  }
  void TearDown() override { link_.Teardown(); }

  // Succeeds only if the reply is a whole block equal to the instrument's settings bytes; zeroing
  // block_ first keeps bytes from an earlier read from passing as this one's reply.
  bool ReadSettings(uint32_t timeout_ms = 1000) {
    const uint8_t request[] = {0x20};
    block_.fill(0);
    const ReplyResult r =
        link_.Exchange(cmdReadSettings, request, rspSettingsBlock, block_, timeout_ms);
    return r.ok && r.length == kTestFileBlockSize && block_ == instrument_->SettingsBytes();
  }

  SimUsbBus bus_;
  std::shared_ptr<SimInstrument> instrument_ = std::make_shared<SimInstrument>();
  std::atomic<int> device_changes_{0};
  // The notice handler ignores every notice, so these tests check only what Exchange itself
  // returns.
  InstrumentLink link_{&bus_, nullptr, [](const ReportNotice&) {}};
  std::array<uint8_t, kTestFileBlockSize> block_{};
};

TEST_F(LinkWithSimulator, FaultsFailOneExchangeAndTheNextOneSucceeds) {
  struct Fault {
    const char* name;
    std::function<void(SimInstrument&)> arm;
  };
  const Fault faults[] = {
      {"checksum", [](SimInstrument& s) { s.CorruptNextChecksum(); }},
      // The header goes: the data reports are not a frame.
      {"header dropped", [](SimInstrument& s) { s.DropInputReports(1); }},
      {"header corrupted", [](SimInstrument& s) { s.CorruptInputReports(1); }},
      // The reply stops after its tenth report: what was received must not be taken for the
      // start of the next reply.
      {"cut short", [](SimInstrument& s) { s.CutNextFrame(10); }},
      {"header only", [](SimInstrument& s) { s.CutNextFrame(1); }},
  };
  // A first clean read shows the link works, so each later failure comes from the armed fault.
  ASSERT_TRUE(ReadSettings());
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    f.arm(*instrument_);
    // The short timeout keeps each failing exchange quick; the read after it, with the full
    // timeout, must succeed, showing the fault left no state behind.
    EXPECT_FALSE(ReadSettings(300));
    EXPECT_TRUE(ReadSettings());
  }
}

TEST_F(LinkWithSimulator, LateReplyTimesOut) {
  instrument_->DelayNextReply(400ms);
  EXPECT_FALSE(ReadSettings(100));
  std::this_thread::sleep_for(400ms);  // the late reply arrives outside any exchange
  // This read must take its own reply and not the late one from before.
  EXPECT_TRUE(ReadSettings());
}

TEST_F(LinkWithSimulator, UnplugInTheMiddleOfAReplyEndsTheExchangeAndTheLink) {
  instrument_->UnplugDuringNextFrame(40);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ReadSettings(kReplyTimeoutMs));
  // The unplug must end the exchange within 4 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // Two changes are the plug from SetUp and the unplug; poll until both are seen or 5 s pass.
  while (device_changes_ < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(link_.HidCtlDeviceChange(), LinkChange::kNotConnected);

  // Plugging the same instrument back in must connect it again and give a good read.
  ASSERT_TRUE(bus_.Plug(instrument_));
  ASSERT_EQ(link_.HidCtlDeviceChange(), LinkChange::kConnected);
  EXPECT_TRUE(ReadSettings());
}

}  // namespace
}  // namespace kq
