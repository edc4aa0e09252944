// The firmware the program carries and its transfer to the instrument: Intel HEX images, the
// firmware store (a directory of LZHUF-packed entries), the combined image with its size and
// checksum words, and the blocks of command 1. Plain functions over bytes.
//
// The store and the HEX texts are outside input: no count, offset or length is trusted before it
// has been checked against the bytes at hand, and nothing is allocated for a size that was not.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/instrument_info.h"

namespace kq {

// ---- Intel HEX ----------------------------------------------------------------------------

// Loads HEX `text` into `image` (its size is the capacity; the caller fills it first), with
// offsets taken relative to `base` (unsigned 32-bit). Strict reading: every line begins with ':',
// then pairs of upper-case hex digits only, at most 256 decoded bytes a line, decoded length
// n + 5, byte sum 0 mod 256; a CR before the LF is dropped first. Type 4 with n = 2 and address 0
// sets the extended linear address; type 0 stores the bytes whose offset is below the capacity
// (others are skipped without a word); other types are ignored; a record with n = 0 (any type)
// ends the load. Returns the image size, the highest stored offset + 1; 0 on failure. A text
// that ends without an n = 0 record fails too: a delivery cut short at a line end must never
// reach the instrument as a shorter image.
// A text that stores no byte inside the image (only an end record, or data that all falls
// outside) fails as well: there is nothing to flash.
uint32_t LoadHexImage(std::string_view text, std::span<uint8_t> image, uint32_t base);

// The same load, saying why it failed and where: for the tool that checks a delivery.
enum class HexError {
  kNone,
  kNoColon,        // a line (an empty one too) does not begin with ':'
  kBadDigit,       // a character other than 0-9 and A-F after the ':'
  kOddDigits,      // an odd number of digits
  kLineTooLong,    // more than 256 decoded bytes
  kBadLength,      // decoded length other than n + 5
  kBadChecksum,    // byte sum not 0 mod 256
  kNoEndRecord,    // the text ends without a record of n = 0
  kNothingStored,  // the end record came, but no byte fell inside the image
};
struct [[nodiscard]] HexLoadResult {
  uint32_t size = 0;  // 0 unless ok()
  HexError error = HexError::kNone;
  size_t line = 0;  // 1-based line of the fault; for kNoEndRecord the number of lines read

  bool ok() const { return error == HexError::kNone; }
};
HexLoadResult LoadHexImageChecked(std::string_view text, std::span<uint8_t> image, uint32_t base);

// ---- The firmware store ---------------------------------------------------------------------

// The directory's scramble key (ours: the store is packed by our own tool).
inline constexpr std::array<uint8_t, 7> kStoreKey = {0x4B, 0x51, 0x37, 0x34, 0x32, 0xA5, 0x3C};
inline constexpr size_t kStoreEntrySize = 60;
inline constexpr uint32_t kStoreMainEntry = 3;  // the main (ARM) image, HEX text
inline constexpr uint32_t kStoreAuxEntry = 4;   // the auxiliary (MiniMCU) image, HEX text

// The layout, at the end of `file`: the N × 60-byte directory (XOR-ed with kStoreKey repeating
// from its first byte), then N as 32 bits and 4 unused bytes. A directory entry holds the data's
// file offset at bytes 52-55 and its length at 56-59.
// The compressed data of entry `index`; none when the file holds no store (too short, a count
// whose directory does not fit), the index is not below N, or the entry's data lies outside the
// file.
std::optional<std::vector<uint8_t>> ReadStoreEntry(std::span<const uint8_t> file, uint32_t index);
// The entry count, none when the file holds no store.
std::optional<uint32_t> StoreEntryCount(std::span<const uint8_t> file);

// Where entry `index` says its data is, as read from the directory; none when the file holds no
// store or the index is not below N. `in_file` is false when offset + length reaches past the
// end of the file (ReadStoreEntry then gives nothing): for listing a damaged store.
struct StoreEntryPlace {
  uint32_t offset = 0;
  uint32_t length = 0;
  bool in_file = false;
};
std::optional<StoreEntryPlace> LocateStoreEntry(std::span<const uint8_t> file, uint32_t index);

// A store of `entries` (each already packed, e.g. with LzhufEncode; an empty one is an empty
// entry), data first, then the scrambled directory and the count.
std::vector<uint8_t> BuildStore(std::span<const std::vector<uint8_t>> entries);

// Largest unpacked HEX text the store may hold. A full 512 KiB image as HEX with 16 data bytes a
// line is under 1.5 MiB; the bound keeps a damaged size word from making us allocate and decode
// up to LZHUF's own limit (64 MiB) before the text is found to be garbage.
inline constexpr uint32_t kStoreTextMaxSize = 8u << 20;

// The HEX text of entry `index`, unpacked; none when the entry is missing, is empty, declares
// more than kStoreTextMaxSize bytes or does not unpack. LZHUF has no check of its own: a damaged
// bit stream unpacks to garbage, which LoadHexImage then refuses.
std::optional<std::string> ReadStoreText(std::span<const uint8_t> file, uint32_t index);

// A store made for the simulated instrument carries this text as entry 0 (unused otherwise): its
// test images must never go to a real instrument.
inline constexpr std::string_view kSimulatedOnlyMark = "KQ-742 simulated instrument only";
bool StoreIsSimulatedOnly(std::span<const uint8_t> file);

// ---- The combined image ---------------------------------------------------------------------

inline constexpr uint32_t kMainImageCapacity = 0x80000;
inline constexpr uint32_t kMainImageBase = 0x08000000;
inline constexpr uint32_t kAuxImageSize = 2048;
inline constexpr uint32_t kFirstSentOffset = 0x4000;  // the 16 KiB below are the boot loader's
inline constexpr uint32_t kSizeWordOffset = 0x4200;
inline constexpr uint32_t kChecksumWordOffset = 0x4204;
inline constexpr uint32_t kAuxCopyOffset = 0x8000;
inline constexpr uint32_t kFirmwareBlockSize = 2048;
inline constexpr size_t kFirmwareBlockPayloadSize = 2060;

// Our fixed 2048-byte pattern the auxiliary image starts from.
const std::array<uint8_t, kAuxImageSize>& AuxFill();

// The auxiliary image XOR-ed word by word (16-bit, little-endian) with the instrument's identifier
// (words 2-4 of its identity block as six 16-bit words): image word i with identifier word i mod 6.
void CombineAuxImage(std::span<uint8_t, kAuxImageSize> aux, const InstrumentInfo& info);

enum class FirmwareImageError { kNone, kAux, kMain };

struct FirmwareImage {
  FirmwareImageError error = FirmwareImageError::kNone;
  std::vector<uint8_t> image;  // kMainImageCapacity bytes; the first `size` are sent from 0x4000
  uint32_t size = 0;
  uint32_t checksum = 0;
};

// Builds the image for the instrument `info` from the two HEX texts: AuxFill loaded with `aux_hex`
// (capacity 2048, base 0) and combined with the identifier; the main image loaded from `main_hex`
// (capacity 0x80000, base 0x08000000); then the size word (size − 0x4000) at 0x4200, 0 at 0x4204
// and the auxiliary image at 0x8000, and last the checksum: the sum mod 2^32 of the little-endian
// words at 0x4000, 0x4004, ... below the size, written at 0x4204. kAux / kMain when that text
// does not load (size 0), or a main image too small to hold the header words past 0x4000.
FirmwareImage BuildFirmwareImage(std::string_view aux_hex, std::string_view main_hex,
                                 const InstrumentInfo& info);

// The checksum as above over an image whose size word and checksum word are in place (the
// instrument's check, and tests): the sum with the checksum word counted as 0.
uint32_t FirmwareChecksumOf(std::span<const uint8_t> image, uint32_t size);

// ---- Blocks (command 1) -------------------------------------------------------------------

// The progress field for the block at `offset`: (offset × 100 − 0x4000 × 100) / (size − 0x4000),
// unsigned 32-bit arithmetic as the instrument expects it; 0 for a size of 0x4000 (no blocks).
uint32_t FirmwareBlockProgress(uint32_t offset, uint32_t size);

// The 2060-byte payload of the block at `offset` (a multiple of 2048 from 0x4000, below `size`;
// the 2048 bytes at `offset` of `image`, zeros beyond its end): target address 0x08000000 +
// offset, progress, `key`, then the 512 words each sent as ((w XOR key) + serial) mod 2^32.
std::array<uint8_t, kFirmwareBlockPayloadSize> FirmwareBlockPayload(std::span<const uint8_t> image,
                                                                    uint32_t offset, uint32_t size,
                                                                    uint32_t key, uint32_t serial);

// Instrument side: the block's fields and its 2048 image bytes with the coding undone.
struct FirmwareBlock {
  uint32_t address = 0;
  uint32_t progress = 0;
  uint32_t key = 0;
  std::array<uint8_t, kFirmwareBlockSize> data{};
};
std::optional<FirmwareBlock> DecodeFirmwareBlock(std::span<const uint8_t> payload, uint32_t serial);

}  // namespace kq
