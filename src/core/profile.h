// Profile (INI) files with the semantics of the Windows profile functions, used by test files,
// batch files, the options file and label templates.
//
// - Section and key names are matched without regard to ASCII letter case; the first match wins:
//   a later section of the same name is never read, nor a later key of the same name in a section.
// - Reading: key names and values are trimmed of blanks; a value enclosed in a matching pair of
//   double or single quotes loses them. Lines that are not a section header or a key line (blank
//   lines, comments starting with ';') are kept but never read as keys.
// - Writing a key replaces its value where it stands, or adds the key after the last key line of
//   its section, or appends a new section at the end of the file. Everything else in the file
//   (other sections, other keys, comments) is kept as it was.
// - Texts are bytes (GBK in practice) and are never converted.
// - Files are read with CR LF or LF line ends and written with CR LF.
// - Names are indexed when the file is parsed: parsing is linear in the file's size and a look-up
//   costs the same however long the file is.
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
  // Removes the key line ReadString reads (as the Windows functions do when given no value);
  // a later line of the same name in that section is read from then on. Every other line stays.
  // False, and nothing changed, when there is no such key.
  bool DeleteKey(std::string_view section, std::string_view key);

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

  // Reads the file at `path` again, lets `write` change it and saves it: what others wrote
  // meanwhile (another section, a comment) stays. A file that exists but cannot be read is not
  // written at all, since saving would replace what it holds with our keys alone.
  template <typename Write>
  static SaveResult Update(const std::filesystem::path& path, Write&& write) {
    ProfileFile file;
    const LoadResult loaded = file.Load(path);
    if (!loaded.ok) return {false, loaded.error};
    write(file);
    return file.Save(path);
  }

 private:
  // The file is held as its bytes plus an index. Only the lines a look-up or a write can reach
  // get an entry of their own: the header of the first section of each name and, inside such a
  // section, the first key line of each name. Every other line (blank lines, comments, later
  // duplicates, sections hidden behind an earlier one of the same name) belongs to a run of lines
  // kept as a byte range, so memory stays a small multiple of the file and every look-up costs the
  // same whatever the file's length.
  static constexpr uint32_t kNone = UINT32_MAX;
  enum class Kind : uint8_t { kRun, kSection, kKey };
  struct Entry {
    uint32_t begin = 0;       // offset in bytes_, or index in written_ for a written line
    uint32_t size = 0;        // the line without its line end; a run: all its bytes, line ends too
    uint32_t name_begin = 0;  // section or key name, from the start of the line
    uint32_t name_size = 0;
    uint32_t next = kNone;  // the entry after this one in the file
    Kind kind = Kind::kRun;
    bool written = false;
  };
  struct Section {
    uint32_t header = kNone;  // entry of the header line
    // Where a new key of the section goes: after this entry, or inside it (a run) at this offset
    // of bytes_ when the section's last key line is a duplicate kept in a run.
    uint32_t last_key = kNone;
    uint32_t last_key_end = kNone;
  };
  // Open addressing over (owner, name), names compared as SameName compares them. Items are
  // section numbers (owner 0) or key entries (owner: their section's number).
  struct NameIndex {
    struct Slot {
      uint32_t item = kNone;
      uint32_t owner = 0;
      uint32_t hash = 0;
    };
    std::vector<Slot> table;
    size_t used = 0;
  };

  std::string bytes_;                 // the file as parsed
  std::vector<std::string> written_;  // lines written since, each whole
  std::vector<Entry> entries_;
  uint32_t head_ = kNone;
  uint32_t tail_ = kNone;
  std::vector<Section> sections_;  // first section of each name, in file order
  NameIndex section_index_;
  NameIndex key_index_;

  static ProfileFile ParseOwned(std::string bytes);
  std::string_view LineOf(const Entry& entry) const;
  std::string_view NameOf(const Entry& entry) const;
  uint32_t FindSection(std::string_view section) const;            // number, or kNone
  uint32_t FindKey(uint32_t section, std::string_view key) const;  // entry, or kNone
  // Links an entry after `after` (kNone: at the end of the file) and gives its number.
  uint32_t Link(const Entry& entry, uint32_t after);
  // Index and link a section header or key line named `name` unless one of that name is there
  // already: gives kNone when it did, else the section number or entry found (nothing changed).
  uint32_t FileSection(std::string_view name, const Entry& header, uint32_t after);
  uint32_t FileKey(uint32_t section, std::string_view name, const Entry& key, uint32_t after);
  // An entry, not linked yet, for a line this object writes.
  Entry WrittenLine(std::string text);
  void AppendToRun(uint32_t& run, size_t begin, size_t end);
};

// The reader takes away blanks around a value and one pair of quotes around it (as the Windows
// profile functions do). A text that would lose either is given inside double quotes, which the
// reader takes away again; every other text is given as it is. Write texts typed by a user
// through this, so they come back as typed.
std::string ProfileText(std::string_view text);

}  // namespace kq
