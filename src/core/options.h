// The program's options: section "Options" of "Options.ini" in the station folder, and the codes
// made from a cable's ASN for the serial output and the laser marker.
//
// The file is shared with the label window (section "Print") and may hold anything else a
// factory puts there, so the options are written into the file as it is on disk just before the
// write: every other section, key and comment stays as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/profile.h"
#include "core/test_result.h"

namespace kq {

inline constexpr char kOptionsFileName[] = "Options.ini";
inline constexpr char kOptionsSection[] = "Options";

// Texts are bytes as the file holds them (GBK).
struct TSystemSettings {
  int32_t Printer = 0;         // entry of the marking program list; stored and shown only
  int32_t CreateCodeMode = 0;  // read and written back unchanged
  int32_t Start = 1;           // first ASN character of the marker code, counted from 1
  int32_t End = 11;            // last ASN character of the marker code
  std::string Tail = "A";      // appended to the marker code
  int32_t PrintMode = 0;       // 0: send the code only; 1: send it and start marking
  int32_t OutputDestination = 0;  // 0: clipboard; 1: clipboard and paste; 2: text file
  int32_t OutputGetCodeMode = 0;  // 0: ASN 1..11 and 16; 1: the whole ASN
  std::string OutputFileName;     // the text file of destination 2
  int32_t SkinIndex = 7;          // the look; kept as read even when the program has fewer looks

  bool operator==(const TSystemSettings&) const = default;
};

// Missing keys give the defaults above; an integer that does not parse gives its default; a
// key that is there with an empty value gives an empty text.
TSystemSettings ReadOptions(const ProfileFile& file);
// Sets the ten keys, each every time, in the file's key order.
void WriteOptions(const TSystemSettings& settings, ProfileFile& file);

// The options of the file at `path`: the defaults when it is missing or cannot be read.
TSystemSettings LoadOptionsFile(const std::filesystem::path& path);

struct OptionsSaveResult {
  bool ok = false;
  std::string error;  // UTF-8, naming the file, when !ok
};
// Reads the file again, sets section "Options" and saves it through a temporary file and a
// rename. A file that exists but cannot be read is not written at all: writing would replace
// what it holds with our section alone.
[[nodiscard]] OptionsSaveResult SaveOptionsFile(const std::filesystem::path& path,
                                                const TSystemSettings& settings);

// ASN bytes below 0x20 and 0x7F become '?': a cable must not type a line break or another
// control key into the operator's other programs. Every other byte (GBK) stays.
std::string MaskControlBytes(std::string_view text);

// The code of the serial output from the plug's D side: empty when the ASN is exempt or not
// tested, or when the MSN or the ASN was not read; otherwise by `get_code_mode`: 0 the first 11
// ASN characters followed by its 16th, 1 the whole ASN, anything else empty. Control bytes
// masked.
std::string SerialOutputCode(const SideResult& d_side, int32_t get_code_mode);

// The code for the laser marker: ASN characters `start`..`end` (counted from 1, both included;
// characters beyond the ASN are missing) followed by `tail`; empty when the ASN is exempt, not
// tested or not read. Control bytes of the ASN masked.
std::string MarkerCode(const SideResult& d_side, int32_t start, int32_t end,
                       std::string_view tail);

}  // namespace kq
