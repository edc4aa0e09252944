// The 2748-byte test result the instrument sends after every test (frame 4), with its two
// 208-byte plug side blocks, the item status codes and the chip model text.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "core/test_file.h"

namespace kq {

inline constexpr size_t kTestResultSize = 2748;
inline constexpr uint16_t kTestResultTag = 2748;  // ResultSize, bytes BC 0A
inline constexpr size_t kSideResultSize = 208;
inline constexpr size_t kCurvePoints = 501;  // set load current 10·i mA, i = 0..500

inline constexpr uint8_t kChipIdReplyOk = 0x75;
inline constexpr uint8_t kChipInfoReplyOk = 0x77;
inline constexpr uint8_t kMsnReplyOk = 0x79;
inline constexpr uint8_t kAsnReplyOk = 0x7B;

// ItemStatus codes.
enum ItemStatus : uint8_t {
  kStatusOk = 0,
  kStatusExempt = 1,
  kStatusNotTested = 2,
  kStatusOpen = 3,
  kStatusShort = 4,
  kStatusShortToGnd = 5,
  kStatusOutOfLimits = 6,
  kStatusNoResponse = 7,
  kStatusDataError = 8,
  kStatusConnectionError = 9,
  kStatusNcPinError = 10,
  kStatusNoAuthentication = 11,
  kStatusProtocolText = 12,  // item 10 only: shown with the protocol text in the failure colour
  kStatusProgramError = 14,
  kStatusTimingError = 15,
  kStatusGndOpen = 16,
};

// The text of a status code; 12, 13 and every code above 16 give "未知错误".
const char* ItemStatusName(int code);

// Display classes of every view.
enum class StatusClass { kNormal, kExempt, kNotTested, kFailure };
StatusClass ClassOfStatus(int code);

struct SideResult {
  uint8_t Present = 0;
  uint8_t Orientation = 0;
  uint8_t OpenVoltageStatus = 0;
  uint8_t QuiescentCurrentStatus = 0;
  uint8_t LowLoadStatus = 0;
  uint8_t HighLoadStatus = 0;
  uint8_t OverVoltageStatus = 0;
  uint8_t MaxCurrentStatus = 0;
  uint8_t DpStatus = 0;
  uint8_t DmStatus = 0;
  uint8_t HostShieldStatus = 0;
  uint8_t ClientShieldStatus = 0;
  uint8_t ChipProtocolStatus = 0;
  uint8_t DQLowLevelStatus = 0;
  uint8_t ChipIdStatus = 0;
  uint8_t MsnStatus = 0;
  uint8_t AsnStatus = 0;
  uint8_t PowerSwitchStatus = 0;
  uint8_t StandbyVoltageStatus = 0;
  uint8_t StandbyLoadStatus = 0;
  uint8_t IDResStatus = 0;
  int16_t OpenVoltage = 0;             // mV
  int16_t QuiescentCurrent = 0;        // 0.01 mA
  int16_t MeasuredLowLoadCurrent = 0;  // mA
  int16_t LowLoadVoltage = 0;          // mV
  float LowLoadResistance = 0;         // Ω, negative: not available
  int16_t MeasuredHighLoadCurrent = 0;
  int16_t HighLoadVoltage = 0;
  float HighLoadResistance = 0;
  int16_t OverVoltageCode = 0;
  int16_t MaxCurrentCode = 0;
  int16_t StandbyVoltage = 0;
  int16_t StandbyLoadVoltage = 0;
  int16_t IDResistance = 0;  // 0.1 kΩ, above 1000: more than 100 kΩ
  int16_t ChipProtocolFlag = 0;
  int16_t DQLowLevel = 0;  // mV
  int32_t DpConnection = 0;
  int32_t DpVoltage = 0;
  int32_t DpResistance = 0;
  int32_t DpSecondResistance = 0;
  uint32_t DpSecondResistanceKind = 0;
  int32_t DmConnection = 0;
  int32_t DmVoltage = 0;
  int32_t DmResistance = 0;
  int32_t DmSecondResistance = 0;
  uint32_t DmSecondResistanceKind = 0;
  uint8_t HostShield = 0;
  uint8_t ClientShield = 0;
  uint8_t ChipIdReply = 0;
  std::array<uint8_t, 6> ChipId{};
  uint8_t ChipInfoReply = 0;
  std::array<uint8_t, 10> ChipInfo{};
  uint8_t MsnReply = 0;
  std::array<uint8_t, 23> MsnText{};  // NUL-terminated
  uint8_t AsnReply = 0;
  std::array<uint8_t, 23> AsnText{};  // NUL-terminated
  uint8_t ChipMaker = 0;
  uint8_t ChipModel = 0;
  uint8_t ChipVariant = 0;
  uint8_t ChipScore = 0;
  uint8_t GndLineStatus = 0;
  uint8_t VccLineStatus = 0;
  int16_t SideVoltage = 0;  // mV
  // Bytes the host does not interpret, kept so that a record written back is the one read:
  // offsets 21, 26..27, 58..59, 102..105, 113, 125, 180..205.
  std::array<uint8_t, 1 + 2 + 2 + 4 + 1 + 1 + 26> Unused{};

  bool operator==(const SideResult&) const = default;
};

struct TestResult {
  uint16_t ResultSize = 0;
  int16_t Word2 = 0;  // offset 2: not interpreted, kept in test records
  uint8_t HasResult = 0;
  uint8_t Passed = 0;
  uint8_t InstrumentFault = 0;
  uint8_t Byte7 = 0;
  int16_t TestFileIndex = 0;
  std::array<uint8_t, 2> Bytes10{};
  TestFile File;  // the test file that ran ("TestFile" in the layout)
  SideResult DSide;
  SideResult USide;
  std::array<int16_t, kCurvePoints> CurveCurrent{};  // mA
  std::array<int16_t, kCurvePoints> CurveVoltage{};  // mV

  bool operator==(const TestResult&) const = default;
};

SideResult DecodeSideResult(std::span<const uint8_t, kSideResultSize> bytes);
void EncodeSideResult(const SideResult& side, std::span<uint8_t, kSideResultSize> bytes);
TestResult DecodeTestResult(std::span<const uint8_t, kTestResultSize> bytes);
void EncodeTestResult(const TestResult& result, std::span<uint8_t, kTestResultSize> bytes);
std::array<uint8_t, kTestResultSize> EncodeTestResult(const TestResult& result);

// True when a frame-4 payload may be taken as a result: at least 2748 bytes and ResultSize 2748.
bool IsAcceptableResultPayload(std::span<const uint8_t> payload);

// The record shown again from a test record: ResultSize 2748, HasResult 1, InstrumentFault 0,
// Passed and Word2 as stored, TestFileIndex 0, the stored test file and sides, no curve points.
TestResult RebuildTestResult(uint8_t passed, int16_t word2, const TestFile& file,
                             const SideResult& d_side, const SideResult& u_side);

// "原装C48", "山寨C68-3A", "台湾-05", "未识别".
std::string ChipModelName(int maker, int model, int variant);

}  // namespace kq
