// The bench and service commands: manual output, load calibration, the ID-bus requests, IO
// actions and the self-test. Payloads as the instrument takes them, all little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kq {

// A 32-bit value as a 4-byte payload (line index, calibration point, self-test mode).
std::array<uint8_t, 4> U32Payload(uint32_t value);

// Command 10: output voltage (mV), current limit (mA), 4 reserved zero bytes, load current (mA).
std::array<uint8_t, 16> ManualOutputPayload(int32_t output_mv, int32_t limit_ma, int32_t load_ma);

// An operator's text in units × 1000 (volts to mV, amperes to mA), truncated toward zero on the
// typed digits. None when the text is not a number or does not fit the instrument's 32 bits.
std::optional<int32_t> ThousandthsOf(std::string_view text);

// Command 11: the IO action's code in byte 0, the other three bytes 0.
std::array<uint8_t, 4> IoActionPayload(uint8_t action);

// The load calibration: the payload of command 17 and of frame 18 (seven int32, 28 bytes).
struct Calibration {
  int32_t actual_02_ma = 0;    // true current at the 0.2 A point
  int32_t read_02_ma = 0;      // what the instrument read there
  int32_t actual_20_ma = 0;    // true current at the 2 A point
  int32_t read_20_ma = 0;      // what the instrument read there
  int32_t resistance_mohm = 0; // the instrument's own resistance
  int32_t d_voltage_mv = 0;    // lower side
  int32_t u_voltage_mv = 0;    // upper side
  bool operator==(const Calibration&) const = default;
};
inline constexpr size_t kCalibrationSize = 28;
std::array<uint8_t, kCalibrationSize> EncodeCalibration(const Calibration& c);
// None when the payload is shorter than 28 bytes.
std::optional<Calibration> DecodeCalibration(std::span<const uint8_t> payload);

// The checks before a calibration is stored, in their order; the first that fails is returned.
enum class CalibrationFault { kActual02, kActual20, kRead02, kRead20 };
std::optional<CalibrationFault> CheckCalibration(const Calibration& c);
// The operator's message for a fault (UTF-8).
std::string_view CalibrationFaultText(CalibrationFault fault);

// The reflected CRC-8 of the one-wire ID bus: polynomial 0x31 (0x8C reflected), start 0xFF, no
// final XOR.
uint8_t Crc8(std::span<const uint8_t> bytes);

// The ID-bus requests (payloads of command 4).
std::vector<uint8_t> IdBusPowerOn();                         // 70 80 00 crc
std::vector<uint8_t> IdBusPowerOff();                        // 70 00 00 3D
std::vector<uint8_t> IdBus74(uint8_t r1, uint8_t r2);        // 74 r1 r2 crc
std::vector<uint8_t> IdBusFixed(uint8_t first, uint8_t second);  // 72 71, 76 10, 78 0F, 7A B3

}  // namespace kq
