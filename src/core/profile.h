// Profile (INI) files with the semantics of the Windows profile functions, used by test files,
// batch files, the options file and label templates.
//
// - Section and key names are matched without regard to ASCII letter case; the first match wins.
// - Reading: key names and values are trimmed of blanks; a value enclosed in a matching pair of
//   double or single quotes loses them. Lines that are not a section header or a key line (blank
//   lines, comments starting with ';') are kept but never read as keys.
// - Writing a key replaces its value where it stands, or adds the key after the last key line of
//   its section, or appends a new section at the end of the file. Everything else in the file
//   (other sections, other keys, comments) is kept as it was.
// - Texts are bytes (GBK in practice) and are never converted.
// - Files are read with CR LF or LF line ends and written with CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kq {

class ProfileFile {
 public:
  ProfileFile() = default;

  // Largest file Load accepts; a larger one is refused with a message, never read whole.
  static constexpr uintmax_t kMaxFileSize = 16u << 20;

  // Parses bytes as read from a file. Never fails: what is not a section or key line is kept
  // as an opaque line.
  static ProfileFile Parse(std::string_view bytes);

  struct LoadResult {
    bool ok = false;
    std::string error;  // UTF-8 message naming the file when !ok
  };
  // Loads `path` into this object. A missing file gives an empty profile and ok (as the
  // Windows functions read defaults from a missing file); an unreadable or too large file
  // gives !ok with a message naming it.
  LoadResult Load(const std::filesystem::path& path);

  bool HasSection(std::string_view section) const;
  std::vector<std::string> SectionNames() const;
  std::vector<std::string> KeyNames(std::string_view section) const;

  // The value, trimmed and unquoted, or nothing when the section or key is missing.
  std::optional<std::string> ReadString(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;
  // A decimal integer with an optional sign, or "0x"/"0X" followed by hexadecimal digits (the
  // 32-bit pattern, so "0xFFFFFFFF" is -1). Anything else, and a number outside 32 bits, gives
  // `default_value`.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t default_value) const;
  // True for any non-zero integer, false for 0, `default_value` when not an integer.
  bool ReadBool(std::string_view section, std::string_view key, bool default_value) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int64_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);  // "1" / "0"

  // The whole file, CR LF line ends.
  std::string Serialize() const;

  struct SaveResult {
    bool ok = false;
    std::string error;  // UTF-8 message naming the file when !ok
  };
  // Writes the whole file to a temporary file in the same folder and renames it over `path`,
  // so a failed save never leaves half a file. An existing file that is not writable is refused
  // (left as it is).
  SaveResult Save(const std::filesystem::path& path) const;

 private:
  struct Line {
    enum class Kind { kOther, kSection, kKey } kind = Kind::kOther;
    std::string text;   // the line as read or written, without its line end
    std::string name;   // section or key name, trimmed (kSection, kKey)
    std::string value;  // trimmed, unquoted value (kKey)
  };
  std::vector<Line> lines_;

  // Index of the section header line, or npos.
  size_t FindSection(std::string_view section) const;
  // Index of the key line inside the section starting at `section_line`, or npos.
  size_t FindKey(size_t section_line, std::string_view key) const;
};

}  // namespace kq
