// The simulated instrument testing cables, seen from the host's end of the frame protocol.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/bytes.h"
#include "core/test_result.h"
#include "sim/sim_instrument.h"
#include "sim/tests/host_side.h"
#include "sim/tests/result_failures.h"

namespace kq {
namespace {

using std::chrono::milliseconds;
using testing::Failures;
using testing::HostSide;
using testing::InboundFrame;
using testing::WaitUntil;

// The payload sent with every cmdStartTest in this file, including the one SameSeedSameResults
// sends to its own instruments.
const std::vector<uint8_t> kStartTest = {0x20, 0x20};

// Builds the four-byte payload of cmdContinuousTest by writing `on` with PutI32 into a zeroed
// buffer; the tests pass 1 to switch the series on and 0 to switch it off.
std::vector<uint8_t> Continuous(int32_t on) {
  std::vector<uint8_t> p(4);
  PutI32(p.data(), on);
  return p;
}

// The frames of one test as the host receives them.
struct TestFrames {
  // Every frame code in the order it arrived, from the first frame through the result frame; the
  // front is checked against rspTestStarted and the codes between the ends are checked against the
  // ID-bus codes.
  std::vector<uint32_t> codes;
  // Decoded from the payload of the last frame, the one carrying rspTestResult.
  TestResult result;
};

// Each test gets a fresh SimInstrument and a HostSide bound to it, so test counts, received
// commands and the inserted cable start empty every time.
class SimTestRunTest : public ::testing::Test {
 protected:
  // Going by the comment at CableRemovedDuringATestReadsOpen, where 0.05 gives about 100 ms per
  // test, 0.001 gives roughly 2 ms; the fixed seed makes generated values repeat from run to run.
  SimTestRunTest() {
    instrument_.SetTimeScale(0.001);
    instrument_.SetSeed(42);
  }

  // Reads the frames of the next test: frame 12 first, everything up to and including frame 4.
  std::optional<TestFrames> NextTest(milliseconds timeout = milliseconds(3000)) {
    TestFrames run;
    for (;;) {
      // A timeout on any single frame ends the read with nullopt and drops the codes gathered so
      // far.
      const std::optional<InboundFrame> frame = host_.NextFrame(timeout);
      if (!frame) return std::nullopt;
      // A bad checksum is recorded as a failure, but the frame is still counted and the read goes
      // on.
      EXPECT_TRUE(frame->checksum_ok) << "code " << frame->code;
      run.codes.push_back(frame->code);
      // Frames other than the result keep the loop going, so any number of frames between the
      // start and the result are collected.
      if (frame->code != rspTestResult) continue;
      EXPECT_EQ(run.codes.front(), rspTestStarted);
      // The size is checked before building a fixed-extent span, because that span assumes the
      // payload holds at least kTestResultSize bytes.
      if (frame->payload.size() != kTestResultSize) {
        ADD_FAILURE() << "result of " << frame->payload.size() << " bytes";
        return std::nullopt;
      }
      run.result = DecodeTestResult(
          std::span<const uint8_t, kTestResultSize>(frame->payload.data(), kTestResultSize));
      return run;
    }
  }

  // A failed send is recorded but the wait still happens; with nothing sent, NextTest then times
  // out after 3 s and returns nullopt.
  std::optional<TestFrames> StartAndWait() {
    EXPECT_TRUE(host_.Send(cmdStartTest, kStartTest));
    return NextTest();
  }

  // Reads, modifies and writes back the whole settings block, so the other test files and fields
  // keep their values; `index` is not range-checked here.
  void SetCurrentFile(int index, const TestFile& file) {
    TestFileBlock block = instrument_.Settings();
    block.CurrentIndex = index;
    block.TestFiles[static_cast<size_t>(index)] = file;
    instrument_.SetSettings(block);
  }

  // Nothing more arrives once what is under way has finished.
  bool StaysQuiet() {
    // Snapshots the count, waits 30 ms and compares; a report queued but not yet read also counts
    // as activity, which is why callers clear input reports first after leaving frames unread.
    const uint64_t count = instrument_.TestCount();
    std::this_thread::sleep_for(milliseconds(30));
    return instrument_.TestCount() == count && instrument_.PendingInputReports() == 0;
  }

  SimInstrument instrument_;
  HostSide host_{instrument_};
};

// Each case gives the expected pass flag, U-side presence, fault flag and failure list as Failures
// renders it, for one catalogue cable tested with the unchanged factory file.
TEST_F(SimTestRunTest, EveryCatalogueCableAgainstTheFactoryTestFile) {
  struct Case {
    const char* id;
    bool passed;
    bool u_present;
    bool fault;
    const char* failures;
  };
  const std::vector<Case> cases = {
      {"apple-data", true, true, false, ""},
      {"apple-charge", false, true, false, "D.Dp=4 D.Dm=4 U.Dp=4 U.Dm=4"},
      {"apple-plug", false, true, false,
       "D.OpenVoltage=3 D.QuiescentCurrent=3 D.LowLoad=3 D.HighLoad=3 D.Dp=3 D.Dm=3 "
       "D.PowerSwitch=3 D.StandbyVoltage=3 D.StandbyLoad=3 U.OpenVoltage=3 U.LowLoad=3 "
       "U.HighLoad=3 U.Dp=3 U.Dm=3 U.PowerSwitch=3 U.StandbyVoltage=3 U.StandbyLoad=3"},
      {"typec-data", true, true, false, ""},
      {"usb-data", false, false, false,
       "D.ChipProtocol=7 D.DQLowLevel=7 D.ChipId=7 D.Msn=7 D.Asn=7 D.PowerSwitch=4 "
       "D.StandbyLoad=6"},
      {"open-dp", false, true, false, "D.Dp=3 U.Dp=3"},
      {"short-dp-dm", false, true, false, "D.Dp=4 D.Dm=4 U.Dp=4 U.Dm=4"},
      {"weak-power", false, true, false, "D.HighLoad=6 U.HighLoad=6"},
      {"imitation-chip", false, true, false, "D.ChipProtocol=12 U.ChipProtocol=12"},
      {"blank-asn", false, true, false, "D.Asn=8 U.Asn=8"},
      {"one-sided", false, true, false,
       "U.OpenVoltage=3 U.LowLoad=3 U.HighLoad=3 U.Dp=3 U.Dm=3 U.ChipProtocol=3 U.ChipId=3 "
       "U.Msn=3 U.Asn=3 U.PowerSwitch=3 U.StandbyVoltage=3 U.StandbyLoad=3"},
      {"clone-asn", true, true, false, ""},
      {"instrument-fault", false, true, true,
       "D.OpenVoltage=2 D.QuiescentCurrent=2 D.LowLoad=2 D.HighLoad=2 D.Dp=2 D.Dm=2 "
       "D.ChipProtocol=2 D.DQLowLevel=2 D.ChipId=2 D.Msn=2 D.Asn=2 D.PowerSwitch=2 "
       "D.StandbyVoltage=2 D.StandbyLoad=2 U.OpenVoltage=2 U.LowLoad=2 U.HighLoad=2 U.Dp=2 "
       "U.Dm=2 U.ChipProtocol=2 U.ChipId=2 U.Msn=2 U.Asn=2 U.PowerSwitch=2 "
       "U.StandbyVoltage=2 U.StandbyLoad=2"},
  };
  // Ties the table to the catalogue, so a cable added without a case fails here instead of going
  // untested.
  ASSERT_EQ(cases.size(), SimCableCatalogue().size());
  // The fixture never changes settings, so the current file is still index 0 of the factory
  // settings.
  const TestFile factory = NewInstrumentSettings().TestFiles[0];
  // Running total, so the check at the end of each pass proves exactly one test per start.
  uint64_t tests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(instrument_.InsertCable(c.id));
    ASSERT_EQ(instrument_.CurrentCable(), FindSimCable(c.id));
    const std::optional<TestFrames> run = StartAndWait();
    ASSERT_TRUE(run);
    const TestResult& r = run->result;
    EXPECT_EQ(r.ResultSize, 2748);
    EXPECT_EQ(r.HasResult, 1);
    EXPECT_EQ(r.Passed, c.passed ? 1 : 0);
    EXPECT_EQ(r.InstrumentFault, c.fault ? 1 : 0);
    EXPECT_EQ(r.DSide.Present, 1);
    EXPECT_EQ(r.USide.Present, c.u_present ? 1 : 0);
    EXPECT_EQ(Failures(r), c.failures);
    EXPECT_EQ(r.TestFileIndex, 0);
    EXPECT_EQ(r.File, factory);
    // The chip phase's ID-bus traffic comes between the start and the result.
    std::vector<uint32_t> middle(run->codes.begin() + 1, run->codes.end() - 1);
    EXPECT_GE(middle.size(), 4u);
    for (uint32_t code : middle) EXPECT_TRUE(code == rspIdBusSent || code == rspIdBusReceived);
    EXPECT_EQ(instrument_.TestCount(), ++tests);
  }
}

TEST_F(SimTestRunTest, TestsWithTheCurrentTestFileAndReportsItWhole) {
  TestFile file = NewInstrumentSettings().TestFiles[4];
  SetText(file.Name, "single sided, no heavy load");
  file.Interface = 0;
  file.CheckHighLoadVoltage = 0;
  // Setting a reserved byte makes the comparison of File below cover the reserved bytes too, not
  // just the named fields.
  file.Reserved180[3] = 0x5A;
  SetCurrentFile(4, file);
  ASSERT_TRUE(instrument_.InsertCable("weak-power"));

  const std::optional<TestFrames> run = StartAndWait();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->result.TestFileIndex, 4);
  EXPECT_EQ(run->result.File, file);
  // With the U side not tested, that side must come back equal to a default-constructed
  // SideResult.
  EXPECT_EQ(run->result.USide, SideResult{});
  EXPECT_EQ(run->result.DSide.HighLoadStatus, kStatusExempt);
  // In the factory run, weak-power fails only HighLoad on each side; with the high-load check off
  // and the U side not tested, nothing is left to fail.
  EXPECT_EQ(run->result.Passed, 1) << Failures(run->result);
}

TEST_F(SimTestRunTest, EveryInsertionIsANewPieceExceptForTheClone) {
  std::set<std::string> asns;
  // Three insertions must give three distinct 17-character ASNs, while two starts on one insertion
  // must report the same ASN.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(instrument_.InsertCable("apple-data"));
    const std::optional<TestFrames> first = StartAndWait();
    const std::optional<TestFrames> again = StartAndWait();  // the same piece tested twice
    ASSERT_TRUE(first && again);
    const std::string asn = GetText(first->result.DSide.AsnText);
    EXPECT_EQ(GetText(again->result.DSide.AsnText), asn);
    EXPECT_EQ(asn.size(), 17u);
    asns.insert(asn);
    instrument_.RemoveCable();
  }
  EXPECT_EQ(asns.size(), 3u);

  std::set<std::string> clone_asns;
  // Unlike apple-data, two insertions of clone-asn must both report one fixed ASN.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(instrument_.InsertCable("clone-asn"));
    const std::optional<TestFrames> run = StartAndWait();
    ASSERT_TRUE(run);
    clone_asns.insert(GetText(run->result.DSide.AsnText));
  }
  EXPECT_EQ(clone_asns, std::set<std::string>{"DYG9213J1YLGQ2V7C"});

  // An unknown cable changes nothing.
  EXPECT_FALSE(instrument_.InsertCable("no-such-cable"));
  // The failed insertion leaves the previous cable in place.
  EXPECT_EQ(instrument_.CurrentCable(), FindSimCable("clone-asn"));
}

TEST_F(SimTestRunTest, SameSeedSameResults) {
  // Builds its own instrument rather than using the fixture's, so each seed starts from the same
  // fresh state.
  const auto results = [](uint64_t seed) {
    SimInstrument instrument;
    instrument.SetTimeScale(0);
    instrument.SetSeed(seed);
    HostSide host(instrument);
    std::vector<std::vector<uint8_t>> payloads;
    for (const char* id : {"apple-data", "weak-power"}) {
      instrument.InsertCable(id);
      host.Send(cmdStartTest, kStartTest);
      const auto frame = host.NextFrameWithCode(rspTestResult);
      // A missing result frame leaves the list short, which the size check for seed 5 catches.
      if (frame) payloads.push_back(frame->payload);
    }
    return payloads;
  };
  const auto first = results(5);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(results(5), first);
  EXPECT_NE(results(6), first);
}

TEST_F(SimTestRunTest, NothingInsertedGivesAFinishedFailedResultWithOpenItems) {
  ASSERT_EQ(instrument_.CurrentCable(), nullptr);
  const std::optional<TestFrames> run = StartAndWait();
  ASSERT_TRUE(run);
  const TestResult& r = run->result;
  EXPECT_EQ(r.HasResult, 1);
  EXPECT_EQ(r.Passed, 0);
  EXPECT_EQ(r.InstrumentFault, 0);
  EXPECT_EQ(r.DSide.OpenVoltageStatus, kStatusOpen);
  EXPECT_EQ(r.USide.OpenVoltageStatus, kStatusOpen);
  EXPECT_EQ(r.DSide.AsnReply, 0);
  // The instrument asks the chip and gets no answer.
  EXPECT_EQ(run->codes, (std::vector<uint32_t>{12, 10, 10, 10, 10, 10, 4}));
}

TEST_F(SimTestRunTest, CableRemovedDuringATestReadsOpen) {
  // Slows the test enough that the second start and the removal both land while the first test is
  // running.
  instrument_.SetTimeScale(0.05);  // about 100 ms per test
  ASSERT_TRUE(instrument_.InsertCable("apple-data"));
  ASSERT_TRUE(host_.Send(cmdStartTest, kStartTest));
  ASSERT_TRUE(host_.Send(cmdStartTest, kStartTest));  // busy: ignored
  instrument_.RemoveCable();
  const std::optional<TestFrames> run = NextTest();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->result.DSide.OpenVoltageStatus, kStatusOpen);
  EXPECT_EQ(run->result.Passed, 0);
  EXPECT_TRUE(StaysQuiet());
  // Together with StaysQuiet, this shows that the second start produced no test.
  EXPECT_EQ(instrument_.TestCount(), 1u);
}

TEST_F(SimTestRunTest, ContinuousTestingRepeatsWhileACableIsInAndStopsOnZero) {
  ASSERT_TRUE(host_.Send(cmdContinuousTest, Continuous(1)));
  EXPECT_TRUE(instrument_.ContinuousTesting());
  // With the series on but no cable in, no test starts.
  EXPECT_TRUE(StaysQuiet());  // nothing to test yet

  ASSERT_TRUE(instrument_.InsertCable("apple-data"));
  // Three tests in a row arrive with no further command sent.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::optional<TestFrames> run = NextTest();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->result.Passed, 1);
  }
  // Pulling the cable ends the series; putting one back resumes it.
  instrument_.RemoveCable();
  // Waits for the test under way to finish, then discards its frames, so StaysQuiet sees only new
  // activity.
  ASSERT_TRUE(WaitUntil([&] { return !instrument_.TestRunning(); }));
  instrument_.ClearInputReports();
  EXPECT_TRUE(StaysQuiet());
  ASSERT_TRUE(instrument_.InsertCable("weak-power"));
  // Inserting a cable again resumes the series without any command.
  const std::optional<TestFrames> resumed = NextTest();
  ASSERT_TRUE(resumed);

  ASSERT_TRUE(host_.Send(cmdContinuousTest, Continuous(0)));
  EXPECT_FALSE(instrument_.ContinuousTesting());
  ASSERT_TRUE(WaitUntil([&] { return !instrument_.TestRunning(); }));
  instrument_.ClearInputReports();
  EXPECT_TRUE(StaysQuiet());
  // No cmdStartTest ever reached the instrument, so every test here came from continuous mode.
  for (const HostFrame& command : instrument_.ReceivedCommands()) {
    EXPECT_NE(command.command, cmdStartTest);
  }
}

TEST_F(SimTestRunTest, AutomaticStartOnInsertionFollowsTheCurrentTestFile) {
  struct Case {
    int16_t auto_start;
    const char* cable;
    bool starts;
  };
  // 3 starts on either cable, 0 never starts, and 2 starts on apple-data but not on usb-data.
  const std::vector<Case> cases = {
      {3, "apple-data", true}, {3, "usb-data", true},  {0, "apple-data", false},
      {2, "apple-data", true}, {2, "usb-data", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.auto_start) + " " + c.cable);
    TestFile file = NewInstrumentSettings().TestFiles[1];
    file.AutoStart = c.auto_start;
    file.StartTime = 4;  // 2 s at full pace
    SetCurrentFile(1, file);
    const uint64_t before = instrument_.TestCount();
    ASSERT_TRUE(instrument_.InsertCable(c.cable));
    if (c.starts) {
      const std::optional<TestFrames> run = NextTest();
      ASSERT_TRUE(run);
      EXPECT_EQ(run->result.TestFileIndex, 1);
      EXPECT_TRUE(StaysQuiet());  // one insertion, one test
    } else {
      EXPECT_TRUE(StaysQuiet());
      EXPECT_EQ(instrument_.TestCount(), before);
    }
    instrument_.RemoveCable();
  }
  // No cmdStartTest was sent, so every test counted came from an insertion.
  for (const HostFrame& command : instrument_.ReceivedCommands()) {
    EXPECT_NE(command.command, cmdStartTest);
  }
}

TEST_F(SimTestRunTest, TestFramesGoThroughTheInjectedFaults) {
  ASSERT_TRUE(instrument_.InsertCable("apple-data"));
  // Only the next frame is damaged: the start frame fails its checksum, while the result that
  // follows must still be acceptable.
  instrument_.CorruptNextChecksum();
  ASSERT_TRUE(host_.Send(cmdStartTest, kStartTest));
  const std::optional<InboundFrame> started = host_.NextFrame();
  ASSERT_TRUE(started);
  EXPECT_EQ(started->code, rspTestStarted);
  EXPECT_FALSE(started->checksum_ok);
  const std::optional<InboundFrame> result = host_.NextFrameWithCode(rspTestResult);
  ASSERT_TRUE(result);
  EXPECT_TRUE(IsAcceptableResultPayload(result->payload));
}

// The result goes out from the instrument's own thread, which must still get round to pulling
// the plug (it once went to sleep with the pull asked for and nothing else due).
TEST_F(SimTestRunTest, PulledDuringTheResultOfATest) {
  ASSERT_TRUE(instrument_.InsertCable("apple-data"));
  // Aims the unplug fault at the result frame rather than at whatever frame comes next.
  instrument_.SetFaultTarget(rspTestResult);
  instrument_.UnplugDuringNextFrame(5);
  ASSERT_TRUE(host_.Send(cmdStartTest, kStartTest));
  // Drains frames until reading fails; the host must then report the device gone and the
  // instrument must show as unplugged.
  while (host_.NextFrame()) {
  }
  EXPECT_EQ(host_.status(), HidReadStatus::kGone);
  EXPECT_FALSE(instrument_.IsPluggedIn());
}

}  // namespace
}  // namespace kq
