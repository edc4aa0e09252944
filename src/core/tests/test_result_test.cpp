/*
 * Pins the layout of a test-result record, checked field by field against patterned bytes and
 * round-tripped with random bytes and unusual float bit patterns. The record is a header, a copied
 * test-file record, two 208-byte side blocks and two curves of 16-bit samples. The file also
 * checks which payloads are accepted as results and the texts given for status and chip codes.
 * Last, it checks a result rebuilt from a stored test file and two sides.
 */
#include "core/test_result.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "core/bytes.h"

namespace kq {
namespace {

// The 12-byte header plus the 316-byte test file gives 328; one 208-byte side block more gives
// 536.
constexpr size_t kDSide = 328;
constexpr size_t kUSide = 536;

// Bytes that differ at every offset of a side block, so a field read at the wrong offset shows.
std::array<uint8_t, kSideResultSize> SidePattern() {
  // 37 is odd, so i × 37 + 11 takes a distinct value at each of the 208 offsets, and any field
  // read from a wrong offset gives a different number.
  std::array<uint8_t, kSideResultSize> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  return bytes;
}

struct SideFieldCase {
  const char* name;
  size_t offset;
  int width;  // 1, 2 or 4 bytes; negative: signed
  // Widens the decoded field to int64_t so that fields of every width compare against ReadAt.
  std::function<int64_t(const SideResult&)> get;
};

// Reads the raw bytes with the field's width and signedness; -4, like any width not named in the
// switch, falls to the default and is read as a signed 32-bit value.
int64_t ReadAt(const uint8_t* p, int width) {
  switch (width) {
    case 1:
      return p[0];
    case 2:
      return GetU16(p);
    case -2:
      return GetI16(p);
    case 4:
      return GetU32(p);
    default:
      return GetI32(p);
  }
}

// Multi-byte arrays are sampled at their first and last entries. The Unused samples, from offset
// 21 up to 205, tie its indexes to the gaps between the named fields.
TEST(SideResultLayout, EveryFieldSitsAtItsOffset) {
  const SideFieldCase cases[] = {
      {"Present", 0, 1, [](const SideResult& s) { return s.Present; }},
      {"Orientation", 1, 1, [](const SideResult& s) { return s.Orientation; }},
      {"OpenVoltageStatus", 2, 1, [](const SideResult& s) { return s.OpenVoltageStatus; }},
      {"QuiescentCurrentStatus", 3, 1,
       [](const SideResult& s) { return s.QuiescentCurrentStatus; }},
      {"LowLoadStatus", 4, 1, [](const SideResult& s) { return s.LowLoadStatus; }},
      {"HighLoadStatus", 5, 1, [](const SideResult& s) { return s.HighLoadStatus; }},
      {"OverVoltageStatus", 6, 1, [](const SideResult& s) { return s.OverVoltageStatus; }},
      {"MaxCurrentStatus", 7, 1, [](const SideResult& s) { return s.MaxCurrentStatus; }},
      {"DpStatus", 8, 1, [](const SideResult& s) { return s.DpStatus; }},
      {"DmStatus", 9, 1, [](const SideResult& s) { return s.DmStatus; }},
      {"HostShieldStatus", 10, 1, [](const SideResult& s) { return s.HostShieldStatus; }},
      {"ClientShieldStatus", 11, 1, [](const SideResult& s) { return s.ClientShieldStatus; }},
      {"ChipProtocolStatus", 12, 1, [](const SideResult& s) { return s.ChipProtocolStatus; }},
      {"DQLowLevelStatus", 13, 1, [](const SideResult& s) { return s.DQLowLevelStatus; }},
      {"ChipIdStatus", 14, 1, [](const SideResult& s) { return s.ChipIdStatus; }},
      {"MsnStatus", 15, 1, [](const SideResult& s) { return s.MsnStatus; }},
      {"AsnStatus", 16, 1, [](const SideResult& s) { return s.AsnStatus; }},
      {"PowerSwitchStatus", 17, 1, [](const SideResult& s) { return s.PowerSwitchStatus; }},
      {"StandbyVoltageStatus", 18, 1, [](const SideResult& s) { return s.StandbyVoltageStatus; }},
      {"StandbyLoadStatus", 19, 1, [](const SideResult& s) { return s.StandbyLoadStatus; }},
      {"IDResStatus", 20, 1, [](const SideResult& s) { return s.IDResStatus; }},
      {"OpenVoltage", 22, -2, [](const SideResult& s) { return s.OpenVoltage; }},
      {"QuiescentCurrent", 24, -2, [](const SideResult& s) { return s.QuiescentCurrent; }},
      {"MeasuredLowLoadCurrent", 28, -2,
       [](const SideResult& s) { return s.MeasuredLowLoadCurrent; }},
      {"LowLoadVoltage", 30, -2, [](const SideResult& s) { return s.LowLoadVoltage; }},
      {"MeasuredHighLoadCurrent", 36, -2,
       [](const SideResult& s) { return s.MeasuredHighLoadCurrent; }},
      {"HighLoadVoltage", 38, -2, [](const SideResult& s) { return s.HighLoadVoltage; }},
      {"OverVoltageCode", 44, -2, [](const SideResult& s) { return s.OverVoltageCode; }},
      {"MaxCurrentCode", 46, -2, [](const SideResult& s) { return s.MaxCurrentCode; }},
      {"StandbyVoltage", 48, -2, [](const SideResult& s) { return s.StandbyVoltage; }},
      {"StandbyLoadVoltage", 50, -2, [](const SideResult& s) { return s.StandbyLoadVoltage; }},
      {"IDResistance", 52, -2, [](const SideResult& s) { return s.IDResistance; }},
      {"ChipProtocolFlag", 54, -2, [](const SideResult& s) { return s.ChipProtocolFlag; }},
      {"DQLowLevel", 56, -2, [](const SideResult& s) { return s.DQLowLevel; }},
      {"DpConnection", 60, -4, [](const SideResult& s) { return s.DpConnection; }},
      {"DpVoltage", 64, -4, [](const SideResult& s) { return s.DpVoltage; }},
      {"DpResistance", 68, -4, [](const SideResult& s) { return s.DpResistance; }},
      {"DpSecondResistance", 72, -4, [](const SideResult& s) { return s.DpSecondResistance; }},
      {"DpSecondResistanceKind", 76, 4,
       [](const SideResult& s) { return s.DpSecondResistanceKind; }},
      {"DmConnection", 80, -4, [](const SideResult& s) { return s.DmConnection; }},
      {"DmVoltage", 84, -4, [](const SideResult& s) { return s.DmVoltage; }},
      {"DmResistance", 88, -4, [](const SideResult& s) { return s.DmResistance; }},
      {"DmSecondResistance", 92, -4, [](const SideResult& s) { return s.DmSecondResistance; }},
      {"DmSecondResistanceKind", 96, 4,
       [](const SideResult& s) { return s.DmSecondResistanceKind; }},
      {"HostShield", 100, 1, [](const SideResult& s) { return s.HostShield; }},
      {"ClientShield", 101, 1, [](const SideResult& s) { return s.ClientShield; }},
      {"ChipIdReply", 106, 1, [](const SideResult& s) { return s.ChipIdReply; }},
      {"ChipId[0]", 107, 1, [](const SideResult& s) { return s.ChipId[0]; }},
      {"ChipId[5]", 112, 1, [](const SideResult& s) { return s.ChipId[5]; }},
      {"ChipInfoReply", 114, 1, [](const SideResult& s) { return s.ChipInfoReply; }},
      {"ChipInfo[0]", 115, 1, [](const SideResult& s) { return s.ChipInfo[0]; }},
      {"ChipInfo[9]", 124, 1, [](const SideResult& s) { return s.ChipInfo[9]; }},
      {"MsnReply", 126, 1, [](const SideResult& s) { return s.MsnReply; }},
      {"MsnText[0]", 127, 1, [](const SideResult& s) { return s.MsnText[0]; }},
      {"MsnText[22]", 149, 1, [](const SideResult& s) { return s.MsnText[22]; }},
      {"AsnReply", 150, 1, [](const SideResult& s) { return s.AsnReply; }},
      {"AsnText[0]", 151, 1, [](const SideResult& s) { return s.AsnText[0]; }},
      {"AsnText[22]", 173, 1, [](const SideResult& s) { return s.AsnText[22]; }},
      {"ChipMaker", 174, 1, [](const SideResult& s) { return s.ChipMaker; }},
      {"ChipModel", 175, 1, [](const SideResult& s) { return s.ChipModel; }},
      {"ChipVariant", 176, 1, [](const SideResult& s) { return s.ChipVariant; }},
      {"ChipScore", 177, 1, [](const SideResult& s) { return s.ChipScore; }},
      {"GndLineStatus", 178, 1, [](const SideResult& s) { return s.GndLineStatus; }},
      {"VccLineStatus", 179, 1, [](const SideResult& s) { return s.VccLineStatus; }},
      {"SideVoltage", 206, -2, [](const SideResult& s) { return s.SideVoltage; }},
      // The not interpreted bytes, in the order they are kept.
      {"Unused[0]", 21, 1, [](const SideResult& s) { return s.Unused[0]; }},
      {"Unused[1]", 26, 1, [](const SideResult& s) { return s.Unused[1]; }},
      {"Unused[3]", 58, 1, [](const SideResult& s) { return s.Unused[3]; }},
      {"Unused[5]", 102, 1, [](const SideResult& s) { return s.Unused[5]; }},
      {"Unused[8]", 105, 1, [](const SideResult& s) { return s.Unused[8]; }},
      {"Unused[9]", 113, 1, [](const SideResult& s) { return s.Unused[9]; }},
      {"Unused[10]", 125, 1, [](const SideResult& s) { return s.Unused[10]; }},
      {"Unused[11]", 180, 1, [](const SideResult& s) { return s.Unused[11]; }},
      {"Unused[36]", 205, 1, [](const SideResult& s) { return s.Unused[36]; }},
  };
  const auto bytes = SidePattern();
  const SideResult side = DecodeSideResult(bytes);
  for (const SideFieldCase& c : cases) {
    // One loop covers all cases, so the field's name goes into the failure message.
    EXPECT_EQ(c.get(side), ReadAt(bytes.data() + c.offset, c.width)) << c.name;
  }
  // Floats keep their bit patterns.
  uint32_t bits;
  // The floats at offsets 32 and 40 stay out of the table because widening them to int64_t would
  // convert their values; their bits are copied out and compared as raw 32-bit words instead.
  std::memcpy(&bits, &side.LowLoadResistance, 4);
  EXPECT_EQ(bits, GetU32(bytes.data() + 32));
  std::memcpy(&bits, &side.HighLoadResistance, 4);
  EXPECT_EQ(bits, GetU32(bytes.data() + 40));
}

// Fills a whole result with i × 13 + 5, whose bytes repeat only every 256 offsets. It then reads
// fields from each region: the header at 0 to 11, the test file at 12 to 327, the sides at 328 and
// 536, and the curves at 744 and 1746.
TEST(TestResultLayout, BlocksSitAtTheirOffsets) {
  std::vector<uint8_t> bytes(kTestResultSize);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
  const TestResult r = DecodeTestResult(std::span<const uint8_t, kTestResultSize>(bytes));
  EXPECT_EQ(r.ResultSize, GetU16(&bytes[0]));
  EXPECT_EQ(r.Word2, GetI16(&bytes[2]));
  EXPECT_EQ(r.HasResult, bytes[4]);
  EXPECT_EQ(r.Passed, bytes[5]);
  EXPECT_EQ(r.InstrumentFault, bytes[6]);
  EXPECT_EQ(r.Byte7, bytes[7]);
  EXPECT_EQ(r.TestFileIndex, GetI16(&bytes[8]));
  EXPECT_EQ(r.Bytes10[1], bytes[11]);
  EXPECT_EQ(r.File.Name[0], bytes[12]);
  // ProductType is a signed byte, so it is cast to unsigned before it is compared with the raw
  // byte at 12 + 51.
  EXPECT_EQ(static_cast<uint8_t>(r.File.ProductType), bytes[12 + 51]);
  // Reserved313[2] is the last byte of the 316-byte test file, at 12 + 315 = 327, just before the
  // D side.
  EXPECT_EQ(r.File.Reserved313[2], bytes[327]);
  EXPECT_EQ(r.DSide.Present, bytes[kDSide]);
  EXPECT_EQ(r.DSide.SideVoltage, GetI16(&bytes[kDSide + 206]));
  EXPECT_EQ(r.USide.Present, bytes[kUSide]);
  EXPECT_EQ(r.USide.SideVoltage, GetI16(&bytes[kUSide + 206]));
  EXPECT_EQ(r.CurveCurrent[0], GetI16(&bytes[744]));
  // CurveCurrent[500] at 744 + 2 × 500 = 1744, with CurveVoltage[0] directly after it, means the
  // current curve holds 501 samples; the voltage curve ends at 2746 + 2 = 2748.
  EXPECT_EQ(r.CurveCurrent[500], GetI16(&bytes[1744]));
  EXPECT_EQ(r.CurveVoltage[0], GetI16(&bytes[1746]));
  EXPECT_EQ(r.CurveVoltage[500], GetI16(&bytes[2746]));
}

// A record written back must be the one read, whatever it holds: NaN payloads, reserved bytes.
TEST(TestResultLayout, AnyBytesRoundTrip) {
  // The fixed seed gives every run the same 50 records, so a failure repeats.
  std::mt19937 random(742);
  std::uniform_int_distribution<int> byte(0, 255);
  const uint32_t nans[] = {0x7FA00001u, 0xFFC12345u, 0x7F800000u, 0x00000001u};
  for (int round = 0; round < 50; ++round) {
    std::array<uint8_t, kTestResultSize> bytes;
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(random));
    // Signalling and quiet NaNs with payloads, infinity and a denormal in the float fields.
    for (size_t side : {kDSide, kUSide}) {
      // Each round gives the two float fields different entries of nans, and over four rounds each
      // entry reaches both fields.
      PutU32(&bytes[side + 32], nans[round % 4]);
      PutU32(&bytes[side + 40], nans[(round + 1) % 4]);
    }
    const TestResult decoded = DecodeTestResult(bytes);
    // Re-encoding must give back every byte, so handling the floats as numbers rather than as
    // bits, or losing a reserved byte, fails here.
    EXPECT_EQ(EncodeTestResult(decoded), bytes) << "round " << round;

    // The U side is also checked on its own, through the fixed 208-byte view that DecodeSideResult
    // takes.
    const auto side_bytes = std::span<const uint8_t, kTestResultSize>(bytes).subspan<kUSide, 208>();
    std::array<uint8_t, kSideResultSize> again{};
    EncodeSideResult(DecodeSideResult(side_bytes), again);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), side_bytes.begin()));
  }
}

// A payload passes only when its first two bytes hold the record's size and it has at least that
// many bytes. A wrong tag, one byte too few or an empty payload is refused.
TEST(TestResultAcceptance, OnlyFullPayloadsTaggedWithTheirSize) {
  std::vector<uint8_t> payload(kTestResultSize);
  // 0xBC, 0x0A read low byte first is 2748, the end of the last voltage sample.
  payload[0] = 0xBC;
  payload[1] = 0x0A;
  EXPECT_TRUE(IsAcceptableResultPayload(payload));
  payload.push_back(0);  // frames may carry padding after the record
  EXPECT_TRUE(IsAcceptableResultPayload(payload));
  payload[0] = 0xBD;
  EXPECT_FALSE(IsAcceptableResultPayload(payload));
  payload[0] = 0xBC;
  payload.resize(kTestResultSize - 1);
  EXPECT_FALSE(IsAcceptableResultPayload(payload));
  EXPECT_FALSE(IsAcceptableResultPayload({}));
}

// Codes 0, 1 and 2 each get their own class, and every other code listed is a failure. Unnamed
// codes such as 17, 255 and -1 share the text that 12 and 13 also give.
TEST(ItemStatusTexts, NamesAndDisplayClasses) {
  const struct {
    int code;
    const char* name;
    StatusClass cls;
  } cases[] = {
      {0, "OK", StatusClass::kNormal},         {1, "免测", StatusClass::kExempt},
      {2, "未测", StatusClass::kNotTested},    {3, "开路或未插好", StatusClass::kFailure},
      {11, "无认证", StatusClass::kFailure},   {12, "未知错误", StatusClass::kFailure},
      {13, "未知错误", StatusClass::kFailure}, {14, "程序错误", StatusClass::kFailure},
      {15, "时序错误", StatusClass::kFailure}, {16, "GND开路", StatusClass::kFailure},
      {17, "未知错误", StatusClass::kFailure}, {255, "未知错误", StatusClass::kFailure},
      {-1, "未知错误", StatusClass::kFailure},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(ItemStatusName(c.code), c.name) << c.code;
    EXPECT_EQ(ClassOfStatus(c.code), c.cls) << c.code;
  }
}

// The expected texts follow one rule. Each is a maker prefix, then the model's text, which is
// empty for some codes. Makers 2 and 3 then add a hyphen and the variant as two upper-case hex
// digits, even when it is 0. Maker 1 shows no variant, and any other maker gets one fallback text.
TEST(ChipModel, MakerModelAndVariant) {
  const struct {
    int maker, model, variant;
    const char* text;
  } cases[] = {
      {1, 3, 0, "原装C48"},        {1, 9, 0x7F, "原装N58"}, {2, 4, 0x3A, "山寨C68-3A"},
      {2, 12, 0, "山寨-00"},       {3, 0, 5, "台湾-05"},    {3, 1, 0xFF, "台湾OTH-FF"},
      {2, 5, 0xab, "山寨C68A-AB"}, {0, 3, 1, "未识别"},     {4, 3, 1, "未识别"},
      {255, 1, 0, "未识别"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChipModelName(c.maker, c.model, c.variant), c.text)
        << c.maker << "/" << c.model << "/" << c.variant;
  }
}

// Checks what the rebuild fills in by itself: the size tag, HasResult 1, no instrument fault,
// index 0 and zeroed curves.
TEST(RebuiltResult, FromAStoredRecord) {
  TestFile file;
  file.ProductType = 3;
  SideResult d;
  d.Present = 1;
  // A nonzero Unused byte means DSide must come back with a reserved byte set, not only with its
  // named fields.
  d.Unused[4] = 9;
  SideResult u;
  u.OpenVoltage = 5010;
  // The first argument becomes Passed and the second becomes Word2.
  const TestResult r = RebuildTestResult(0, -7, file, d, u);
  EXPECT_EQ(EncodeTestResult(r)[0], 0xBC);
  EXPECT_EQ(EncodeTestResult(r)[1], 0x0A);
  EXPECT_EQ(r.HasResult, 1);
  EXPECT_EQ(r.Passed, 0);
  EXPECT_EQ(r.InstrumentFault, 0);
  EXPECT_EQ(r.Word2, -7);
  EXPECT_EQ(r.TestFileIndex, 0);
  EXPECT_EQ(r.File, file);
  EXPECT_EQ(r.DSide, d);
  EXPECT_EQ(r.USide, u);
  EXPECT_EQ(r.CurveCurrent, decltype(r.CurveCurrent){});
  EXPECT_EQ(r.CurveVoltage, decltype(r.CurveVoltage){});
  // Passed is copied as given, so 5 stays 5.
  EXPECT_EQ(RebuildTestResult(5, 0, file, d, u).Passed, 5);
}

}  // namespace
}  // namespace kq
