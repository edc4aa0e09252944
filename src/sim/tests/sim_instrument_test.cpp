/*
 * Drives SimInstrument through HostSide, a helper that sends command frames and reassembles reply
 * frames as the host does. The fixture gives every instrument a settings file inside a temporary
 * folder and a 10 ms measurement interval, so settings tests can restart an instrument over the
 * same file. The tests cover settings persistence and recovery from a damaged file, instrument
 * info encoded per tick, and the manual-output measurement stream. They also cover faults armed on
 * the reports of a coming reply, delayed replies, bursts, and unplugging through SimUsbBus with
 * its check-out and check-in of devices.
 */
#include "sim/sim_instrument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/bytes.h"
#include "sim/sim_bus.h"
#include "sim/tests/host_side.h"
#include "sim/tests/temp_folder.h"

namespace kq {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::HostSide;
using testing::InboundFrame;
using testing::TempFolder;

using Block = std::array<uint8_t, kTestFileBlockSize>;

// Encodes a settings block into its fixed-size byte form, as sent with cmdWriteSettings.
Block EncodeBlock(const TestFileBlock& block) {
  Block bytes{};
  EncodeTestFileBlock(block, bytes);
  return bytes;
}

// Builds a manual-output request with the voltage at offset 0, the current limit at 4 and the load
// at 12, leaving bytes 8 to 11 zero; a voltage of 0 switches the output off.
std::vector<uint8_t> ManualOutput(int32_t voltage_mv, int32_t limit_ma, int32_t load_ma) {
  std::vector<uint8_t> p(16, 0);
  PutI32(&p[0], voltage_mv);
  PutI32(&p[4], limit_ma);
  PutI32(&p[12], load_ma);
  return p;
}

// Builds the four-byte tick count that cmdReadInfo needs and that the info reply is encoded with.
std::vector<uint8_t> Tick(uint32_t tick) {
  std::vector<uint8_t> p(4);
  PutU32(p.data(), tick);
  return p;
}

const std::vector<uint8_t> kReadSettings = {0x20};
const std::vector<uint8_t> kOneByte = {0};

// Holds a measurement payload as DecodeMeasurement reads it: a tag at 0, five 32-bit readings from
// offsets 4 to 20, charge as a float at 24 and elapsed milliseconds at 28.
struct Measurement {
  uint16_t tag;
  int32_t output_mv, output_ma, product_mv, product_ma, working_mv;
  float charge_mah;
  uint32_t time_ms;
};

Measurement DecodeMeasurement(const std::vector<uint8_t>& p) {
  EXPECT_EQ(p.size(), 32u);
  return {GetU16(&p[0]),  GetI32(&p[4]),  GetI32(&p[8]),  GetI32(&p[12]),
          GetI32(&p[16]), GetI32(&p[20]), GetF32(&p[24]), GetU32(&p[28])};
}

class SimInstrumentTest : public ::testing::Test {
 protected:
  // Each call builds the same options, so an instrument made later reads the file an earlier one
  // wrote.
  SimInstrumentOptions Options() const {
    SimInstrumentOptions options;
    options.settings_path = folder_.path() / "SimInstrument" / "settings.bin";
    options.measurement_interval = milliseconds(10);
    return options;
  }

  // Reads the settings block the way the host does.
  static Block ReadSettings(SimInstrument& instrument) {
    HostSide host(instrument);
    EXPECT_TRUE(host.Send(cmdReadSettings, kReadSettings));
    const auto frame = host.NextFrameWithCode(rspSettingsBlock);
    Block bytes{};
    // With no reply, a failure is recorded and an all-zero block is returned; a payload of the
    // wrong size is copied only as far as the block holds.
    if (!frame) {
      ADD_FAILURE() << "no settings block";
      return bytes;
    }
    EXPECT_EQ(frame->payload.size(), kTestFileBlockSize);
    std::copy_n(frame->payload.begin(), std::min(frame->payload.size(), bytes.size()),
                bytes.begin());
    return bytes;
  }

  TempFolder folder_;
};

TEST_F(SimInstrumentTest, NewInstrumentHoldsThirtyNamedDefaultTestFiles) {
  SimInstrument instrument(Options());
  const TestFileBlock block = DecodeTestFileBlock(ReadSettings(instrument));

  EXPECT_EQ(block.CurrentIndex, 0);
  const std::string apple_cable = "\xC6\xBB\xB9\xFB\xCA\xFD\xBE\xDD\xCF\xDF";  // 苹果数据线
  // Each of the kTestFileCount files is named with the common text plus its number, " 01" for n =
  // 0 up to " 30" for n = 29, and DpType and DmType read 10.
  for (size_t n = 0; n < kTestFileCount; ++n) {
    SCOPED_TRACE(n);
    TestFile file = block.TestFiles[n];
    char number[8];
    std::snprintf(number, sizeof number, " %02zu", n + 1);
    EXPECT_EQ(GetText(file.Name), apple_cable + number);
    EXPECT_EQ(file.DpType, 10);
    EXPECT_EQ(file.DmType, 10);
    // Clearing the fields that differ leaves a file that must equal DefaultTestFile in every other
    // field.
    file.Name = {};
    file.DpType = file.DmType = 0;
    EXPECT_EQ(file, DefaultTestFile());
  }
  // Nothing is written until the host changes something.
  EXPECT_FALSE(fs::exists(Options().settings_path));
}

TEST_F(SimInstrumentTest, WrittenBlockReadsBackByteForByteAndSurvivesARestart) {
  TestFileBlock block = NewInstrumentSettings();
  // The changes span several files: the current index, a 50-character name, a memo in the last
  // file and one output voltage, all of which must come back.
  block.CurrentIndex = 3;
  SetText(block.TestFiles[3].Name, std::string(50, 'N'));
  SetText(block.TestFiles[29].Memo, "memo");
  block.TestFiles[7].OutputVoltage = 9000;
  Block bytes = EncodeBlock(block);
  // Four bytes precede the test files, so these offsets fall inside test file 5.
  bytes[4 + kTestFileSize * 5 + 67] = 0x5A;  // reserved bytes travel unchanged
  bytes[4 + kTestFileSize * 5 + 200] = 0xA5;

  {
    SimInstrument instrument(Options());
    HostSide host(instrument);
    ASSERT_TRUE(host.Send(cmdWriteSettings, bytes));
    EXPECT_EQ(ReadSettings(instrument), bytes);
    // A block of the wrong size is not a settings block and changes nothing.
    ASSERT_TRUE(host.Send(cmdWriteSettings, std::vector<uint8_t>(kTestFileBlockSize - 1, 0)));
    EXPECT_EQ(ReadSettings(instrument), bytes);
  }
  // After the instrument is destroyed, no .tmp file is left beside the settings file.
  EXPECT_FALSE(fs::exists(fs::path(Options().settings_path) += ".tmp"));

  // A new instrument over the same path reads the saved block back.
  SimInstrument restarted(Options());
  EXPECT_EQ(ReadSettings(restarted), bytes);
}

TEST_F(SimInstrumentTest, DamagedSettingsFileGivesANewInstrument) {
  const fs::path path = Options().settings_path;
  TestFileBlock changed = NewInstrumentSettings();
  changed.CurrentIndex = 7;
  {
    SimInstrument instrument(Options());
    // SetSettings writes the settings file, whose bytes become the good copy to damage.
    instrument.SetSettings(changed);
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> good((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  ASSERT_FALSE(good.empty());
  in.close();

  // Only the untouched file is accepted; a change of length, a flipped bit inside the block, a
  // different first byte or an empty file falls back to new-instrument settings.
  const std::vector<std::pair<const char*, std::function<void(std::vector<char>&)>>> damages = {
      {"intact", [](std::vector<char>&) {}},
      {"truncated", [](std::vector<char>& f) { f.pop_back(); }},
      {"one byte longer", [](std::vector<char>& f) { f.push_back(0); }},
      {"block byte changed", [](std::vector<char>& f) { f[100] ^= 1; }},
      {"foreign mark", [](std::vector<char>& f) { f[0] = 'X'; }},
      {"empty", [](std::vector<char>& f) { f.clear(); }},
  };
  for (const auto& [name, damage] : damages) {
    SCOPED_TRACE(name);
    std::vector<char> file = good;
    damage(file);
    // Each variant overwrites the file before a new instrument reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(file.data(), file.size());
    SimInstrument instrument(Options());
    const TestFileBlock expected =
        std::string(name) == "intact" ? changed : NewInstrumentSettings();
    EXPECT_EQ(instrument.Settings(), expected);
  }
  // With no file at all, the instrument also starts as new.
  fs::remove(path);
  EXPECT_EQ(SimInstrument(Options()).Settings(), NewInstrumentSettings());
}

TEST_F(SimInstrumentTest, InstrumentInfoDecodesToTheSameValuesForEveryTick) {
  SimInstrumentOptions options = Options();
  options.info.words = {0, 123, 1, 2, 3, 100, 110, 20190123, 0xDEADBEEF};
  SimInstrument instrument(options);
  HostSide host(instrument);

  std::vector<std::vector<uint8_t>> raw;
  // The second tick lies near the top of the 32-bit range; decoding with the same tick restores
  // the info, while the raw bytes of the two replies differ.
  for (uint32_t tick : {0x12345678u, 0xFFFFFFF0u}) {
    ASSERT_TRUE(host.Send(cmdReadInfo, Tick(tick)));
    const auto frame = host.NextFrameWithCode(rspInstrumentInfo);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->payload.size(), kInstrumentInfoSize);
    EXPECT_EQ(DecodeInstrumentInfo(std::span<const uint8_t, kInstrumentInfoSize>(
                                       frame->payload.data(), kInstrumentInfoSize),
                                   tick),
              options.info);
    raw.push_back(frame->payload);
  }
  EXPECT_NE(raw[0], raw[1]);

  // Without its tick count the request is not understood and gets no answer.
  ASSERT_TRUE(host.Send(cmdReadInfo, std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(instrument.PendingInputReports(), 0u);
}

TEST_F(SimInstrumentTest, ManualOutputStreamsMeasurementsUntilSwitchedOff) {
  SimInstrument instrument(Options());
  HostSide host(instrument);
  ASSERT_TRUE(instrument.InsertCable("apple-data"));
  // 5000 mV with a 4000 mA limit and a 500 mA load: the load is below the limit and is delivered
  // in full.
  ASSERT_TRUE(host.Send(cmdManualOutput, ManualOutput(5000, 4000, 500)));
  EXPECT_TRUE(instrument.OutputOn());

  std::vector<Measurement> seen;
  while (seen.size() < 4) {
    const auto frame = host.NextFrameWithCode(rspMeasurement);
    ASSERT_TRUE(frame);
    seen.push_back(DecodeMeasurement(frame->payload));
  }
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    const Measurement& m = seen[i];
    EXPECT_EQ(m.tag, 32);
    EXPECT_NEAR(m.output_mv, 5000, 20);
    EXPECT_EQ(m.output_ma, 500);
    EXPECT_EQ(m.product_ma, 500);
    EXPECT_LT(m.product_mv, m.output_mv);
    EXPECT_NEAR(m.working_mv, 12000, 50);
    if (i > 0) {
      // Time and charge never decrease between frames and must have grown across the four.
      EXPECT_GE(m.time_ms, seen[i - 1].time_ms);
      EXPECT_GE(m.charge_mah, seen[i - 1].charge_mah);
    }
  }
  EXPECT_GT(seen.back().time_ms, seen.front().time_ms);
  EXPECT_GT(seen.back().charge_mah, seen.front().charge_mah);

  // The load is held at the current limit.
  ASSERT_TRUE(host.Send(cmdManualOutput, ManualOutput(6000, 1000, 3000)));
  // Measurements already queued under the old settings are discarded, so the next frame reflects
  // the new ones.
  instrument.ClearInputReports();
  const auto limited = host.NextFrameWithCode(rspMeasurement);
  ASSERT_TRUE(limited);
  EXPECT_EQ(DecodeMeasurement(limited->payload).output_ma, 1000);
  EXPECT_NEAR(DecodeMeasurement(limited->payload).output_mv, 6000, 40);

  ASSERT_TRUE(host.Send(cmdManualOutput, ManualOutput(0, 4000, 500)));
  EXPECT_FALSE(instrument.OutputOn());
  instrument.ClearInputReports();
  Report report{};
  // With the output off and the queue cleared, no measurement arrives within 100 ms.
  EXPECT_EQ(instrument.Read(report.data(), report.size(), 100), HidReadStatus::kTimeout);
}

TEST_F(SimInstrumentTest, ClearCountersRestartsChargeAndTime) {
  SimInstrument instrument(Options());
  HostSide host(instrument);
  ASSERT_TRUE(instrument.InsertCable("apple-data"));
  ASSERT_TRUE(host.Send(cmdManualOutput, ManualOutput(5000, 4000, 1000)));
  Measurement before{};
  // Waits until at least 100 ms have been counted, so the values after clearing are clearly
  // smaller.
  while (before.time_ms < 100) {
    const auto frame = host.NextFrameWithCode(rspMeasurement);
    ASSERT_TRUE(frame);
    before = DecodeMeasurement(frame->payload);
  }
  ASSERT_TRUE(host.Send(cmdClearCounters, kOneByte));
  // Frames are queued whole, and everything queued from now on was measured after the clearing.
  instrument.ClearInputReports();
  const auto frame = host.NextFrameWithCode(rspMeasurement);
  ASSERT_TRUE(frame);
  const Measurement after = DecodeMeasurement(frame->payload);
  EXPECT_LT(after.time_ms, before.time_ms);
  EXPECT_LT(after.charge_mah, before.charge_mah);
}

TEST_F(SimInstrumentTest, RepliesNeverInterleaveWithMeasurementFrames) {
  SimInstrumentOptions options = Options();
  // A 1 ms interval floods the queue with measurements between the replies, where mixed reports
  // would show.
  options.measurement_interval = milliseconds(1);
  SimInstrument instrument(options);
  HostSide host(instrument);
  ASSERT_TRUE(host.Send(cmdManualOutput, ManualOutput(5000, 4000, 500)));
  // The settings the replies must match, taken directly rather than over the protocol.
  const Block settings = instrument.SettingsBytes();

  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(host.Send(cmdReadSettings, kReadSettings));
    ASSERT_TRUE(host.Send(cmdReadInfo, Tick(round)));
  }
  int settings_replies = 0, info_replies = 0, measurements = 0;
  while (settings_replies < kRounds || info_replies < kRounds) {
    const auto frame = host.NextFrame();
    ASSERT_TRUE(frame);
    // A bad checksum would mean reports of two frames got mixed.
    ASSERT_TRUE(frame->checksum_ok) << "code " << frame->code;
    switch (frame->code) {
      case rspSettingsBlock:
        EXPECT_TRUE(std::equal(settings.begin(), settings.end(), frame->payload.begin(),
                               frame->payload.end()));
        ++settings_replies;
        break;
      case rspInstrumentInfo:
        EXPECT_EQ(frame->payload.size(), kInstrumentInfoSize);
        ++info_replies;
        break;
      case rspMeasurement:
        EXPECT_EQ(GetU16(frame->payload.data()), 32);
        ++measurements;
        break;
      default:
        ADD_FAILURE() << "unexpected code " << frame->code;
    }
  }
  // Keep reading while the stream goes on: measurement frames alone stay whole too.
  while (measurements < 20) {
    const auto frame = host.NextFrame();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(frame->checksum_ok);
    ASSERT_EQ(frame->code, rspMeasurement);
    ++measurements;
  }
}

// Faults that change the reports of one frame: the reports of an identity reply (a header and one
// data report) as they arrive, compared with those of an undisturbed reply.
TEST_F(SimInstrumentTest, ReportFaultsChangeWhatTheySayAndOnlyOnce) {
  // Each case arms a fault and edits the undisturbed reports into what must then arrive; frame
  // offsets skip each report's first byte, and an offset past both reports wraps to the header.
  struct Case {
    const char* name;
    std::function<void(SimInstrument&)> arm;
    std::function<void(std::vector<Report>&)> expect;
  };
  const std::vector<Case> cases = {
      {"drop one", [](SimInstrument& s) { s.DropInputReports(1); },
       [](std::vector<Report>& r) { r.erase(r.begin()); }},
      {"drop both", [](SimInstrument& s) { s.DropInputReports(2); },
       [](std::vector<Report>& r) { r.clear(); }},
      {"corrupt one", [](SimInstrument& s) { s.CorruptInputReports(1); },
       [](std::vector<Report>& r) { r[0][1] = static_cast<uint8_t>(~r[0][1]); }},
      {"corrupt both", [](SimInstrument& s) { s.CorruptInputReports(2); },
       [](std::vector<Report>& r) {
         for (Report& report : r) report[1] = static_cast<uint8_t>(~report[1]);
       }},
      {"checksum", [](SimInstrument& s) { s.CorruptNextChecksum(); },
       [](std::vector<Report>& r) { PutU32(&r[0][13], GetU32(&r[0][13]) + 1); }},
      {"cut short", [](SimInstrument& s) { s.CutNextFrame(1); },
       [](std::vector<Report>& r) { r.resize(1); }},
      {"one payload byte", [](SimInstrument& s) { s.CorruptNextFrameByte(64 + 5, 0x21); },
       [](std::vector<Report>& r) { r[1][1 + 5] ^= 0x21; }},
      // Past the frame's two reports the offset wraps round into the header's first mark.
      {"one header byte", [](SimInstrument& s) { s.CorruptNextFrameByte(2 * 64 + 3, 0); },
       [](std::vector<Report>& r) { r[0][1 + 3] ^= 0xFF; }},
  };
  SimInstrument instrument(Options());
  HostSide host(instrument);
  const uint32_t tick = 4242;
  // The reply the instrument would send undisturbed for the same tick, built the same way.
  const auto payload = EncodeInstrumentInfo(instrument.Info(), tick);
  const std::vector<Report> undisturbed = BuildInboundReports(rspInstrumentInfo, payload);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arm(instrument);
    ASSERT_TRUE(host.Send(cmdReadInfo, Tick(tick)));
    std::vector<Report> expected = undisturbed;
    c.expect(expected);
    // Reads exactly the reports now queued, each with no wait.
    std::vector<Report> received(instrument.PendingInputReports());
    for (Report& report : received) {
      ASSERT_EQ(instrument.Read(report.data(), report.size(), 0), HidReadStatus::kReport);
    }
    EXPECT_EQ(received, expected);

    // The host's assembler makes nothing of them; a data report that lost its header is ignored,
    // and the next reply is undisturbed.
    auto assembler = std::make_unique<FrameAssembler>();
    // Each report is fed from byte 1 on.
    for (const Report& report : received) FeedReport(*assembler, &report[1]);
    EXPECT_FALSE(assembler->Ready.load());
    // A fault fires once: the following request gets a complete, correct reply.
    ASSERT_TRUE(host.Send(cmdReadInfo, Tick(tick)));
    const auto frame = host.NextFrame();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->checksum_ok);
    EXPECT_TRUE(
        std::equal(payload.begin(), payload.end(), frame->payload.begin(), frame->payload.end()));
  }
}

// A soak run arms faults for one kind of frame and must know what each frame became.
TEST_F(SimInstrumentTest, TargetedFaultsWaitForTheirFrameAndTheObserverSeesWhatWasQueued) {
  SimInstrument instrument(Options());
  std::vector<SimInstrument::SentFrame> sent;
  // The observer records each frame the instrument sends, with its reports and whether it was
  // queued and whole.
  instrument.SetSentFrameObserver([&](const SimInstrument::SentFrame& f) { sent.push_back(f); });
  HostSide host(instrument);
  instrument.SetFaultTarget(rspCalibration);
  // Armed for calibration replies, the drop waits past the info reply and takes the calibration
  // reply's header, leaving its one data report.
  instrument.DropInputReports(1);
  ASSERT_TRUE(host.Send(cmdReadInfo, Tick(7)));
  ASSERT_TRUE(host.NextFrameWithCode(rspInstrumentInfo));  // passed over by the fault
  ASSERT_TRUE(host.Send(cmdReadCalibration, Tick(0)));
  EXPECT_EQ(instrument.PendingInputReports(), 1u);  // its header was dropped
  instrument.ClearInputReports();

  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].code, rspInstrumentInfo);
  EXPECT_TRUE(sent[0].queued && sent[0].whole);
  EXPECT_EQ(sent[0].reports, BuildInboundReports(rspInstrumentInfo, sent[0].payload));
  EXPECT_EQ(sent[1].code, rspCalibration);
  EXPECT_TRUE(sent[1].queued);
  EXPECT_FALSE(sent[1].whole);
  EXPECT_EQ(sent[1].reports.size(), 1u);

  // Disarmed faults touch nothing, whatever they targeted.
  instrument.CorruptNextChecksum();
  instrument.CutNextFrame(0);
  instrument.ClearFaults();
  ASSERT_TRUE(host.Send(cmdReadCalibration, Tick(0)));
  const auto frame = host.NextFrameWithCode(rspCalibration);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(sent.back().whole);
}

TEST_F(SimInstrumentTest, ABurstComesWholeInOneStep) {
  SimInstrument instrument(Options());
  int observed = 0;
  instrument.SetSentFrameObserver([&](const SimInstrument::SentFrame& f) {
    observed += f.code == rspEngineeringText && f.whole ? 1 : 0;
  });
  instrument.CorruptInputReports(10);  // a burst is left alone by the faults
  ASSERT_TRUE(instrument.QueueBurst(2100));
  // 2100 frames of two reports each give 4200 pending reports, and the observer counts every frame
  // as whole.
  EXPECT_EQ(instrument.PendingInputReports(), 4200u);  // more than the host's ring holds
  EXPECT_EQ(observed, 2100);
  HostSide host(instrument);
  for (const char* text : {"burst 1", "burst 2"}) {
    const auto frame = host.NextFrame();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->checksum_ok);
    // Payloads are the text with its terminating zero, and frames are numbered from 1.
    EXPECT_EQ(std::string(frame->payload.begin(), frame->payload.end()), std::string(text) + '\0');
  }
}

TEST_F(SimInstrumentTest, DelayedReplyComesLateAndTheNextOneWaitsBehindIt) {
  SimInstrument instrument(Options());
  HostSide host(instrument);
  const auto start = std::chrono::steady_clock::now();
  // The delay holds the first reply for 80 ms and the second queues behind it, so nothing is
  // pending right after both sends.
  instrument.DelayNextReply(milliseconds(80));
  ASSERT_TRUE(host.Send(cmdReadInfo, Tick(1)));
  ASSERT_TRUE(host.Send(cmdReadInfo, Tick(2)));
  EXPECT_EQ(instrument.PendingInputReports(), 0u);

  for (uint32_t tick : {1u, 2u}) {
    const auto frame = host.NextFrameWithCode(rspInstrumentInfo);
    ASSERT_TRUE(frame);
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(80));
    // Replies arrive in request order, each decoding with its own tick.
    EXPECT_EQ(DecodeInstrumentInfo(std::span<const uint8_t, kInstrumentInfoSize>(
                                       frame->payload.data(), kInstrumentInfoSize),
                                   tick),
              instrument.Info());
  }
  // Only the one reply was delayed.
  ASSERT_TRUE(host.Send(cmdReadInfo, Tick(3)));
  // A later request is answered at once with two reports, the header and a data report.
  EXPECT_EQ(instrument.PendingInputReports(), 2u);
}

TEST_F(SimInstrumentTest, UnplugDuringAFrameLeavesItCutShort) {
  SimUsbBus bus;
  std::atomic<int> events{0};
  bus.SetDeviceChangeHandler([&] { ++events; });
  bus.Start();
  auto instrument = std::make_shared<SimInstrument>(Options());
  ASSERT_TRUE(bus.Plug(instrument));
  // Plugging raises two change events here; the unplug must add a third.
  ASSERT_EQ(events.load(), 2);
  HidDevice* device = bus.CheckOutByCallback([](const HidDevice&) { return true; });
  ASSERT_EQ(device, instrument.get());

  // Three reports of the settings reply are delivered, the header first; the next read then
  // reports removal.
  instrument->UnplugDuringNextFrame(3);
  HostSide host(*device);
  ASSERT_TRUE(host.Send(cmdReadSettings, kReadSettings));
  const Report header = BuildInboundReports(rspSettingsBlock, instrument->SettingsBytes())[0];
  Report report{};
  ASSERT_EQ(device->Read(report.data(), report.size(), 3000), HidReadStatus::kReport);
  EXPECT_EQ(report, header);
  for (int i = 1; i < 3; ++i) {
    ASSERT_EQ(device->Read(report.data(), report.size(), 3000), HidReadStatus::kReport);
  }
  EXPECT_EQ(device->Read(report.data(), report.size(), 3000), HidReadStatus::kGone);

  // Once gone, the device reads as unplugged, refuses writes, and the bus lists nothing.
  EXPECT_FALSE(device->IsPluggedIn());
  EXPECT_FALSE(device->Write(report.data(), report.size()));
  EXPECT_TRUE(testing::WaitUntil([&] { return events.load() == 3; }));
  EXPECT_TRUE(bus.PluggedDevices().empty());
  // Checking the device in hands it back to the bus.
  bus.CheckIn(device);
}

// Pulled in the middle of a frame and plugged in again: the bus takes the instrument back once
// the host has let the old connection go, and it answers afresh.
TEST_F(SimInstrumentTest, PulledDuringAFrameAndPluggedInAgain) {
  SimUsbBus bus;
  std::atomic<int> events{0};
  bus.SetDeviceChangeHandler([&] { ++events; });
  bus.Start();
  auto instrument = std::make_shared<SimInstrument>(Options());
  ASSERT_TRUE(bus.Plug(instrument));
  HidDevice* device = bus.CheckOutByCallback([](const HidDevice&) { return true; });
  ASSERT_EQ(device, instrument.get());

  instrument->UnplugDuringNextFrame(1, milliseconds(10));
  HostSide host(*device);
  ASSERT_TRUE(host.Send(cmdReadInfo, Tick(1)));
  EXPECT_FALSE(host.NextFrame());  // the header alone, then the plug went
  EXPECT_EQ(host.status(), HidReadStatus::kGone);
  // Held by the host: it cannot come back yet.
  std::this_thread::sleep_for(milliseconds(50));
  // While the host still holds the device, the bus does not plug it back, even 50 ms later.
  EXPECT_TRUE(bus.PluggedDevices().empty());
  bus.CheckIn(device);
  ASSERT_TRUE(testing::WaitUntil([&] { return bus.PluggedDevices().size() == 1u; }));
  // Checking it in lets the bus plug the instrument back, and two more change events bring the
  // count to four.
  EXPECT_TRUE(testing::WaitUntil([&] { return events.load() == 4; }));

  device = bus.CheckOutByCallback([](const HidDevice&) { return true; });
  ASSERT_EQ(device, instrument.get());
  // A new HostSide starts assembling from nothing, and the instrument answers the new request
  // whole with a valid checksum.
  HostSide again(*device);
  ASSERT_TRUE(again.Send(cmdReadInfo, Tick(2)));
  const auto frame = again.NextFrameWithCode(rspInstrumentInfo);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->checksum_ok);
  bus.CheckIn(device);
}

}  // namespace
}  // namespace kq
