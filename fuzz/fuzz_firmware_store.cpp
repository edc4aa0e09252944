// The firmware store the program carries (a directory of LZHUF-packed HEX texts at the end of a
// file), the blocks of command 1 and the identity block of reply 17.
//
// Properties: over any bytes, every entry read lies inside the file where the directory says and
// only there, and an unpacked text is its declared size; a store built from entries gives each
// entry back byte for byte; a block payload decodes to the image bytes it was made of; the
// identity block decodes to the words it was encoded from.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/firmware.h"
#include "core/instrument_info.h"
#include "core/lzhuf.h"
#include "fuzz_support.h"

namespace {

// Unpacking is only tried for entries that declare at most this much: larger ones are refused
// above kStoreTextMaxSize and otherwise only slow the run down.
constexpr uint32_t kUnpackLimit = 64 << 10;

void ReadAnyStore(std::span<const uint8_t> file) {
  const auto count = kq::StoreEntryCount(file);
  if (!count) {
    FUZZ_CHECK(!kq::ReadStoreEntry(file, 0) && !kq::LocateStoreEntry(file, 0));
    return;
  }
  FUZZ_CHECK(uint64_t{*count} * kq::kStoreEntrySize + 8 <= file.size());
  for (uint32_t i = 0; i <= std::min<uint32_t>(*count, 8); ++i) {
    const auto place = kq::LocateStoreEntry(file, i);
    const auto entry = kq::ReadStoreEntry(file, i);
    if (i == *count) {
      FUZZ_CHECK(!place && !entry);
      break;
    }
    FUZZ_CHECK(place.has_value());
    FUZZ_CHECK(entry.has_value() == place->in_file);
    if (!entry) continue;
    FUZZ_CHECK(std::equal(entry->begin(), entry->end(), file.begin() + place->offset,
                          file.begin() + place->offset + place->length));
    if (entry->size() >= kq::kLzhufPrefixSize &&
        kq::GetU32(entry->data() + kq::kLzhufHeaderSize) <= kUnpackLimit) {
      const auto text = kq::ReadStoreText(file, i);
      if (text) FUZZ_CHECK(text->size() == kq::GetU32(entry->data() + kq::kLzhufHeaderSize));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadAnyStore(std::span<const uint8_t>(data, size));

  FuzzedDataProvider in(data, size);
  // A store of a few entries cut from the input; every other one packed as the tool packs texts.
  std::vector<std::vector<uint8_t>> entries(in.ConsumeIntegralInRange<size_t>(0, 6));
  std::vector<std::vector<uint8_t>> texts(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    texts[i] = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 300));
    entries[i] = i % 2 == 0 ? kq::LzhufEncode(texts[i]) : texts[i];
  }
  const std::vector<uint8_t> store = kq::BuildStore(entries);
  FUZZ_CHECK(kq::StoreEntryCount(store) == entries.size());
  for (uint32_t i = 0; i < entries.size(); ++i) {
    FUZZ_CHECK(kq::ReadStoreEntry(store, i) == entries[i]);
    if (i % 2 == 0 && !texts[i].empty()) {
      const auto text = kq::ReadStoreText(store, i);
      FUZZ_CHECK(text && *text == std::string(texts[i].begin(), texts[i].end()));
    }
  }

  // A block of an image, coded and decoded.
  std::vector<uint8_t> image = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 4096));
  const uint32_t image_size = kq::kFirstSentOffset + static_cast<uint32_t>(image.size());
  image.insert(image.begin(), kq::kFirstSentOffset, 0);
  const uint32_t key = in.ConsumeIntegral<uint32_t>();
  const uint32_t serial = in.ConsumeIntegral<uint32_t>();
  const uint32_t offset = kq::kFirstSentOffset;
  const auto payload = kq::FirmwareBlockPayload(image, offset, image_size, key, serial);
  const auto block = kq::DecodeFirmwareBlock(payload, serial);
  FUZZ_CHECK(block && block->address == kq::kMainImageBase + offset && block->key == key);
  FUZZ_CHECK(block->progress == kq::FirmwareBlockProgress(offset, image_size));
  for (size_t i = 0; i < kq::kFirmwareBlockSize; ++i) {
    FUZZ_CHECK(block->data[i] == (offset + i < image.size() ? image[offset + i] : 0));
  }

  // The identity block.
  kq::InstrumentInfo info;
  for (uint32_t& word : info.words) word = in.ConsumeIntegral<uint32_t>();
  const uint32_t tick = in.ConsumeIntegral<uint32_t>();
  FUZZ_CHECK(kq::DecodeInstrumentInfo(kq::EncodeInstrumentInfo(info, tick), tick) == info);
  return 0;
}
