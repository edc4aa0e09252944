/*
 * Tests the bench payload builders, reading operator texts as thousandths, the calibration record
 * and its checks, and the ID-bus requests with their CRC. Each test compares exact byte sequences,
 * so a change in field order or width shows up as a mismatch.
 */
#include "core/bench.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace kq {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(Bench, ManualOutputPayloadFromTheOperatorsTexts) {
  struct Case {
    const char* volts;
    const char* limit;
    const char* load;
    Bytes payload;
  };
  // 5.00 V is 5000 = 0x1388, 4.00 is 4000 = 0x0FA0 and 0.5 is 500 = 0x01F4 at byte 12; in the
  // second case -2 is -2000 = 0xFFFFF830 and 0.0015 gives 1.
  const Case cases[] = {
      // The defaults.
      {"5.00", "4.00", "0.5",
       {0x88, 0x13, 0, 0, 0xA0, 0x0F, 0, 0, 0, 0, 0, 0, 0xF4, 0x01, 0, 0}},
      // Truncated toward zero, not rounded; a negative value sent as it is.
      {"9", "-2", "0.0015",
       {0x28, 0x23, 0, 0, 0x30, 0xF8, 0xFF, 0xFF, 0, 0, 0, 0, 0x01, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volts);
    // Each text here parses, so dereferencing the optional results is valid.
    const auto p = ManualOutputPayload(*ThousandthsOf(c.volts), *ThousandthsOf(c.limit),
                                       *ThousandthsOf(c.load));
    EXPECT_EQ(Bytes(p.begin(), p.end()), c.payload);
  }
}

TEST(Bench, ThousandthsRefusesWhatIsNotANumberOrDoesNotFit) {
  // -1.9 thousandths is truncated toward zero to -1, not rounded to -2.
  EXPECT_EQ(ThousandthsOf("-0.0019"), -1);
  // The largest accepted value is INT32_MAX; 2147483.648 and -2147483.649 each lie one past the
  // int32 range and are refused below.
  EXPECT_EQ(ThousandthsOf("2147483.647"), 2147483647);
  for (const char* text : {"abc", "", "1,5", "1e3", "2147483.648", "-2147483.649"}) {
    EXPECT_FALSE(ThousandthsOf(text).has_value()) << text;
  }
}

TEST(Bench, SmallPayloads) {
  const auto io = IoActionPayload(46);
  EXPECT_EQ(Bytes(io.begin(), io.end()), (Bytes{46, 0, 0, 0}));
  const auto line = U32Payload(3);
  EXPECT_EQ(Bytes(line.begin(), line.end()), (Bytes{3, 0, 0, 0}));
}

TEST(Bench, CalibrationRoundTripsAndIsCheckedInOrder) {
  // The fifth value, -7, must appear at bytes 16 and 17; a span one byte short of the record must
  // not decode.
  const Calibration c{200, 199, 2000, 2004, -7, 4950, 4960};
  const auto bytes = EncodeCalibration(c);
  EXPECT_EQ(bytes[16], 0xF9);  // -7 little-endian
  EXPECT_EQ(bytes[17], 0xFF);
  EXPECT_EQ(DecodeCalibration(bytes), c);
  EXPECT_FALSE(DecodeCalibration(std::span(bytes).first(27)).has_value());
  EXPECT_EQ(CheckCalibration(c), std::nullopt);

  // The window's defaults ("0.2", "0.000", "2.0", "0.000") stop at the third check.
  EXPECT_EQ(CheckCalibration({200, 0, 2000, 0, 0, 0, 0}), CalibrationFault::kRead02);
  EXPECT_EQ(CalibrationFaultText(CalibrationFault::kRead02),
            "0.2A仪器读到的电流错误,正确为0.1～0.3A");
  struct Case {
    Calibration c;
    std::optional<CalibrationFault> fault;
  };
  // Checks run in the order actual 0.2 A, actual 2.0 A, read 0.2 A, read 2.0 A, so each case trips
  // only the first range it breaks; 100..300 and 1800..2400 are inclusive.
  const Case cases[] = {
      {{100, 300, 1800, 2400}, std::nullopt},  // inclusive bounds
      {{300, 100, 2400, 1800}, std::nullopt},
      {{99, 0, 0, 0}, CalibrationFault::kActual02},
      {{301, 200, 2000, 2000}, CalibrationFault::kActual02},
      {{200, 0, 1799, 0}, CalibrationFault::kActual20},
      {{200, 0, 2401, 0}, CalibrationFault::kActual20},
      {{200, 99, 2000, 2000}, CalibrationFault::kRead02},
      {{200, 200, 2000, 2401}, CalibrationFault::kRead20},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(CheckCalibration(k.c), k.fault) << k.c.actual_02_ma << " " << k.c.read_20_ma;
  }
}

TEST(Bench, IdBusRequestsCarryTheOneWireCrc) {
  EXPECT_EQ(Crc8(Bytes{0x70, 0x00, 0x00}), 0x3D);
  EXPECT_EQ(Crc8(Bytes{0x70, 0x80, 0x00}), 0x12);
  // The standard check value of CRC-8/MAXIM differs: that one starts at 0, this one at 0xFF.
  EXPECT_EQ(Crc8(Bytes{}), 0xFF);
  // Each request is its three data bytes followed by their CRC, matching the two values checked
  // above.
  EXPECT_EQ(IdBusPowerOn(), (Bytes{0x70, 0x80, 0x00, 0x12}));
  EXPECT_EQ(IdBusPowerOff(), (Bytes{0x70, 0x00, 0x00, 0x3D}));
  // This request carries no CRC byte.
  EXPECT_EQ(IdBusFixed(0x76, 0x10), (Bytes{0x76, 0x10}));
  const Bytes r = IdBus74(0x12, 0xFE);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[3], Crc8(std::span(r).first(3)));
  // A CRC over its own data and CRC: with no final XOR the reflected CRC ends in 0.
  EXPECT_EQ(Crc8(r), 0);
}

}  // namespace
}  // namespace kq
