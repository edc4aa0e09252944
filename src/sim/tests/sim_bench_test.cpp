// The simulated instrument's bench tools, seen from the host's end of the frame protocol: the
// manual output's physics, the load calibration, the ID bus, the IO actions and the self-test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/bench.h"
#include "core/bytes.h"
#include "sim/sim_instrument.h"
#include "sim/tests/host_side.h"
#include "sim/tests/temp_folder.h"

namespace kq {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::HostSide;
using testing::InboundFrame;
using testing::TempFolder;

using Bytes = std::vector<uint8_t>;

// The host's own CRC (core), not the simulator's.
Bytes WithCrc(Bytes bytes) {
  bytes.push_back(Crc8(bytes));
  return bytes;
}

template <typename Container>
Bytes ToBytes(const Container& c) {
  return Bytes(std::begin(c), std::end(c));
}

class SimBenchTest : public ::testing::Test {
 protected:
  SimInstrumentOptions Options() const {
    SimInstrumentOptions options;
    options.settings_path = folder_.path() / "SimInstrument" / "settings.bin";
    options.measurement_interval = milliseconds(5);
    return options;
  }

  // Everything the instrument sends at once in answer to one command (with the output off and
  // nothing scheduled, that is everything it sends).
  static std::vector<InboundFrame> Answer(SimInstrument& instrument, uint8_t command,
                                          std::span<const uint8_t> payload) {
    HostSide host(instrument);
    EXPECT_TRUE(host.Send(command, payload));
    std::vector<InboundFrame> frames;
    while (instrument.PendingInputReports() > 0) {
      std::optional<InboundFrame> frame = host.NextFrame();
      if (!frame) {
        ADD_FAILURE() << "a frame was cut short";
        break;
      }
      EXPECT_TRUE(frame->checksum_ok) << "code " << frame->code;
      frames.push_back(std::move(*frame));
    }
    return frames;
  }

  TempFolder folder_;
};

struct Measurement {
  int32_t output_mv, output_ma, product_mv, product_ma;
  float charge_mah;
  uint32_t time_ms;
};

// The next measurement taken after everything before this call.
Measurement FreshMeasurement(SimInstrument& instrument) {
  instrument.ClearInputReports();
  HostSide host(instrument);
  const auto frame = host.NextFrameWithCode(rspMeasurement);
  if (!frame || frame->payload.size() != 32) {
    ADD_FAILURE() << "no measurement";
    return {};
  }
  const uint8_t* p = frame->payload.data();
  return {GetI32(p + 4),  GetI32(p + 8),  GetI32(p + 12),
          GetI32(p + 16), GetF32(p + 24), GetU32(p + 28)};
}

TEST_F(SimBenchTest, ManualOutputLoadsTheCableUnderTest) {
  struct Case {
    const char* name;
    const char* cable;  // null: the socket is empty
    int32_t set_mv, limit_ma, load_ma;
    int32_t current_ma, output_mv, product_mv;
  };
  // Output sags 20 mΩ; the product's end lies another 116 mΩ (contacts) plus the cable's loop
  // resistance behind it. Readings carry ±2 mV of ripple.
  const Case cases[] = {
      {"nothing inserted", nullptr, 5000, 4000, 500, 0, 5000, 0},
      {"good cable (250 mΩ)", "apple-data", 5000, 4000, 1000, 1000, 4980, 4614},
      {"weak cable (1200 mΩ)", "weak-power", 5000, 4000, 1000, 1000, 4980, 3664},
      {"held at the limit", "apple-data", 5000, 300, 1000, 300, 4994, 4885},
      {"at most 5 A", "usb-data", 5000, 9000, 8000, 5000, 4900, 2820},
      {"over-voltage trips", "apple-data", 9000, 4000, 500, 0, 9000, 0},
      {"over-current trips", "apple-data", 5000, 4000, 2000, 0, 5000, 0},
      {"unprotected cable", "usb-data", 9000, 4000, 2000, 2000, 8960, 8128},
  };
  SimInstrument instrument(Options());
  HostSide host(instrument);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.cable) {
      ASSERT_TRUE(instrument.InsertCable(c.cable));
    } else {
      instrument.RemoveCable();
    }
    ASSERT_TRUE(host.Send(cmdManualOutput, ManualOutputPayload(c.set_mv, c.limit_ma, c.load_ma)));
    const Measurement m = FreshMeasurement(instrument);
    EXPECT_EQ(m.output_ma, c.current_ma);
    EXPECT_EQ(m.product_ma, c.current_ma);
    EXPECT_NEAR(m.output_mv, c.output_mv, 2);
    EXPECT_NEAR(m.product_mv, c.product_mv, 2);
  }
}

TEST_F(SimBenchTest, ChargeCountsTheCurrentThatFlows) {
  SimInstrument instrument(Options());
  HostSide host(instrument);
  ASSERT_TRUE(instrument.InsertCable("apple-data"));
  ASSERT_TRUE(host.Send(cmdManualOutput, ManualOutputPayload(5000, 4000, 1000)));
  Measurement m{};
  while (m.time_ms < 100) m = FreshMeasurement(instrument);
  // 1000 mA for the time shown (whole milliseconds, so within 1 %).
  EXPECT_NEAR(m.charge_mah, 1000.0 * m.time_ms / 3'600'000, 1000.0 * m.time_ms / 3'600'000 / 100);

  // Pulled out under load: time goes on, charge stands, the product's end is dead.
  instrument.RemoveCable();
  const Measurement removed = FreshMeasurement(instrument);
  Measurement later = removed;
  while (later.time_ms <= removed.time_ms) later = FreshMeasurement(instrument);
  EXPECT_EQ(later.charge_mah, removed.charge_mah);
  EXPECT_GE(removed.charge_mah, m.charge_mah);
  EXPECT_EQ(later.output_ma, 0);
  EXPECT_EQ(later.product_mv, 0);
}

TEST_F(SimBenchTest, CalibrationPointReportsTheLoadsOwnReading) {
  SimInstrument instrument(Options());
  instrument.SetTimeScale(0.001);
  HostSide host(instrument);
  // Not points: ignored, so the first readings to come are those asked for after them.
  ASSERT_TRUE(host.Send(cmdSetCalLoad, U32Payload(2)));
  ASSERT_TRUE(host.Send(cmdSetCalLoad, Bytes{1, 0}));
  ASSERT_TRUE(host.Send(cmdSetCalLoad, U32Payload(1)));
  ASSERT_TRUE(host.Send(cmdSetCalLoad, U32Payload(0)));

  // The load's current sense reads 0.3 % high.
  const std::pair<uint32_t, uint32_t> expected[] = {{1, 2006}, {0, 201}};
  for (const auto& [point, reading] : expected) {
    const auto frame = host.NextFrame();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->checksum_ok);
    ASSERT_EQ(frame->code, rspCalLoadReading);
    ASSERT_EQ(frame->payload.size(), 8u);
    EXPECT_EQ(GetU32(&frame->payload[0]), point);
    EXPECT_EQ(GetU32(&frame->payload[4]), reading);
  }
}

TEST_F(SimBenchTest, CalibrationIsStoredReadBackAndKeptAcrossARestart) {
  const Calibration factory{200, 201, 2000, 2006, 0, 0, 0};
  const Calibration mine{198, 203, 2012, 1994, 35, 5012, -3};
  const auto read = [](SimInstrument& instrument) -> std::optional<Calibration> {
    const auto frames = Answer(instrument, cmdReadCalibration, U32Payload(0));
    if (frames.size() != 1 || frames[0].code != rspCalibration ||
        frames[0].payload.size() != kCalibrationSize) {
      ADD_FAILURE() << "no calibration frame";
      return std::nullopt;
    }
    return DecodeCalibration(frames[0].payload);
  };
  const fs::path file = CalibrationPathFor(Options().settings_path);
  EXPECT_EQ(file, folder_.path() / "SimInstrument" / "settings.calibration.bin");

  {
    SimInstrument instrument(Options());
    EXPECT_EQ(read(instrument), factory);
    EXPECT_TRUE(Answer(instrument, cmdSaveCalibration, EncodeCalibration(mine)).empty());
    EXPECT_EQ(read(instrument), mine);
    // Six values are not a calibration.
    const auto other = EncodeCalibration(factory);
    Answer(instrument, cmdSaveCalibration, std::span(other).first(kCalibrationSize - 1));
    EXPECT_EQ(instrument.StoredCalibration(), mine);
  }
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(fs::path(file) += ".tmp"));
  EXPECT_FALSE(fs::exists(Options().settings_path));  // the test files are a file of their own
  {
    SimInstrument restarted(Options());
    EXPECT_EQ(read(restarted), mine);
  }

  // A damaged file gives the factory's values again.
  std::fstream damage(file, std::ios::binary | std::ios::in | std::ios::out);
  damage.seekp(14);
  damage.put('\x7F');
  damage.close();
  EXPECT_EQ(SimInstrument(Options()).StoredCalibration(), factory);

  // Without a settings path nothing is kept.
  SimInstrumentOptions in_memory = Options();
  in_memory.settings_path.clear();
  {
    SimInstrument instrument(in_memory);
    Answer(instrument, cmdSaveCalibration, EncodeCalibration(mine));
    EXPECT_EQ(read(instrument), mine);
  }
  EXPECT_EQ(SimInstrument(in_memory).StoredCalibration(), factory);
}

// Frame 10 with the request always; frames 11 and 5 with the answer when the chip answers.
void ExpectIdBusTraffic(const std::vector<InboundFrame>& frames, const Bytes& request,
                        const Bytes& answer) {
  ASSERT_EQ(frames.size(), answer.empty() ? 1u : 3u);
  EXPECT_EQ(frames[0].code, rspIdBusSent);
  EXPECT_EQ(frames[0].payload, request);
  if (answer.empty()) return;
  EXPECT_EQ(frames[1].code, rspIdBusReceived);
  EXPECT_EQ(frames[1].payload, answer);
  EXPECT_EQ(frames[2].code, rspIdBusReply);
  EXPECT_EQ(frames[2].payload, answer);
}

// 79 / 7B, the serial padded with zeros to 20 bytes, CRC: the 22 bytes the host shows as text.
Bytes SerialReply(uint8_t code, const std::string& serial) {
  Bytes bytes(21, 0);
  bytes[0] = code;
  std::copy(serial.begin(), serial.end(), bytes.begin() + 1);
  return WithCrc(bytes);
}

TEST_F(SimBenchTest, IdBusRequestsGetThePlugsChipAnswers) {
  SimInstrument instrument(Options());
  ASSERT_TRUE(instrument.InsertCable("apple-data"));
  const SimCableUnit unit = *instrument.CurrentCableUnit();
  ASSERT_EQ(unit.msn.size(), 17u);
  ASSERT_EQ(unit.asn.size(), 17u);
  Bytes id = {0x75};
  id.insert(id.end(), unit.chip_id.begin(), unit.chip_id.end());
  Bytes info = {0x77};
  info.insert(info.end(), unit.chip_info.begin(), unit.chip_info.end());
  Bytes bad_74 = IdBus74(0x12, 0x34);
  bad_74.back() ^= 0x01;

  struct Step {
    const char* name;
    Bytes request;
    Bytes answer;  // empty: none
  };
  const Step steps[] = {
      {"76 before any 74", IdBusFixed(0x76, 0x10), {}},
      {"power on", IdBusPowerOn(), WithCrc({0x71, 0x80})},
      {"74 with a wrong CRC", bad_74, {}},
      {"74", IdBus74(0x12, 0x34), WithCrc(id)},
      {"72", IdBusFixed(0x72, 0x71), WithCrc({0x73, 3, 0x01})},  // model C48, variant 1
      {"76", IdBusFixed(0x76, 0x10), WithCrc(info)},
      {"78", IdBusFixed(0x78, 0x0F), SerialReply(0x79, unit.msn)},
      {"7A", IdBusFixed(0x7A, 0xB3), SerialReply(0x7B, unit.asn)},
      {"78 with a wrong CRC", IdBusFixed(0x78, 0x10), {}},
      {"unknown request", WithCrc({0x7C}), {}},
      {"power on cut short", {0x70, 0x80, 0x00}, {}},
      {"power off", IdBusPowerOff(), WithCrc({0x71, 0x00})},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ExpectIdBusTraffic(Answer(instrument, cmdIdBusRequest, step.request), step.request,
                       step.answer);
  }
  EXPECT_TRUE(Answer(instrument, cmdIdBusRequest, Bytes{}).empty());

  // A new piece must be identified again.
  ASSERT_TRUE(instrument.InsertCable("apple-data"));
  ExpectIdBusTraffic(Answer(instrument, cmdIdBusRequest, IdBusFixed(0x76, 0x10)),
                     IdBusFixed(0x76, 0x10), {});
}

TEST_F(SimBenchTest, IdBusAnswersOnlyOnTheLinesOfAPlugWithAChip) {
  struct Case {
    const char* cable;             // null: the socket is empty
    bool answers[kSimIdBusLines];  // lower A, lower B, upper A, upper B
  };
  const Case cases[] = {
      {nullptr, {false, false, false, false}},
      {"apple-data", {true, true, true, true}},  // a cable with a reversible plug
      {"apple-plug", {true, true, true, true}},  // a plug alone
      {"one-sided", {true, true, false, false}},
      {"usb-data", {false, false, false, false}},  // no chip
  };
  SimInstrument instrument(Options());
  const Bytes request = IdBus74(1, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cable ? c.cable : "nothing");
    if (c.cable) {
      ASSERT_TRUE(instrument.InsertCable(c.cable));
    } else {
      instrument.RemoveCable();
    }
    for (uint32_t line = 0; line < kSimIdBusLines; ++line) {
      SCOPED_TRACE(line);
      EXPECT_TRUE(Answer(instrument, cmdSelectIdBusLine, U32Payload(line)).empty());
      EXPECT_EQ(Answer(instrument, cmdIdBusRequest, request).size(), c.answers[line] ? 3u : 1u);
    }
  }

  // The line stays where it was for an index out of range or a short payload.
  ASSERT_TRUE(instrument.InsertCable("one-sided"));
  Answer(instrument, cmdSelectIdBusLine, U32Payload(2));
  Answer(instrument, cmdSelectIdBusLine, U32Payload(4));
  Answer(instrument, cmdSelectIdBusLine, Bytes{0});
  EXPECT_EQ(instrument.IdBusLine(), 2u);
  EXPECT_EQ(Answer(instrument, cmdIdBusRequest, request).size(), 1u);

  // A chip for the iOS6 protocol only is identified but keeps quiet on 72.
  ASSERT_TRUE(instrument.InsertCable("imitation-chip"));
  Answer(instrument, cmdSelectIdBusLine, U32Payload(0));
  EXPECT_EQ(Answer(instrument, cmdIdBusRequest, request).size(), 3u);
  EXPECT_EQ(Answer(instrument, cmdIdBusRequest, IdBusFixed(0x72, 0x71)).size(), 1u);
}

TEST_F(SimBenchTest, IoActionIsKeptAndNotAnswered) {
  SimInstrument instrument(Options());
  EXPECT_FALSE(instrument.LastIoAction());
  for (uint8_t action : {46, 0}) {
    EXPECT_TRUE(Answer(instrument, cmdIoControl, IoActionPayload(action)).empty());
    EXPECT_EQ(instrument.LastIoAction(), action);
  }
}

// GBK texts of the self-test.
const std::string kStartWithBoard =  // 开始自检(有转接板)
    "\xBF\xAA\xCA\xBC\xD7\xD4\xBC\xEC(\xD3\xD0\xD7\xAA\xBD\xD3\xB0\xE5)";
const std::string kStartWithoutBoard =  // 开始自检(无转接板)
    "\xBF\xAA\xCA\xBC\xD7\xD4\xBC\xEC(\xCE\xDE\xD7\xAA\xBD\xD3\xB0\xE5)";
const std::string kGood = " \xD5\xFD\xB3\xA3";             // 正常
const std::string kSkipped = " \xCE\xB4\xBC\xEC\xB2\xE2";  // 未检测
const std::string kAllGood =                               // 自检完成:全部正常
    "\xD7\xD4\xBC\xEC\xCD\xEA\xB3\xC9:\xC8\xAB\xB2\xBF\xD5\xFD\xB3\xA3";
const std::string kFiveSkipped =  // 自检完成:5项未检测,需要转接板
    "\xD7\xD4\xBC\xEC\xCD\xEA\xB3\xC9:5\xCF\xEE\xCE\xB4\xBC\xEC\xB2\xE2,"
    "\xD0\xE8\xD2\xAA\xD7\xAA\xBD\xD3\xB0\xE5";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Starts a self-test and reads its lines until it has finished.
std::vector<std::string> RunSelfTest(SimInstrument& instrument, uint32_t mode) {
  HostSide host(instrument);
  EXPECT_TRUE(host.Send(cmdSelfTest, U32Payload(mode)));
  std::vector<std::string> lines;
  while (instrument.SelfTestRunning() || instrument.PendingInputReports() > 0) {
    const auto frame = host.NextFrame();
    if (!frame) {
      ADD_FAILURE() << "self-test stalled after " << lines.size() << " lines";
      break;
    }
    EXPECT_TRUE(frame->checksum_ok);
    EXPECT_EQ(frame->code, rspSelfTestLine);
    // A text ending in its one 0 byte.
    EXPECT_EQ(std::count(frame->payload.begin(), frame->payload.end(), 0), 1);
    EXPECT_EQ(frame->payload.back(), 0);
    lines.emplace_back(frame->payload.begin(),
                       std::find(frame->payload.begin(), frame->payload.end(), 0));
  }
  return lines;
}

TEST_F(SimBenchTest, SelfTestWithoutTheBoardLeavesTheBoardItemsUnchecked) {
  SimInstrument instrument(Options());
  instrument.SetTimeScale(0.01);
  const auto start = std::chrono::steady_clock::now();
  const std::vector<std::string> with_board = RunSelfTest(instrument, 0);
  // Thirteen lines, 160 ms apart at the real pace.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(19));
  const std::vector<std::string> without_board = RunSelfTest(instrument, 1);
  ASSERT_EQ(with_board.size(), 13u);
  ASSERT_EQ(without_board.size(), 13u);

  EXPECT_EQ(with_board.front(), kStartWithBoard);
  EXPECT_EQ(without_board.front(), kStartWithoutBoard);
  EXPECT_EQ(with_board.back(), kAllGood);
  EXPECT_EQ(without_board.back(), kFiveSkipped);
  int unchecked = 0;
  for (size_t i = 1; i + 1 < with_board.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(EndsWith(with_board[i], kGood));
    if (without_board[i] == with_board[i]) continue;
    ++unchecked;
    const std::string item = with_board[i].substr(0, with_board[i].size() - kGood.size());
    EXPECT_EQ(without_board[i], item + kSkipped);
  }
  EXPECT_EQ(unchecked, 5);

  // Neither 0 nor 1: not understood.
  EXPECT_TRUE(Answer(instrument, cmdSelfTest, U32Payload(2)).empty());
  EXPECT_FALSE(instrument.SelfTestRunning());
}

TEST_F(SimBenchTest, SelfTestAskedForWhileOneRunsIsIgnored) {
  SimInstrument instrument(Options());
  instrument.SetTimeScale(0.05);
  HostSide host(instrument);
  ASSERT_TRUE(host.Send(cmdSelfTest, U32Payload(0)));
  ASSERT_TRUE(host.Send(cmdSelfTest, U32Payload(1)));
  const std::vector<std::string> first = RunSelfTest(instrument, 1);
  ASSERT_EQ(first.size(), 13u);
  EXPECT_EQ(first.front(), kStartWithBoard);
  EXPECT_EQ(first.back(), kAllGood);

  // Once it has finished, the next one runs.
  const std::vector<std::string> next = RunSelfTest(instrument, 1);
  ASSERT_EQ(next.size(), 13u);
  EXPECT_EQ(next.front(), kStartWithoutBoard);
}

}  // namespace
}  // namespace kq
