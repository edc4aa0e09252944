#include "sim/sim_firmware.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/bytes.h"
#include "core/firmware.h"

namespace kq {
namespace {

// xorshift32: the same bytes on every platform and compiler (the distributions of <random> are
// not specified to be).
class SimRandom {
 public:
  explicit SimRandom(uint32_t seed) : state_(seed != 0 ? seed : 1) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  uint32_t state_;
};

uint32_t Seed(int version, uint32_t salt) {
  return static_cast<uint32_t>(version) * 0x9E3779B9u ^ salt;
}

void AppendRecord(std::string& text, uint8_t type, uint16_t address, const uint8_t* data,
                  size_t count) {
  char digits[3];
  auto put = [&](uint8_t b) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    text += digits;
  };
  uint8_t sum = static_cast<uint8_t>(count + (address >> 8) + (address & 0xFF) + type);
  text += ':';
  put(static_cast<uint8_t>(count));
  put(static_cast<uint8_t>(address >> 8));
  put(static_cast<uint8_t>(address));
  put(type);
  for (size_t i = 0; i < count; ++i) {
    put(data[i]);
    sum = static_cast<uint8_t>(sum + data[i]);
  }
  put(static_cast<uint8_t>(-sum));
  text += "\r\n";
}

struct Range {
  uint32_t begin;
  uint32_t end;
};

// Records of at most `per_record` bytes over `ranges` of `image` (offsets from `base`), a type 4
// record whenever the upper 16 bits of the address change (records never cross 64 KiB).
void AppendRanges(std::string& text, const std::vector<uint8_t>& image, uint32_t base,
                  const std::vector<Range>& ranges, uint32_t per_record, bool extended) {
  uint32_t upper = ~0u;
  for (const Range& r : ranges) {
    for (uint32_t at = r.begin; at < r.end;) {
      const uint32_t address = base + at;
      if (extended && address >> 16 != upper) {
        upper = address >> 16;
        const uint8_t data[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
        AppendRecord(text, 4, 0, data, 2);
      }
      // Up to the next multiple of per_record, so records stay aligned after a gap.
      const uint32_t n = std::min(per_record - address % per_record, r.end - at);
      AppendRecord(text, 0, static_cast<uint16_t>(address), image.data() + at, n);
      at += n;
    }
  }
}

}  // namespace

std::string SimMainFirmwareHex(int version) {
  constexpr uint32_t kVectorTableSize = 0x200;
  constexpr uint32_t kStackTop = 0x20010000;
  std::vector<uint8_t> image(kSimMainFirmwareSize, 0);
  SimRandom random(Seed(version, 0x4B513734u));

  // Vector table: the stack top, then handlers inside the code (odd: Thumb).
  PutU32(image.data() + kFirstSentOffset, kStackTop);
  for (uint32_t at = kFirstSentOffset + 4; at < kFirstSentOffset + kVectorTableSize; at += 4) {
    const uint32_t code = kAuxCopyOffset + kAuxImageSize;
    const uint32_t handler =
        kMainImageBase + code + (random.Next() % (kSimMainFirmwareSize - code));
    PutU32(image.data() + at, handler | 1);
  }
  for (uint32_t at = kFirstSentOffset + kVectorTableSize; at < kSimMainFirmwareSize; ++at) {
    image[at] = static_cast<uint8_t>(random.Next() >> 24);
  }

  std::string text;
  text.reserve(kSimMainFirmwareSize * 5 / 2);
  AppendRanges(text, image, kMainImageBase,
               {{kFirstSentOffset, kSizeWordOffset},
                {kChecksumWordOffset + 4, kAuxCopyOffset},
                {kAuxCopyOffset + kAuxImageSize, kSimMainFirmwareSize}},
               32, true);
  // The start address (the reset handler), most significant byte first as HEX has it.
  const uint32_t reset = GetU32(image.data() + kFirstSentOffset + 4);
  const uint8_t start[4] = {static_cast<uint8_t>(reset >> 24), static_cast<uint8_t>(reset >> 16),
                            static_cast<uint8_t>(reset >> 8), static_cast<uint8_t>(reset)};
  AppendRecord(text, 5, 0, start, 4);
  text += ":00000001FF\r\n";
  return text;
}

std::string SimAuxFirmwareHex(int version) {
  std::vector<uint8_t> image(kAuxImageSize);
  SimRandom random(Seed(version, 0x4D434D55u));
  for (auto& b : image) b = static_cast<uint8_t>(random.Next() >> 24);
  std::string text;
  AppendRanges(text, image, 0, {{0, kAuxImageSize}}, 16, false);
  text += ":00000001FF\r\n";
  return text;
}

}  // namespace kq
