/*
 * Implements the store subcommand for firmware stores of numbered LZHUF entries. Pack reads the
 * main and auxiliary HEX texts, loads each into an image as the program would, and checks that
 * BuildFirmwareImage accepts the pair. Only then does it pack the texts into their entries and
 * write the store built by BuildStore. List and Unpack both start from ReadStoreFile. They then
 * locate entries and check the unpacked size declared in each entry's LZHUF prefix against
 * UnpackedLimit before trusting or decoding it. RunStore picks the action from the first argument.
 */
#include "tools/store_command.h"

#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bytes.h"
#include "core/firmware.h"
#include "core/lzhuf.h"
#include "tools/file_io.h"
#include "tools/hex_command.h"

namespace kq::tools {
namespace {

constexpr std::string_view kUsage =
    "usage: kq742-tool store pack OUT --main MAIN.hex --aux AUX.hex [--simulated-only]\n"
    "       kq742-tool store list STORE\n"
    "       kq742-tool store unpack STORE INDEX OUT\n"
    "  pack    write the firmware store OUT (a delivery: \"KQ-742.fw\" beside the program) with\n"
    "          five entries: 0-2 empty, 3 the main image's HEX text, 4 the auxiliary image's,\n"
    "          each packed with LZHUF. Both texts must load as the program loads them; a text\n"
    "          that does not writes nothing and exits with 1.\n"
    "  list    one line per entry: index, offset, length, unpacked size (or \"empty\" or\n"
    "          \"damaged\") and, for entries 3 and 4, the image it holds\n"
    "  unpack  write the unpacked content of entry INDEX to OUT\n";

constexpr std::string_view kPrefix = "kq742-tool store: ";

// Pack always builds this many entries. Entries it does not fill stay empty vectors.
constexpr uint32_t kEntryCount = 5;
// A store holds two packed texts of at most 8 MiB each (and whatever a maker's store carries in
// its other entries); anything near this is not a store.
constexpr uintmax_t kMaxStoreSize = uintmax_t{256} << 20;

int Usage(std::ostream& err, std::string_view problem) {
  if (!problem.empty()) err << kPrefix << problem << "\n\n";
  err << kUsage;
  return kExitUsage;
}

// Views the bytes as characters without copying. The view is valid only while the vector lives
// unchanged.
std::string_view AsText(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The largest unpacked size the program accepts for an entry: the HEX texts are bounded tighter
// than LZHUF itself.
uint32_t UnpackedLimit(uint32_t index) {
  return index == kStoreMainEntry || index == kStoreAuxEntry ? kStoreTextMaxSize : kLzhufMaxSize;
}

std::optional<std::vector<uint8_t>> ReadStoreFile(const std::string& path, std::ostream& err) {
  std::vector<uint8_t> file;
  const FileResult read = ReadWholeFile(path, file, kMaxStoreSize);
  if (!read.ok) {
    err << kPrefix << read.message << '\n';
    return std::nullopt;
  }
  // No value here means the bytes are not a store. List and Unpack later dereference
  // StoreEntryCount without checking, relying on this test.
  if (!StoreEntryCount(file)) {
    err << kPrefix << "'" << path << "' holds no firmware store\n";
    return std::nullopt;
  }
  return file;
}

int Pack(Args args, std::ostream& out, std::ostream& err) {
  std::optional<std::string> out_path, main_path, aux_path;
  bool simulated_only = false;
  // Arguments may come in any order. The single argument without a leading -- is OUT, and
  // --simulated-only takes no value.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--simulated-only") {
      simulated_only = true;
      continue;
    }
    if (!a.starts_with("--")) {
      if (out_path) return Usage(err, "more than one output file");
      out_path = a;
      continue;
    }
    if (a != "--main" && a != "--aux") return Usage(err, "unknown option '" + a + "'");
    // value refers to whichever optional this option fills, so the duplicate and missing-value
    // checks serve both options.
    std::optional<std::string>& value = a == "--main" ? main_path : aux_path;
    if (value) return Usage(err, a + " given twice");
    if (i + 1 >= args.size()) return Usage(err, a + " needs a file");
    value = args[++i];
  }
  if (!out_path || !main_path || !aux_path) return Usage(err, "OUT, --main and --aux are needed");

  // A text the program's store could not hand out is refused here already.
  std::vector<uint8_t> main_text, aux_text;
  // Each pair points at a path and its buffer, so the loop fills main_text and aux_text in place.
  // The binding copies only the pointers.
  for (auto [path, text] : {std::pair{&*main_path, &main_text}, std::pair{&*aux_path, &aux_text}}) {
    const FileResult read = ReadWholeFile(*path, *text, kStoreTextMaxSize);
    if (!read.ok) {
      err << kPrefix << read.message << '\n';
      return kExitFailure;
    }
  }
  // Loaded exactly as the program loads them before an update.
  std::vector<uint8_t> main_image(kMainImageCapacity, 0);
  // The main image starts zero-filled, kMainImageCapacity bytes long, and loads at kMainImageBase.
  // The auxiliary image below starts from AuxFill and loads at address 0.
  const HexLoadResult main = LoadHexImageChecked(AsText(main_text), main_image, kMainImageBase);
  if (!main.ok()) {
    err << kPrefix
        << "main image: " << HexRefusalText(main, *main_path, kMainImageBase, kMainImageCapacity)
        << "; nothing written\n";
    return kExitFailure;
  }
  std::array<uint8_t, kAuxImageSize> aux_image = AuxFill();
  const HexLoadResult aux = LoadHexImageChecked(AsText(aux_text), aux_image, 0);
  if (!aux.ok()) {
    err << kPrefix << "auxiliary image: " << HexRefusalText(aux, *aux_path, 0, kAuxImageSize)
        << "; nothing written\n";
    return kExitFailure;
  }
  // Only the error is examined; the image built from the raw texts with a default InstrumentInfo
  // is discarded.
  if (BuildFirmwareImage(AsText(aux_text), AsText(main_text), InstrumentInfo{}).error !=
      FirmwareImageError::kNone) {
    err << kPrefix << "main image: '" << *main_path << "' ends at " << main.size
        << " bytes, before the size and checksum words at 0x4200-0x4207; nothing written\n";
    return kExitFailure;
  }

  std::vector<std::vector<uint8_t>> entries(kEntryCount);
  // The HEX text, not the loaded image, is packed, so unpack gives back each text file exactly as
  // it was given.
  entries[kStoreMainEntry] = LzhufEncode(main_text);
  entries[kStoreAuxEntry] = LzhufEncode(aux_text);
  // With --simulated-only, entry 0 holds kSimulatedOnlyMark, packed like the texts. Otherwise it
  // stays empty.
  if (simulated_only) {
    entries[0] = LzhufEncode(std::span(reinterpret_cast<const uint8_t*>(kSimulatedOnlyMark.data()),
                                       kSimulatedOnlyMark.size()));
  }
  const std::vector<uint8_t> store = BuildStore(entries);
  // Nothing is written before this point, so any refusal above leaves OUT as it was.
  const FileResult written = WriteFileReplacing(*out_path, store);
  if (!written.ok) {
    err << kPrefix << written.message << '\n';
    return kExitFailure;
  }
  out << "'" << *out_path << "': main image " << main.size << " bytes, auxiliary image " << aux.size
      << " bytes, " << store.size() << " bytes in all\n";
  return kExitOk;
}

int List(Args args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) return Usage(err, "list takes STORE");
  const auto file = ReadStoreFile(args[0], err);
  if (!file) return kExitFailure;
  const uint32_t count = *StoreEntryCount(*file);
  for (uint32_t i = 0; i < count; ++i) {
    const StoreEntryPlace place = *LocateStoreEntry(*file, i);
    out << i << ' ' << place.offset << ' ' << place.length << ' ';
    // A zero-length entry inside the file is empty, while a zero-length entry beyond the file's
    // end is damaged. The tests short-circuit in order, so the declared size is read only when the
    // entry lies in the file and is at least a prefix long.
    if (place.length == 0 && place.in_file) {
      out << "empty";
    } else if (!place.in_file || place.length < kLzhufPrefixSize ||
               GetU32(file->data() + place.offset + kLzhufHeaderSize) > UnpackedLimit(i)) {
      out << "damaged";
    } else {
      out << GetU32(file->data() + place.offset + kLzhufHeaderSize);
    }
    if (i == kStoreMainEntry) out << " main image";
    if (i == kStoreAuxEntry) out << " auxiliary image";
    out << '\n';
  }
  return kExitOk;
}

int Unpack(Args args, std::ostream& out, std::ostream& err) {
  if (args.size() != 3) return Usage(err, "unpack takes STORE INDEX OUT");
  uint32_t index = 0;
  const std::string& index_text = args[1];
  // from_chars accepts only decimal digits, with no sign or spaces, and the whole text must be
  // consumed. So "3x", "-1" or a number beyond uint32_t is a usage error.
  const auto r = std::from_chars(index_text.data(), index_text.data() + index_text.size(), index);
  if (index_text.empty() || r.ec != std::errc() || r.ptr != index_text.data() + index_text.size()) {
    return Usage(err, "INDEX is an entry number: '" + index_text + "'");
  }
  const auto file = ReadStoreFile(args[0], err);
  if (!file) return kExitFailure;
  const std::string named = "'" + args[0] + "' entry " + index_text;
  const auto entry = ReadStoreEntry(*file, index);
  // When ReadStoreEntry gives nothing, the count tells the two causes apart: an index past the
  // last entry, or an entry placed outside the file.
  if (!entry) {
    const uint32_t count = *StoreEntryCount(*file);
    if (index >= count) {
      err << kPrefix << "'" << args[0] << "' has no entry " << index << " (" << count
          << " entries)\n";
    } else {
      err << kPrefix << named << " lies outside the file: damaged\n";
    }
    return kExitFailure;
  }
  if (entry->empty()) {
    err << kPrefix << named << " is empty\n";
    return kExitFailure;
  }
  // The declared size is checked before decoding, so an oversized prefix is reported with its
  // number. An entry shorter than the prefix goes straight to the decoder.
  if (entry->size() >= kLzhufPrefixSize &&
      GetU32(entry->data() + kLzhufHeaderSize) > UnpackedLimit(index)) {
    err << kPrefix << named << " declares " << GetU32(entry->data() + kLzhufHeaderSize)
        << " bytes unpacked, more than the limit of " << UnpackedLimit(index) << ": damaged\n";
    return kExitFailure;
  }
  std::vector<uint8_t> content;
  const LzhufResult decoded = LzhufDecodeToVector(*entry, content);
  if (!decoded.ok()) {
    err << kPrefix << named << ": " << decoded.message << '\n';
    return kExitFailure;
  }
  // OUT is written only after a complete decode.
  const FileResult written = WriteFileReplacing(args[2], content);
  if (!written.ok) {
    err << kPrefix << written.message << '\n';
    return kExitFailure;
  }
  out << "entry " << index << ": " << content.size() << " bytes to '" << args[2] << "'\n";
  return kExitOk;
}

}  // namespace

int RunStore(Args args, std::ostream& out, std::ostream& err) {
  // With no action at all, the usage prints without a problem line.
  if (args.empty()) return Usage(err, "");
  const std::string& action = args[0];
  if (action == "pack") return Pack(args.subspan(1), out, err);
  if (action == "list") return List(args.subspan(1), out, err);
  if (action == "unpack") return Unpack(args.subspan(1), out, err);
  return Usage(err, "unknown action '" + action + "'");
}

}  // namespace kq::tools
