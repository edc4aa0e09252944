/*
 * Builds the bench payloads as zero-filled arrays written field by field with the little-endian
 * helpers, and encodes and decodes the calibration in one shared field order. Operator text
 * becomes thousandths before use, calibrations are range-checked, and ID-bus requests get a
 * table-driven CRC-8 byte.
 */
#include "core/bench.h"

#include <limits>

#include "core/bytes.h"
#include "core/decimal.h"

namespace kq {

std::array<uint8_t, 4> U32Payload(uint32_t value) {
  std::array<uint8_t, 4> p{};
  PutU32(p.data(), value);
  return p;
}

std::array<uint8_t, 16> ManualOutputPayload(int32_t output_mv, int32_t limit_ma, int32_t load_ma) {
  std::array<uint8_t, 16> p{};
  PutI32(p.data(), output_mv);
  PutI32(p.data() + 4, limit_ma);
  // Bytes 8..11 stay zero from the value-initialised array; load_ma goes at offset 12.
  PutI32(p.data() + 12, load_ma);
  return p;
}

std::optional<int32_t> ThousandthsOf(std::string_view text) {
  // ParseScaled at scale 3 drops digits past the third decimal, so "1.2345" gives 1234; "3000000"
  // scales to 3000000000, above the int32 maximum, and gives none.
  const DecimalResult r = ParseScaled(text, 3);
  if (!r.ok() || r.value < std::numeric_limits<int32_t>::min() ||
      r.value > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(r.value);
}

std::array<uint8_t, 4> IoActionPayload(uint8_t action) { return {action, 0, 0, 0}; }

std::array<uint8_t, kCalibrationSize> EncodeCalibration(const Calibration& c) {
  std::array<uint8_t, kCalibrationSize> p{};
  const int32_t values[] = {c.actual_02_ma,    c.read_02_ma,   c.actual_20_ma, c.read_20_ma,
                            c.resistance_mohm, c.d_voltage_mv, c.u_voltage_mv};
  // Offset 4 * i follows the order of values[], which DecodeCalibration reads back in the same
  // order.
  for (size_t i = 0; i < 7; ++i) PutI32(p.data() + 4 * i, values[i]);
  return p;
}

std::optional<Calibration> DecodeCalibration(std::span<const uint8_t> payload) {
  if (payload.size() < kCalibrationSize) return std::nullopt;
  const uint8_t* p = payload.data();
  return Calibration{GetI32(p),      GetI32(p + 4),  GetI32(p + 8), GetI32(p + 12),
                     GetI32(p + 16), GetI32(p + 20), GetI32(p + 24)};
}

std::optional<CalibrationFault> CheckCalibration(const Calibration& c) {
  const auto within = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
  // Bounds are inclusive and checked in this order, so a calibration with actual_02_ma 99 and
  // read_20_ma 0 reports kActual02 only.
  if (!within(c.actual_02_ma, 100, 300)) return CalibrationFault::kActual02;
  if (!within(c.actual_20_ma, 1800, 2400)) return CalibrationFault::kActual20;
  if (!within(c.read_02_ma, 100, 300)) return CalibrationFault::kRead02;
  if (!within(c.read_20_ma, 1800, 2400)) return CalibrationFault::kRead20;
  return std::nullopt;
}

std::string_view CalibrationFaultText(CalibrationFault fault) {
  switch (fault) {
    case CalibrationFault::kActual02:
      return "0.2A实际电流错误,请设为0.1～0.3A";
    case CalibrationFault::kActual20:
      return "2.0A实际电流错误,请设为1.8～2.4A";
    case CalibrationFault::kRead02:
      return "0.2A仪器读到的电流错误,正确为0.1～0.3A";
    case CalibrationFault::kRead20:
      return "2.0A仪器读到的电流错误,正确为1.8～2.4A";
  }
  return {};
}

namespace {

constexpr std::array<uint8_t, 256> MakeCrc8Table() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint8_t v = static_cast<uint8_t>(i);
    // Each entry is its index run through eight reflected shift steps with 0x8C, so one lookup
    // advances the CRC by a whole byte.
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? static_cast<uint8_t>((v >> 1) ^ 0x8C) : v >> 1;
    table[i] = v;
  }
  return table;
}
constexpr std::array<uint8_t, 256> kCrc8Table = MakeCrc8Table();

std::vector<uint8_t> WithCrc(std::vector<uint8_t> bytes) {
  // The CRC covers every byte already in the vector and becomes its last byte.
  bytes.push_back(Crc8(bytes));
  return bytes;
}

}  // namespace

uint8_t Crc8(std::span<const uint8_t> bytes) {
  uint8_t value = 0xFF;
  // Empty input returns the start value unchanged.
  for (uint8_t b : bytes) value = kCrc8Table[value ^ b];
  return value;
}

std::vector<uint8_t> IdBusPowerOn() { return WithCrc({0x70, 0x80, 0x00}); }
std::vector<uint8_t> IdBusPowerOff() { return WithCrc({0x70, 0x00, 0x00}); }
std::vector<uint8_t> IdBus74(uint8_t r1, uint8_t r2) { return WithCrc({0x74, r1, r2}); }
// These two-byte requests carry no CRC, unlike the three above.
std::vector<uint8_t> IdBusFixed(uint8_t first, uint8_t second) { return {first, second}; }

}  // namespace kq
