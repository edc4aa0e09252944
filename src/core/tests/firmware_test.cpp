#include "core/firmware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/lzhuf.h"

namespace kq {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- HEX texts made by hand -----------------------------------------------------------------

std::string HexBytes(const Bytes& bytes) {
  std::string out;
  char digits[3];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    out += digits;
  }
  return out;
}

// One record with a correct checksum; `count` other than the data's length makes a record whose
// decoded length does not match its count.
std::string Record(uint8_t type, uint16_t address, const Bytes& data, int count = -1) {
  Bytes bytes = {static_cast<uint8_t>(count < 0 ? data.size() : count),
                 static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  bytes.push_back(static_cast<uint8_t>(-sum));
  return ":" + HexBytes(bytes);
}
std::string Data(uint16_t address, const Bytes& data) { return Record(0, address, data); }
std::string Upper(uint16_t upper) {
  return Record(4, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
}
const std::string kEnd = ":00000001FF";

std::string Join(const std::vector<std::string>& lines, const std::string& eol = "\n") {
  std::string text;
  for (const auto& l : lines) text += l + eol;
  return text;
}

// `size` bytes of `value` from `offset` (relative to base 0) in records of 16, for images that
// must be known byte for byte.
std::vector<std::string> Fill(uint32_t offset, uint32_t size, uint8_t value) {
  std::vector<std::string> lines;
  for (uint32_t at = offset; at < offset + size; at += 16) {
    lines.push_back(
        Data(static_cast<uint16_t>(at), Bytes(std::min(16u, offset + size - at), value)));
  }
  return lines;
}

// ---- LoadHexImage ---------------------------------------------------------------------------

TEST(HexImage, PlacesDataByExtendedAddressAndBaseAndSkipsWhatFallsOutside) {
  const std::vector<std::string> lines = {
      Upper(0x0800),
      Data(0x0000, {0x11, 0x22, 0x33}),
      Upper(0x0801),
      Record(4, 0x0010, {0x09, 0x00}),              // type 4 not at address 0: ignored
      Data(0x0010, {0x44, 0x55}),                   // the highest stored offset: 0x10011
      Record(5, 0x0000, {0x08, 0x00, 0x01, 0x01}),  // start address: ignored
      Upper(0x07FF),
      Data(0xFFF0, Bytes(16, 0xEE)),  // below the base: wraps to 0xFFFFFFF0 and up, skipped
      Upper(0x0802),
      Data(0x0000, {0xEE}),  // at the capacity
      Upper(0x0900),
      Data(0x1234, {0xEE}),  // far beyond
      kEnd,
      ":garbage after the end is never read",
  };
  for (const std::string eol : {"\n", "\r\n"}) {
    Bytes image(0x20000, 0);
    const HexLoadResult r = LoadHexImageChecked(Join(lines, eol), image, 0x08000000);
    ASSERT_TRUE(r.ok()) << static_cast<int>(r.error) << " line " << r.line;
    EXPECT_EQ(r.size, 0x10012u);
    EXPECT_EQ(r.line, 13u);  // the end record
    Bytes expected(0x20000, 0);
    expected[0] = 0x11;
    expected[1] = 0x22;
    expected[2] = 0x33;
    expected[0x10010] = 0x44;
    expected[0x10011] = 0x55;
    EXPECT_TRUE(image == expected);
  }
}

TEST(HexImage, EdgesOfTheImage) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
    uint32_t base;
    Bytes initial;   // the caller's fill; its size is the capacity
    Bytes expected;  // the image after the load
    uint32_t size;
  } cases[] = {
      // Unsigned offsets: the bytes below the base are skipped, those from the base on stored.
      {"record across the base",
       {Upper(0x07FF), Data(0xFFFE, {1, 2, 3, 4}), kEnd},
       0x08000000,
       Bytes(4, 0),
       {3, 4, 0, 0},
       2},
      {"record across the capacity",
       {Data(0x0002, {1, 2, 3, 4}), kEnd},
       0,
       Bytes(4, 0),
       {0, 0, 1, 2},
       4},
      {"the caller's fill stays where nothing is stored",
       {Data(0x0001, {7}), kEnd},
       0,
       Bytes(4, 0x5A),
       {0x5A, 7, 0x5A, 0x5A},
       2},
      {"a later record overwrites",
       {Data(0x0000, {1, 2}), Data(0x0001, {9}), kEnd},
       0,
       Bytes(2, 0),
       {1, 9},
       2},
      {"n = 0 of another type ends the load",
       {Data(0, {1}), Record(5, 0, {}), Data(3, {4})},
       0,
       Bytes(4, 0),
       {1, 0, 0, 0},
       1},
      {"n = 0 of type 0 ends it too",
       {Data(0, {1}), Record(0, 0x1234, {}), Data(3, {4})},
       0,
       Bytes(4, 0),
       {1, 0, 0, 0},
       1},
      {"256 decoded bytes is still a line",
       {Data(0, Bytes(251, 0xC3)), kEnd},
       0,
       Bytes(251, 0),
       Bytes(251, 0xC3),
       251},
  };
  for (const auto& c : cases) {
    Bytes image = c.initial;
    EXPECT_EQ(LoadHexImage(Join(c.lines), image, c.base), c.size) << c.name;
    EXPECT_EQ(image, c.expected) << c.name;
  }
}

TEST(HexImage, RefusesTheWholeTextForOneBadLine) {
  const std::string good = Data(0x0000, {0xAB, 0xCD});
  std::string lower = good;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return std::tolower(c); });
  std::string bad_sum = good;
  bad_sum.back() = bad_sum.back() == '0' ? '1' : '0';

  const struct {
    const char* name;
    std::string text;
    HexError error;
    size_t line;
  } cases[] = {
      {"lower case digits", Join({good, lower, kEnd}), HexError::kBadDigit, 2},
      {"a blank in the digits", Join({":02 000000ABCD86", kEnd}), HexError::kBadDigit, 1},
      {"odd digit count", Join({good, good + "0", kEnd}), HexError::kOddDigits, 2},
      {"bad checksum", Join({good, bad_sum, kEnd}), HexError::kBadChecksum, 2},
      {"257 decoded bytes", Join({Data(0, Bytes(252, 1)), kEnd}), HexError::kLineTooLong, 1},
      {"count above the data", Join({Record(0, 0, {1, 2}, 3), kEnd}), HexError::kBadLength, 1},
      {"count below the data", Join({Record(0, 0, {1, 2}, 1), kEnd}), HexError::kBadLength, 1},
      {"shorter than a record", Join({good, ":00FF", kEnd}), HexError::kBadLength, 2},
      {"a colon alone", Join({":", kEnd}), HexError::kBadLength, 1},
      {"no colon", Join({good, good.substr(1), kEnd}), HexError::kNoColon, 2},
      {"a blank line", Join({good, "", kEnd}), HexError::kNoColon, 2},
      {"a lone CR inside", Join({good + "\r" + kEnd}), HexError::kBadDigit, 1},
      {"no end record", Join({Upper(0), good}), HexError::kNoEndRecord, 2},
      {"cut inside the end record", Join({good}) + ":000000", HexError::kBadLength, 2},
      {"empty text", "", HexError::kNoEndRecord, 0},
      {"an end record alone", Join({kEnd}), HexError::kNothingStored, 1},
      {"everything outside", Join({Upper(0x0001), good, kEnd}), HexError::kNothingStored, 3},
  };
  for (const auto& c : cases) {
    Bytes image(16, 0);
    const HexLoadResult r = LoadHexImageChecked(c.text, image, 0);
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.line, c.line) << c.name;
    EXPECT_EQ(r.size, 0u) << c.name;
    EXPECT_EQ(LoadHexImage(c.text, image, 0), 0u) << c.name;
  }
}

// ---- The store ------------------------------------------------------------------------------

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

class StoreTest : public ::testing::Test {
 protected:
  const std::string main_text_ = Join({Upper(0x0800), Data(0x4000, {1, 2, 3}), kEnd}, "\r\n");
  const std::string aux_text_ = Join({Data(0, {9, 8, 7}), kEnd}, "\r\n");
  const std::vector<Bytes> entries_ = {
      {}, ToBytes("one"), {}, LzhufEncode(ToBytes(main_text_)), LzhufEncode(ToBytes(aux_text_))};
  Bytes store_ = BuildStore(entries_);

  size_t DirectoryStart() const { return store_.size() - 8 - entries_.size() * kStoreEntrySize; }

  // Writes a directory field as a packing tool would: scrambled with the key running on from
  // the directory's first byte.
  void PutField(uint32_t index, size_t field, uint32_t value) {
    uint8_t plain[4];
    PutU32(plain, value);
    const size_t at = index * kStoreEntrySize + field;
    for (size_t i = 0; i < 4; ++i) {
      store_[DirectoryStart() + at + i] = plain[i] ^ kStoreKey[(at + i) % kStoreKey.size()];
    }
  }
};

TEST_F(StoreTest, EntriesComeBackAsPacked) {
  EXPECT_EQ(StoreEntryCount(store_), 5u);
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    EXPECT_EQ(ReadStoreEntry(store_, i), entries_[i]) << i;
  }
  EXPECT_EQ(ReadStoreText(store_, kStoreMainEntry), main_text_);
  EXPECT_EQ(ReadStoreText(store_, kStoreAuxEntry), aux_text_);
  EXPECT_EQ(ReadStoreText(store_, 0), std::nullopt);  // empty
  EXPECT_EQ(ReadStoreText(store_, 1), std::nullopt);  // not LZHUF

  // The key runs across entries: entry 4's length field, unscrambled by hand from the
  // directory's first byte (4 × 60 + 56 is not a multiple of 7, so a key restarted per entry
  // reads something else).
  const size_t at = 4 * kStoreEntrySize + 56;
  uint8_t length[4];
  for (size_t i = 0; i < 4; ++i) {
    length[i] = store_[DirectoryStart() + at + i] ^ kStoreKey[(at + i) % 7];
  }
  EXPECT_EQ(GetU32(length), entries_[4].size());
  const auto place = LocateStoreEntry(store_, 4);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->offset, 3 + entries_[3].size());
  EXPECT_TRUE(place->in_file);

  EXPECT_EQ(StoreEntryCount(BuildStore({})), 0u);
}

TEST_F(StoreTest, OutsideInputGivesNothing) {
  const Bytes good = store_;
  const uint32_t size = static_cast<uint32_t>(good.size());
  // N × 60 wraps in 32 bits to 44, which would seem to fit.
  const uint32_t wrapping_count = static_cast<uint32_t>((uint64_t{1} << 32) / 60 + 1);
  ASSERT_EQ(static_cast<uint32_t>(wrapping_count * 60u), 44u);

  const struct {
    const char* name;
    uint32_t count;  // written over N unless 0
    size_t keep;     // bytes kept from the end unless 0
  } cases[] = {
      {"a directory one entry larger than the file", (size - 8) / 60 + 1, 0},
      {"count wrapping N × 60", wrapping_count, 0},
      {"count of all ones", ~0u, 0},
      {"file of 7 bytes", 0, 7},
      {"file cut inside the directory", 0, 8 + 4 * kStoreEntrySize},
  };
  for (const auto& c : cases) {
    store_ = good;
    if (c.count != 0) PutU32(store_.data() + store_.size() - 8, c.count);
    if (c.keep != 0) store_.erase(store_.begin(), store_.end() - c.keep);
    EXPECT_EQ(StoreEntryCount(store_), std::nullopt) << c.name;
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(ReadStoreEntry(store_, i), std::nullopt) << c.name;
    EXPECT_EQ(LocateStoreEntry(store_, 3), std::nullopt) << c.name;
    EXPECT_EQ(ReadStoreText(store_, 3), std::nullopt) << c.name;
  }

  // Places outside the file: only that entry is lost.
  const struct {
    const char* name;
    uint32_t offset;
    uint32_t length;
  } places[] = {
      {"length past the end", 0, size + 1},
      {"offset past the end", size + 1, 0},
      {"offset + length wrapping 32 bits", 0xFFFFFFF0u, 0x20},
      {"length wrapping 32 bits", 16, 0xFFFFFFF8u},
  };
  for (const auto& p : places) {
    store_ = good;
    PutField(3, 52, p.offset);
    PutField(3, 56, p.length);
    EXPECT_EQ(ReadStoreEntry(store_, 3), std::nullopt) << p.name;
    EXPECT_EQ(ReadStoreText(store_, 3), std::nullopt) << p.name;
    EXPECT_FALSE(LocateStoreEntry(store_, 3)->in_file) << p.name;
    EXPECT_EQ(ReadStoreText(store_, 4), aux_text_) << p.name;
  }

  store_ = good;
  EXPECT_EQ(ReadStoreEntry(store_, 5), std::nullopt);
  EXPECT_EQ(ReadStoreEntry(store_, ~0u), std::nullopt);
  // The whole file as the data of an entry is inside it.
  PutField(3, 52, 0);
  PutField(3, 56, size);
  EXPECT_EQ(ReadStoreEntry(store_, 3), store_);
}

TEST_F(StoreTest, DamagedEntriesNeverReachTheImage) {
  const Bytes good = store_;
  const size_t main_at = 3;  // entries 0-2 hold 3 bytes

  // A size word beyond the texts' bound: refused before anything is allocated or decoded.
  for (uint32_t declared : {kStoreTextMaxSize + 1, kLzhufMaxSize, ~0u}) {
    store_ = good;
    PutU32(store_.data() + main_at + kLzhufHeaderSize, declared);
    EXPECT_EQ(ReadStoreText(store_, 3), std::nullopt) << declared;
  }

  // LZHUF has no check of its own: a damaged bit stream unpacks to some text, which must not
  // load as an image.
  std::mt19937 gen(742);
  for (int round = 0; round < 20; ++round) {
    store_ = good;
    const size_t at = main_at + kLzhufPrefixSize + gen() % (entries_[3].size() - kLzhufPrefixSize);
    store_[at] ^= static_cast<uint8_t>(1u << (gen() % 8));
    const auto text = ReadStoreText(store_, 3);
    if (!text) continue;
    EXPECT_NE(*text, main_text_) << "byte " << at;
    EXPECT_EQ(BuildFirmwareImage(aux_text_, *text, InstrumentInfo{}).error,
              FirmwareImageError::kMain)
        << "byte " << at;
  }
}

// ---- The combined image ---------------------------------------------------------------------

TEST(FirmwareImage, HeaderWordsAuxCopyAndChecksumInOrder) {
  // The main image: word 0x4000 = 1, bytes at the header words and under the auxiliary copy that
  // the build must overwrite, and the last byte that sets the size.
  auto main_hex = [](uint32_t last) {
    return Join({Upper(0x0800), Data(0x4000, {1}), Data(0x4200, Bytes(8, 0xAA)),
                 Data(0x8000, {0xBB, 0xBB}), Data(static_cast<uint16_t>(last), {1}), kEnd});
  };
  // The auxiliary image, all 2048 bytes stored: 0x10 at 0, 0x20 at 4, zeros elsewhere.
  std::vector<std::string> aux_lines = Fill(0, 2048, 0);
  aux_lines.insert(aux_lines.end(), {Data(0, {0x10}), Data(4, {0x20}), kEnd});
  const std::string aux_hex = Join(aux_lines);

  InstrumentInfo plain;
  plain.words[1] = 0x12345678;  // serial: not part of the identifier
  InstrumentInfo with_id = plain;
  with_id.words[2] = 0x00030002;  // identifier words 0 and 1: 2 and 3, the other four 0

  const struct {
    const char* name;
    uint32_t last;  // offset of the main image's last byte
    InstrumentInfo info;
    uint32_t checksum;  // worked out by hand
  } cases[] = {
      // 1 + size word 0x4004 + aux word 0 (0x10) only: the copy lies mostly past the size, and
      // the main image's 0x01 at 0x8003 is under it.
      {"copy past the size", 0x8003, plain, 0x4015},
      // 1 + 0x4804 + 0x10 + 0x20 + the byte at 0x8803 (0x01000000).
      {"copy inside", 0x8803, plain, 0x01004835},
      // As above, plus 2 and 3 << 16 in every third 32-bit word of the copy (171 of 512).
      {"copy with the identifier", 0x8803, with_id, 0x0301498B},
  };
  for (const auto& c : cases) {
    const FirmwareImage fw = BuildFirmwareImage(aux_hex, main_hex(c.last), c.info);
    ASSERT_EQ(fw.error, FirmwareImageError::kNone) << c.name;
    ASSERT_EQ(fw.image.size(), kMainImageCapacity) << c.name;
    EXPECT_EQ(fw.size, c.last + 1) << c.name;
    EXPECT_EQ(GetU32(fw.image.data() + 0x4200), c.last + 1 - 0x4000) << c.name;
    EXPECT_EQ(fw.checksum, c.checksum) << c.name;
    EXPECT_EQ(GetU32(fw.image.data() + 0x4204), c.checksum) << c.name;
    EXPECT_EQ(FirmwareChecksumOf(fw.image, fw.size), c.checksum) << c.name;
    EXPECT_EQ(fw.image[0x8000], c.info.words[2] ? 0x12 : 0x10) << c.name;
    EXPECT_EQ(fw.image[0x8003], 0) << c.name;
  }
}

TEST(FirmwareImage, AuxImageStartsFromTheFillAndTakesTheIdentifier) {
  // Only byte 1 stored: everything else is AuxFill.
  const std::string aux_hex = Join({Data(1, {0x77}), Data(0x0800, {0xEE}), kEnd});
  const std::string main_hex = Join({Upper(0x0800), Data(0x8FFF, {1}), kEnd});
  InstrumentInfo info;
  info.words = {1, 2, 0x33332222, 0x55554444, 0x77776666, 5, 6, 7, 8};
  const FirmwareImage fw = BuildFirmwareImage(aux_hex, main_hex, info);
  ASSERT_EQ(fw.error, FirmwareImageError::kNone);

  const uint16_t id[6] = {0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777};
  std::array<uint8_t, kAuxImageSize> expected = AuxFill();
  expected[1] = 0x77;
  for (size_t i = 0; i < 1024; ++i) {
    PutU16(expected.data() + 2 * i, GetU16(expected.data() + 2 * i) ^ id[i % 6]);
  }
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), fw.image.begin() + 0x8000));
}

TEST(FirmwareImage, TextsThatDoNotLoadOrCannotHoldTheHeader) {
  const std::string aux_ok = Join({Data(0, {1}), kEnd});
  auto main_to = [](uint32_t last) {
    return Join({Upper(0x0800), Data(static_cast<uint16_t>(last), {1}), kEnd});
  };
  const struct {
    const char* name;
    std::string aux;
    std::string main;
    FirmwareImageError error;
  } cases[] = {
      {"aux without an end record", Join({Data(0, {1})}), main_to(0x9000),
       FirmwareImageError::kAux},
      {"aux entirely outside 2048 bytes", Join({Data(0x0800, {1}), kEnd}), main_to(0x9000),
       FirmwareImageError::kAux},
      {"main in lower case", aux_ok, ":0100000001fe\n" + kEnd, FirmwareImageError::kMain},
      {"main below its base only", aux_ok, Join({Data(0x4000, {1}), kEnd}),
       FirmwareImageError::kMain},
      {"main ending inside the checksum word", aux_ok, main_to(0x4206), FirmwareImageError::kMain},
      {"main ending with the checksum word", aux_ok, main_to(0x4207), FirmwareImageError::kNone},
      {"main filling the capacity", aux_ok, Join({Upper(0x0807), Data(0xFFFF, {1, 2}), kEnd}),
       FirmwareImageError::kNone},
  };
  for (const auto& c : cases) {
    const FirmwareImage fw = BuildFirmwareImage(c.aux, c.main, InstrumentInfo{});
    EXPECT_EQ(fw.error, c.error) << c.name;
    if (c.error != FirmwareImageError::kNone) {
      EXPECT_TRUE(fw.image.empty()) << c.name;
      EXPECT_EQ(fw.size, 0u) << c.name;
    }
  }
}

// ---- Blocks -------------------------------------------------------------------------------

TEST(FirmwareBlocks, DecodeGivesTheImageBackAndTheInstrumentsChecksumHolds) {
  // 0x5321 bytes: the last of three blocks is cut inside a word.
  std::vector<std::string> lines = {Upper(0x0800)};
  for (uint32_t at = 0x4000; at < 0x5321; at += 16) {
    Bytes data(std::min(16u, 0x5321 - at));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(at * 7 + i * 13);
    lines.push_back(Data(static_cast<uint16_t>(at), data));
  }
  lines.push_back(kEnd);
  const FirmwareImage fw =
      BuildFirmwareImage(Join({Data(0, {1}), kEnd}), Join(lines), InstrumentInfo{});
  ASSERT_EQ(fw.error, FirmwareImageError::kNone);
  ASSERT_EQ(fw.size, 0x5321u);

  const uint32_t serial = 0x00C0FFEE;
  Bytes rebuilt(kMainImageCapacity, 0);
  std::vector<uint32_t> progress;
  for (uint32_t offset = 0x4000; offset < fw.size; offset += kFirmwareBlockSize) {
    const uint32_t key = 0x9E3779B9u * offset;  // a fresh key per block
    const auto payload = FirmwareBlockPayload(fw.image, offset, fw.size, key, serial);
    EXPECT_EQ(GetU32(payload.data()), 0x08000000 + offset);
    const auto block = DecodeFirmwareBlock(payload, serial);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->address, 0x08000000 + offset);
    EXPECT_EQ(block->key, key);
    EXPECT_TRUE(std::equal(block->data.begin(), block->data.end(), fw.image.begin() + offset));
    std::copy(block->data.begin(), block->data.end(), rebuilt.begin() + offset);
    progress.push_back(block->progress);

    // Another serial undoes it wrongly.
    EXPECT_NE(DecodeFirmwareBlock(payload, serial + 1)->data, block->data);
  }
  EXPECT_EQ(progress, (std::vector<uint32_t>{0, 41, 83}));
  EXPECT_EQ(FirmwareChecksumOf(rebuilt, fw.size), fw.checksum);
  EXPECT_EQ(GetU32(rebuilt.data() + 0x4204), fw.checksum);

  // Given only the image's first `size` bytes, the last block is padded with zeros.
  const std::span<const uint8_t> cut(fw.image.data(), fw.size);
  const auto last =
      DecodeFirmwareBlock(FirmwareBlockPayload(cut, 0x5000, fw.size, 5, serial), serial);
  ASSERT_TRUE(last);
  EXPECT_TRUE(
      std::equal(last->data.begin(), last->data.begin() + 0x321, fw.image.begin() + 0x5000));
  EXPECT_TRUE(
      std::all_of(last->data.begin() + 0x321, last->data.end(), [](uint8_t b) { return b == 0; }));
}

TEST(FirmwareBlocks, WordCodingAndFields) {
  Bytes image(0x4004, 0);
  PutU32(image.data() + 0x4000, 0x11223344);
  const auto payload = FirmwareBlockPayload(image, 0x4000, 0x4004, 0xA5A5A5A5, 0x10);
  EXPECT_EQ(GetU32(payload.data() + 4), 0u);
  EXPECT_EQ(GetU32(payload.data() + 8), 0xA5A5A5A5u);
  EXPECT_EQ(GetU32(payload.data() + 12), 0xB48796F1u);  // (w XOR key) + serial
  EXPECT_EQ(GetU32(payload.data() + 16), 0xA5A5A5B5u);  // past the span: w = 0
  // The sum wraps modulo 2^32.
  const auto wrapped = FirmwareBlockPayload(image, 0x4000, 0x4004, 0xFFFFFFFF, 2);
  EXPECT_EQ(GetU32(wrapped.data() + 16), 1u);

  EXPECT_EQ(DecodeFirmwareBlock(std::span(payload).first(2059), 0x10), std::nullopt);
  Bytes longer(payload.begin(), payload.end());
  longer.push_back(0);
  EXPECT_EQ(DecodeFirmwareBlock(longer, 0x10), std::nullopt);

  const struct {
    uint32_t offset, size, progress;
  } cases[] = {
      {0x4000, 0x80000, 0}, {0x6000, 0x8000, 50}, {0x7F800, 0x80000, 99},
      {0x4800, 0x4801, 99}, {0x4000, 0x4000, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirmwareBlockProgress(c.offset, c.size), c.progress) << std::hex << c.offset;
  }
}

}  // namespace
}  // namespace kq
