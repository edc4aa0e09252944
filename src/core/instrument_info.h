// The instrument's identity block (nine 32-bit words) and its coding on the wire: the host sends
// its tick count t with the request, and the instrument sends every word as (w XOR t) + K.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kq {

// The constant both sides of the identity exchange share. Ours, unless the build is given the
// instrument maker's (the cache variable KQ742_INSTRUMENT_KEY): with ours a real instrument's
// identity reads as garbage, so the program compares and updates the firmware of the simulated
// instrument only.
#ifdef KQ742_INSTRUMENT_KEY
inline constexpr uint32_t kInstrumentInfoKey = KQ742_INSTRUMENT_KEY;
inline constexpr bool kInstrumentInfoKeyIsReal = true;
#else
inline constexpr uint32_t kInstrumentInfoKey = 0x37A4C15Bu;
inline constexpr bool kInstrumentInfoKeyIsReal = false;
#endif
inline constexpr size_t kInstrumentInfoSize = 36;

struct InstrumentInfo {
  std::array<uint32_t, 9> words{};

  uint32_t SerialNumber() const { return words[1]; }
  uint32_t HardwareVersion() const { return words[5]; }
  uint32_t BiosVersion() const { return words[6]; }
  uint32_t FirmwareDate() const { return words[7]; }
  uint32_t FirmwareChecksum() const { return words[8]; }
  bool operator==(const InstrumentInfo&) const = default;
};

// Host side: decodes a reply 17 payload sent for tick count `tick`.
InstrumentInfo DecodeInstrumentInfo(std::span<const uint8_t, kInstrumentInfoSize> payload,
                                    uint32_t tick);
// Instrument side: the reply 17 payload for `info` answering tick count `tick`.
std::array<uint8_t, kInstrumentInfoSize> EncodeInstrumentInfo(const InstrumentInfo& info,
                                                              uint32_t tick);

}  // namespace kq
