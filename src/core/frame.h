// The instrument's frame format in both directions.
//
// Host to instrument: a first report with the mark 0x5555AAAA, the payload length, a one-byte
// command and the first 55 payload bytes, then continuation reports of 64 payload bytes. There
// is no checksum.
//
// Instrument to host: a header report with the marks 0xAAAAAAAA and 0x55555555, the payload
// length, the byte sum of the payload and a 32-bit reply code, then data reports of 64 bytes,
// the last one padded.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kq {

// A HID report as it travels: one report ID byte (always 0) and a 64-byte body.
inline constexpr size_t kReportSize = 65;
inline constexpr size_t kReportBodySize = 64;
using Report = std::array<uint8_t, kReportSize>;

inline constexpr uint32_t kOutboundMark = 0x5555AAAAu;
inline constexpr uint32_t kInboundMark1 = 0xAAAAAAAAu;
inline constexpr uint32_t kInboundMark2 = 0x55555555u;
inline constexpr size_t kFirstReportPayload = 55;
inline constexpr size_t kAssemblerCapacity = 200000;

// Command codes, host to instrument (6 and 7 are not used).
inline constexpr uint8_t cmdFirmwareBlock = 1;
inline constexpr uint8_t cmdFirmwareEnd = 2;
inline constexpr uint8_t cmdEnterUpdate = 3;
inline constexpr uint8_t cmdIdBusRequest = 4;
inline constexpr uint8_t cmdStartTest = 5;
inline constexpr uint8_t cmdReadSettings = 8;
inline constexpr uint8_t cmdWriteSettings = 9;
inline constexpr uint8_t cmdManualOutput = 10;
inline constexpr uint8_t cmdIoControl = 11;
inline constexpr uint8_t cmdSelectIdBusLine = 12;
inline constexpr uint8_t cmdClearCounters = 13;
inline constexpr uint8_t cmdSelfTest = 14;
inline constexpr uint8_t cmdReadInfo = 15;
inline constexpr uint8_t cmdSetCalLoad = 16;
inline constexpr uint8_t cmdSaveCalibration = 17;
inline constexpr uint8_t cmdContinuousTest = 18;
inline constexpr uint8_t cmdReadCalibration = 19;

// Reply codes, instrument to host.
inline constexpr uint32_t rspEngineeringText = 3;
inline constexpr uint32_t rspTestResult = 4;
inline constexpr uint32_t rspIdBusReply = 5;
inline constexpr uint32_t rspMeasurement = 7;
inline constexpr uint32_t rspSettingsBlock = 8;
inline constexpr uint32_t rspCalLoadReading = 9;
inline constexpr uint32_t rspIdBusSent = 10;
inline constexpr uint32_t rspIdBusReceived = 11;
inline constexpr uint32_t rspTestStarted = 12;
inline constexpr uint32_t rspSelfTestLine = 13;
inline constexpr uint32_t rspInstrumentInfo = 17;
inline constexpr uint32_t rspCalibration = 18;

// Number of reports an outbound frame of `length` payload bytes takes.
size_t OutboundReportCount(size_t length);

// Builds report `index` (0-based) of the outbound frame. Bytes after the frame's payload are 0.
Report BuildOutboundReport(uint8_t command, std::span<const uint8_t> payload, size_t index);

// Builds every report of an inbound frame (header report, then data reports).
std::vector<Report> BuildInboundReports(uint32_t code, std::span<const uint8_t> payload);

// One inbound frame under reassembly. `Ready` is the hand-over between the reader thread and the
// user-interface thread in reply mode: it is stored with release and loaded with acquire, so the
// payload in `Data` is complete when a reader sees `Ready` set.
struct FrameAssembler {
  uint32_t State = 0;  // 0 waiting for a header report, 1 receiving data
  uint32_t Length = 0;
  uint32_t Command = 0;
  uint32_t Received = 0;
  uint32_t Checksum = 0;
  std::atomic<bool> Ready{false};
  std::array<uint8_t, kAssemblerCapacity> Data{};
};

// Feeds one 64-byte inbound report body. May set `Ready` (release).
void FeedReport(FrameAssembler& assembler, const uint8_t* body);

// Drops the frame under reassembly (the next report is looked at as a possible header).
inline void ResetAssembler(FrameAssembler& assembler) {
  assembler.State = 0;
  assembler.Received = 0;
}

// The instrument's side: reassembles the host's outbound frames.
struct HostFrame {
  uint8_t command = 0;
  std::vector<uint8_t> payload;
};

class HostFrameAssembler {
 public:
  // Feeds one 64-byte report body. Returns true when a frame is complete; it is then in frame().
  // A report that is not a first report while no frame is open is ignored. A declared length
  // above `max_length` is refused, so a corrupt length cannot make the instrument buffer
  // gigabytes.
  bool Feed(const uint8_t* body);
  const HostFrame& frame() const { return frame_; }
  bool receiving() const { return receiving_; }
  void Reset() { receiving_ = false; }

  static constexpr uint32_t kMaxLength = 1u << 20;

 private:
  bool receiving_ = false;
  uint32_t expected_ = 0;
  HostFrame frame_;
};

}  // namespace kq
