#include "core/firmware.h"

#include <algorithm>
#include <utility>

#include "core/bytes.h"
#include "core/lzhuf.h"

namespace kq {
namespace {

// ---- Intel HEX ------------------------------------------------------------------------------

constexpr size_t kHexMaxLineBytes = 256;
constexpr size_t kHexFixedBytes = 5;  // count, address (2), type, checksum
constexpr uint8_t kHexData = 0;
constexpr uint8_t kHexExtendedLinearAddress = 4;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower case too: a delivery written by anything else is not ours
}

// ---- The store ------------------------------------------------------------------------------

constexpr size_t kStoreTrailerSize = 8;  // count and 4 unused bytes
constexpr size_t kStoreOffsetField = 52;
constexpr size_t kStoreLengthField = 56;
static_assert(kStoreLengthField + 4 == kStoreEntrySize);

// The directory's first byte, once the count has been checked against the file.
struct Directory {
  size_t start = 0;
  uint32_t count = 0;
};

std::optional<Directory> FindDirectory(std::span<const uint8_t> file) {
  if (file.size() < kStoreTrailerSize) return std::nullopt;
  const uint32_t count = GetU32(file.data() + file.size() - kStoreTrailerSize);
  // 64 bits: N × 60 overflows 32.
  const uint64_t directory_size = uint64_t{count} * kStoreEntrySize;
  const uint64_t room = file.size() - kStoreTrailerSize;
  if (directory_size > room) return std::nullopt;
  return Directory{static_cast<size_t>(room - directory_size), count};
}

// A 32-bit field of the directory, unscrambled: the key runs on from the directory's first byte
// across entry boundaries (60 is no multiple of 7).
uint32_t DirectoryField(std::span<const uint8_t> file, const Directory& dir, uint32_t index,
                        size_t field) {
  const size_t at = size_t{index} * kStoreEntrySize + field;
  uint8_t bytes[4];
  for (size_t i = 0; i < 4; ++i) {
    bytes[i] = file[dir.start + at + i] ^ kStoreKey[(at + i) % kStoreKey.size()];
  }
  return GetU32(bytes);
}

// ---- The combined image ---------------------------------------------------------------------

// The header words must lie inside the image: a size word at 0x4200 that the instrument reads as
// size − 0x4000 of an image that ends before it would describe nothing that was sent.
constexpr uint32_t kSmallestMainImage = kChecksumWordOffset + 4;

constexpr std::array<uint8_t, kAuxImageSize> MakeAuxFill() {
  // A linear congruential sequence (Numerical Recipes' constants), top byte of each step: fixed
  // for every build, and no run of equal bytes that could pass for erased flash.
  std::array<uint8_t, kAuxImageSize> fill{};
  uint32_t x = 0x4B513734u;  // "KQ74"
  for (auto& b : fill) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return fill;
}

constexpr std::array<uint8_t, kAuxImageSize> kAuxFill = MakeAuxFill();

// The little-endian word at `offset`, bytes beyond the end of `image` read as 0.
uint32_t WordAt(std::span<const uint8_t> image, size_t offset) {
  if (offset + 4 <= image.size()) return GetU32(image.data() + offset);
  uint8_t bytes[4] = {};
  for (size_t i = 0; i < 4 && offset + i < image.size(); ++i) bytes[i] = image[offset + i];
  return GetU32(bytes);
}

}  // namespace

// ---- Intel HEX ------------------------------------------------------------------------------

HexLoadResult LoadHexImageChecked(std::string_view text, std::span<uint8_t> image, uint32_t base) {
  uint32_t extended = 0;
  uint32_t highest = 0;
  bool stored = false;
  std::array<uint8_t, kHexMaxLineBytes> bytes;
  size_t line_number = 0;

  auto fail = [&line_number](HexError error) { return HexLoadResult{0, error, line_number}; };

  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (line.empty() || line[0] != ':') return fail(HexError::kNoColon);
    const std::string_view digits = line.substr(1);
    for (char c : digits) {
      if (HexDigit(c) < 0) return fail(HexError::kBadDigit);
    }
    if (digits.size() % 2 != 0) return fail(HexError::kOddDigits);
    const size_t length = digits.size() / 2;
    if (length > kHexMaxLineBytes) return fail(HexError::kLineTooLong);
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
      bytes[i] = static_cast<uint8_t>(HexDigit(digits[2 * i]) * 16 + HexDigit(digits[2 * i + 1]));
      sum = static_cast<uint8_t>(sum + bytes[i]);
    }
    if (length < kHexFixedBytes || length != bytes[0] + kHexFixedBytes) {
      return fail(HexError::kBadLength);
    }
    if (sum != 0) return fail(HexError::kBadChecksum);

    const uint8_t count = bytes[0];
    const uint32_t address = (uint32_t{bytes[1]} << 8) | bytes[2];
    const uint8_t type = bytes[3];
    const uint8_t* data = bytes.data() + 4;
    if (count == 0) {
      // The end, whatever the type says.
      if (!stored) return fail(HexError::kNothingStored);
      return {highest + 1, HexError::kNone, line_number};
    }
    if (type == kHexExtendedLinearAddress && count == 2 && address == 0) {
      extended = (uint32_t{data[0]} << 8) | data[1];
    } else if (type == kHexData) {
      // Unsigned on purpose: data below the base wraps to a huge offset and is skipped.
      uint32_t offset = (extended << 16) + address - base;
      for (size_t i = 0; i < count; ++i, ++offset) {
        if (offset >= image.size()) continue;
        image[offset] = data[i];
        if (!stored || offset > highest) highest = offset;
        stored = true;
      }
    }
  }
  return fail(HexError::kNoEndRecord);
}

uint32_t LoadHexImage(std::string_view text, std::span<uint8_t> image, uint32_t base) {
  return LoadHexImageChecked(text, image, base).size;
}

// ---- The firmware store ---------------------------------------------------------------------

std::optional<uint32_t> StoreEntryCount(std::span<const uint8_t> file) {
  const auto dir = FindDirectory(file);
  if (!dir) return std::nullopt;
  return dir->count;
}

std::optional<StoreEntryPlace> LocateStoreEntry(std::span<const uint8_t> file, uint32_t index) {
  const auto dir = FindDirectory(file);
  if (!dir || index >= dir->count) return std::nullopt;
  StoreEntryPlace place;
  place.offset = DirectoryField(file, *dir, index, kStoreOffsetField);
  place.length = DirectoryField(file, *dir, index, kStoreLengthField);
  place.in_file = uint64_t{place.offset} + place.length <= file.size();
  return place;
}

std::optional<std::vector<uint8_t>> ReadStoreEntry(std::span<const uint8_t> file, uint32_t index) {
  const auto place = LocateStoreEntry(file, index);
  if (!place || !place->in_file) return std::nullopt;
  const auto data = file.subspan(place->offset, place->length);
  return std::vector<uint8_t>(data.begin(), data.end());
}

std::vector<uint8_t> BuildStore(std::span<const std::vector<uint8_t>> entries) {
  size_t data_size = 0;
  for (const auto& e : entries) data_size += e.size();
  std::vector<uint8_t> store;
  store.reserve(data_size + entries.size() * kStoreEntrySize + kStoreTrailerSize);
  std::vector<std::pair<uint32_t, uint32_t>> places;
  for (const auto& e : entries) {
    places.emplace_back(static_cast<uint32_t>(store.size()), static_cast<uint32_t>(e.size()));
    store.insert(store.end(), e.begin(), e.end());
  }
  // Bytes 0-51 of an entry are never read; ours are zeros (under the scramble).
  std::vector<uint8_t> directory(entries.size() * kStoreEntrySize, 0);
  for (size_t i = 0; i < places.size(); ++i) {
    PutU32(directory.data() + i * kStoreEntrySize + kStoreOffsetField, places[i].first);
    PutU32(directory.data() + i * kStoreEntrySize + kStoreLengthField, places[i].second);
  }
  for (size_t i = 0; i < directory.size(); ++i) directory[i] ^= kStoreKey[i % kStoreKey.size()];
  store.insert(store.end(), directory.begin(), directory.end());
  uint8_t trailer[kStoreTrailerSize] = {};
  PutU32(trailer, static_cast<uint32_t>(entries.size()));
  store.insert(store.end(), std::begin(trailer), std::end(trailer));
  return store;
}

bool StoreIsSimulatedOnly(std::span<const uint8_t> file) {
  const std::optional<std::string> mark = ReadStoreText(file, 0);
  return mark && *mark == kSimulatedOnlyMark;
}

std::optional<std::string> ReadStoreText(std::span<const uint8_t> file, uint32_t index) {
  const auto entry = ReadStoreEntry(file, index);
  if (!entry || entry->size() < kLzhufPrefixSize) return std::nullopt;
  // Checked here, before LzhufDecodeToVector reserves the declared size.
  if (GetU32(entry->data() + kLzhufHeaderSize) > kStoreTextMaxSize) return std::nullopt;
  std::vector<uint8_t> text;
  if (!LzhufDecodeToVector(*entry, text).ok()) return std::nullopt;
  return std::string(text.begin(), text.end());
}

// ---- The combined image ---------------------------------------------------------------------

const std::array<uint8_t, kAuxImageSize>& AuxFill() { return kAuxFill; }

void CombineAuxImage(std::span<uint8_t, kAuxImageSize> aux, const InstrumentInfo& info) {
  // InstrumentId: words 2-4 of the identity block, as six 16-bit little-endian words.
  std::array<uint16_t, 6> id;
  for (size_t i = 0; i < 3; ++i) {
    id[2 * i] = static_cast<uint16_t>(info.words[2 + i]);
    id[2 * i + 1] = static_cast<uint16_t>(info.words[2 + i] >> 16);
  }
  for (size_t i = 0; i < kAuxImageSize / 2; ++i) {
    PutU16(aux.data() + 2 * i, GetU16(aux.data() + 2 * i) ^ id[i % id.size()]);
  }
}

FirmwareImage BuildFirmwareImage(std::string_view aux_hex, std::string_view main_hex,
                                 const InstrumentInfo& info) {
  FirmwareImage result;
  std::array<uint8_t, kAuxImageSize> aux = kAuxFill;
  if (LoadHexImage(aux_hex, aux, 0) == 0) {
    result.error = FirmwareImageError::kAux;
    return result;
  }
  CombineAuxImage(aux, info);

  std::vector<uint8_t> image(kMainImageCapacity, 0);
  const uint32_t size = LoadHexImage(main_hex, image, kMainImageBase);
  if (size < kSmallestMainImage) {
    result.error = FirmwareImageError::kMain;
    return result;
  }
  // In this order: the auxiliary copy overwrites main-image data, and the checksum covers both
  // header words as written (the checksum word as 0) and the copy where it lies below the size.
  PutU32(image.data() + kSizeWordOffset, size - kFirstSentOffset);
  PutU32(image.data() + kChecksumWordOffset, 0);
  std::copy(aux.begin(), aux.end(), image.begin() + kAuxCopyOffset);
  const uint32_t checksum = FirmwareChecksumOf(image, size);
  PutU32(image.data() + kChecksumWordOffset, checksum);

  result.image = std::move(image);
  result.size = size;
  result.checksum = checksum;
  return result;
}

uint32_t FirmwareChecksumOf(std::span<const uint8_t> image, uint32_t size) {
  uint32_t sum = 0;
  for (size_t offset = kFirstSentOffset; offset < size; offset += 4) {
    if (offset != kChecksumWordOffset) sum += WordAt(image, offset);
  }
  return sum;
}

// ---- Blocks (command 1) -------------------------------------------------------------------

uint32_t FirmwareBlockProgress(uint32_t offset, uint32_t size) {
  if (size == kFirstSentOffset) return 0;  // no blocks at all; never divide by zero
  // 32-bit on purpose, wrap included: the instrument computes the same.
  return (offset * 100u - kFirstSentOffset * 100u) / (size - kFirstSentOffset);
}

std::array<uint8_t, kFirmwareBlockPayloadSize> FirmwareBlockPayload(std::span<const uint8_t> image,
                                                                    uint32_t offset, uint32_t size,
                                                                    uint32_t key, uint32_t serial) {
  std::array<uint8_t, kFirmwareBlockPayloadSize> payload{};
  PutU32(payload.data(), kMainImageBase + offset);
  PutU32(payload.data() + 4, FirmwareBlockProgress(offset, size));
  PutU32(payload.data() + 8, key);
  for (size_t i = 0; i < kFirmwareBlockSize / 4; ++i) {
    const uint32_t w = WordAt(image, size_t{offset} + 4 * i);
    PutU32(payload.data() + 12 + 4 * i, (w ^ key) + serial);
  }
  return payload;
}

std::optional<FirmwareBlock> DecodeFirmwareBlock(std::span<const uint8_t> payload,
                                                 uint32_t serial) {
  if (payload.size() != kFirmwareBlockPayloadSize) return std::nullopt;
  FirmwareBlock block;
  block.address = GetU32(payload.data());
  block.progress = GetU32(payload.data() + 4);
  block.key = GetU32(payload.data() + 8);
  for (size_t i = 0; i < kFirmwareBlockSize / 4; ++i) {
    PutU32(block.data.data() + 4 * i, (GetU32(payload.data() + 12 + 4 * i) - serial) ^ block.key);
  }
  return block;
}

}  // namespace kq
