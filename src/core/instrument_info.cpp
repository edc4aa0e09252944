/*
 * The two functions are inverses on each of the nine words. Encoding XORs with the tick and then
 * adds the key; decoding subtracts the key and then XORs. Both use unsigned wrap-around mod 2^32.
 */
#include "core/instrument_info.h"

#include "core/bytes.h"

namespace kq {

InstrumentInfo DecodeInstrumentInfo(std::span<const uint8_t, kInstrumentInfoSize> payload,
                                    uint32_t tick) {
  InstrumentInfo info;
  for (size_t i = 0; i < info.words.size(); ++i) {
    // The key must be subtracted before the XOR, the reverse of the encoding order.
    info.words[i] = (GetU32(payload.data() + 4 * i) - kInstrumentInfoKey) ^ tick;
  }
  return info;
}

std::array<uint8_t, kInstrumentInfoSize> EncodeInstrumentInfo(const InstrumentInfo& info,
                                                              uint32_t tick) {
  std::array<uint8_t, kInstrumentInfoSize> out{};
  for (size_t i = 0; i < info.words.size(); ++i) {
    PutU32(out.data() + 4 * i, (info.words[i] ^ tick) + kInstrumentInfoKey);
  }
  return out;
}

}  // namespace kq
