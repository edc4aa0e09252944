// Intel HEX texts as the firmware delivery holds them, loaded into the auxiliary and the main
// image, and the combined image built from them.
//
// Properties: the load gives what a slow reader of the same rules gives (every line split,
// checked and applied in turn over a copy of the image), error and line included; a text written
// from bytes loads to those bytes; a combined image carries its size and checksum words.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/firmware.h"
#include "fuzz_support.h"

namespace {

using kq::HexError;

struct Loaded {
  uint32_t size = 0;
  HexError error = HexError::kNone;
  size_t line = 0;
  std::vector<uint8_t> image;
};

// The rules read one at a time.
Loaded SlowLoad(std::string_view text, std::vector<uint8_t> image, uint32_t base) {
  std::vector<std::string> lines;
  std::string current;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) lines.push_back(current);

  uint64_t upper = 0;
  int64_t highest = -1;
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string line = lines[n];
    const auto fail = [&](HexError e) { return Loaded{0, e, n + 1, image}; };
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] != ':') return fail(HexError::kNoColon);
    std::vector<unsigned> decoded;
    for (size_t i = 1; i < line.size(); ++i) {
      if (std::string_view("0123456789ABCDEF").find(line[i]) == std::string_view::npos) {
        return fail(HexError::kBadDigit);
      }
    }
    if ((line.size() - 1) % 2 == 1) return fail(HexError::kOddDigits);
    for (size_t i = 1; i + 1 < line.size(); i += 2) {
      decoded.push_back(std::stoul(line.substr(i, 2), nullptr, 16));
    }
    if (decoded.size() > 256) return fail(HexError::kLineTooLong);
    if (decoded.size() < 5 || decoded.size() != decoded[0] + 5u) return fail(HexError::kBadLength);
    unsigned sum = 0;
    for (unsigned b : decoded) sum += b;
    if (sum % 256 != 0) return fail(HexError::kBadChecksum);
    const unsigned count = decoded[0];
    const unsigned address = decoded[1] * 256 + decoded[2];
    const unsigned type = decoded[3];
    if (count == 0) {
      if (highest < 0) return fail(HexError::kNothingStored);
      return Loaded{static_cast<uint32_t>(highest + 1), HexError::kNone, n + 1, image};
    }
    if (type == 4 && count == 2 && address == 0) {
      upper = (decoded[4] * 256 + decoded[5]) * uint64_t{65536};
    } else if (type == 0) {
      for (unsigned i = 0; i < count; ++i) {
        // Addresses wrap at 32 bits, and so does their distance from the base.
        const uint64_t offset = (upper + address + i - base) % (uint64_t{1} << 32);
        if (offset < image.size()) {
          image[offset] = static_cast<uint8_t>(decoded[4 + i]);
          highest = std::max<int64_t>(highest, static_cast<int64_t>(offset));
        }
      }
    }
  }
  return Loaded{0, HexError::kNoEndRecord, lines.size(), image};
}

std::string Record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()),
                                static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                                type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  bytes.push_back(static_cast<uint8_t>(0x100 - sum));
  std::string line = ":";
  for (uint8_t b : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", b);
    line += digits;
  }
  return line + "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const size_t capacity = in.ConsumeIntegralInRange<size_t>(0, 4096);
  const uint32_t base = in.ConsumeBool() ? kq::kMainImageBase : in.ConsumeIntegral<uint32_t>();

  if (in.ConsumeBool()) {
    // Any text against the slow reader.
    const std::string text = in.ConsumeRemainingBytesAsString();
    std::vector<uint8_t> image(capacity, 0xFF);
    const kq::HexLoadResult got = kq::LoadHexImageChecked(text, image, base);
    const Loaded expected = SlowLoad(text, std::vector<uint8_t>(capacity, 0xFF), base);
    FUZZ_CHECK(got.error == expected.error && got.line == expected.line);
    FUZZ_CHECK(got.size == expected.size);
    if (got.ok()) FUZZ_CHECK(image == expected.image);
    FUZZ_CHECK(kq::LoadHexImage(text, image, base) == got.size);

    // The same text as either half of a delivery.
    const kq::FirmwareImage built = kq::BuildFirmwareImage(text, text, kq::InstrumentInfo{});
    if (built.error == kq::FirmwareImageError::kNone) {
      FUZZ_CHECK(built.image.size() == kq::kMainImageCapacity && built.size <= built.image.size());
      FUZZ_CHECK(kq::GetU32(&built.image[kq::kSizeWordOffset]) == built.size - kq::kFirstSentOffset);
      FUZZ_CHECK(kq::GetU32(&built.image[kq::kChecksumWordOffset]) == built.checksum);
      FUZZ_CHECK(kq::FirmwareChecksumOf(built.image, built.size) == built.checksum);
    }
    return 0;
  }

  // Bytes written as a HEX text at an address of the image, in records of any length a line can
  // hold (256 bytes with the 5 of the record itself),
  // with an extended address record wherever the upper 16 bits change.
  const uint32_t start = in.ConsumeIntegralInRange<uint32_t>(0, 8192);
  const uint8_t record_size = in.ConsumeIntegralInRange<uint8_t>(1, 251);
  const std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();
  if (bytes.empty()) return 0;
  std::string text;
  uint32_t upper = 0xFFFFFFFF;
  for (size_t i = 0; i < bytes.size();) {
    const uint32_t address = base + start + static_cast<uint32_t>(i);
    if (address >> 16 != upper) {
      upper = address >> 16;
      text += Record(4, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
    }
    // A record never crosses a 64 KiB boundary: its address is 16 bits.
    const size_t room = 0x10000 - (address & 0xFFFF);
    const size_t n = std::min({size_t{record_size}, bytes.size() - i, room});
    text += Record(0, static_cast<uint16_t>(address),
                   std::vector<uint8_t>(bytes.begin() + i, bytes.begin() + i + n));
    i += n;
  }
  text += Record(1, 0, {});
  std::vector<uint8_t> image(capacity, 0xFF);
  const uint32_t loaded = kq::LoadHexImage(text, image, base);
  const size_t inside = start >= capacity ? 0 : std::min(bytes.size(), capacity - start);
  FUZZ_CHECK(loaded == (inside == 0 ? 0 : start + inside));
  for (size_t i = 0; i < inside; ++i) FUZZ_CHECK(image[start + i] == bytes[i]);
  return 0;
}
