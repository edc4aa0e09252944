#include "core/profile.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <span>
#include <system_error>
#include <utility>

#include "core/file_io.h"

namespace kq {
namespace {

namespace fs = std::filesystem;

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsGbkLeadByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x81 && byte <= 0xFE;
}

// Names are matched like the Windows profile functions match them under code page 936: ASCII
// letters without regard to case, every byte of a double-byte character exactly. The second byte
// of a GBK character may be an ASCII letter (0x40..0x7E) and must not be folded, or two different
// Chinese names could match.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (IsGbkLeadByte(a[i])) {
      if (a[i] != b[i]) return false;
      if (i + 1 < a.size()) {
        ++i;
        if (a[i] != b[i]) return false;
      }
      continue;
    }
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// A line break inside a written name or value would split the line when the file is read
// again, and what follows the break could be read as keys or sections of its own. Only the first
// line is written, which is also all a reader would have got back.
std::string_view FirstLine(std::string_view text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

// What a line is, as the profile functions read it: a section header "[name]" (anything after
// the "]" ignored), a key line "name=value", or neither (blank, comment, anything else). Names are
// trimmed; their place is given from the start of the line.
struct LineShape {
  enum Kind { kOther, kSection, kKey } kind = kOther;
  uint32_t name_begin = 0;
  uint32_t name_size = 0;
};

LineShape ShapeOf(std::string_view line) {
  const std::string_view text = TrimBlanks(line);
  LineShape shape;
  if (text.empty() || text.front() == ';') return shape;
  std::string_view name;
  if (text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return shape;
    shape.kind = LineShape::kSection;
    name = TrimBlanks(text.substr(1, close - 1));
  } else {
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) return shape;
    shape.kind = LineShape::kKey;
    name = TrimBlanks(text.substr(0, equals));
  }
  shape.name_begin = static_cast<uint32_t>(name.data() - line.data());
  shape.name_size = static_cast<uint32_t>(name.size());
  return shape;
}

// The value of a key line whose name ends at `name_end`: after the "=" behind it, trimmed and
// unquoted.
std::string_view ValueOf(std::string_view line, size_t name_end) {
  const size_t equals = line.find('=', name_end);
  return Unquote(TrimBlanks(line.substr(equals + 1)));
}

// A hash that agrees with SameName: ASCII letters folded, double-byte characters taken as they
// are. FNV-1a, started from the owner.
uint32_t NameHash(uint32_t owner, std::string_view name) {
  uint32_t hash = 2166136261u ^ (owner * 0x9E3779B9u);
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (IsGbkLeadByte(c)) {
      hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
      if (++i == name.size()) break;
      c = name[i];
    } else {
      c = FoldAscii(c);
    }
    hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  }
  // The table takes the low bits, which FNV mixes least.
  hash ^= hash >> 16;
  hash *= 0x85EBCA6Bu;
  return hash ^ (hash >> 13);
}

// The item filed under (owner, name), or `none`. `name_of` gives an item's name.
template <typename Index, typename NameOfItem>
uint32_t Find(const Index& index, uint32_t owner, std::string_view name, uint32_t none,
              NameOfItem name_of) {
  if (index.table.empty()) return none;
  const uint32_t hash = NameHash(owner, name);
  const size_t mask = index.table.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const auto& slot = index.table[i];
    if (slot.item == none) return none;
    if (slot.hash == hash && slot.owner == owner && SameName(name_of(slot.item), name)) {
      return slot.item;
    }
  }
}

// Like Find, but when nothing is filed under (owner, name) yet, files `item` there and gives
// `none`: one probe for the look-up and the filing of every line while a file is parsed.
template <typename Index, typename NameOfItem>
uint32_t FindOrFile(Index& index, uint32_t owner, std::string_view name, uint32_t none,
                    NameOfItem name_of, uint32_t item) {
  // At most half full, so probe chains stay short.
  if ((index.used + 1) * 2 > index.table.size()) {
    decltype(index.table) old(std::max<size_t>(64, index.table.size() * 2));
    old.swap(index.table);
    const size_t mask = index.table.size() - 1;
    for (const auto& slot : old) {
      if (slot.item == none) continue;
      size_t i = slot.hash & mask;
      while (index.table[i].item != none) i = (i + 1) & mask;
      index.table[i] = slot;
    }
  }
  const uint32_t hash = NameHash(owner, name);
  const size_t mask = index.table.size() - 1;
  size_t i = hash & mask;
  for (;; i = (i + 1) & mask) {
    const auto& slot = index.table[i];
    if (slot.item == none) break;
    if (slot.hash == hash && slot.owner == owner && SameName(name_of(slot.item), name)) {
      return slot.item;
    }
  }
  index.table[i] = {item, owner, hash};
  ++index.used;
  return none;
}

// Decimal with an optional sign, or "0x" + up to 8 hexadecimal digits taken as a 32-bit pattern.
std::optional<int32_t> ParseProfileInteger(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    if (text.size() > 8) return std::nullopt;
    uint32_t bits = 0;
    for (char c : text) {
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return std::nullopt;
      }
      bits = (bits << 4) | static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(bits);
  }
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > int64_t{1} << 31) return std::nullopt;  // beyond any int32, before overflow
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::string PathText(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string ReadError(const fs::path& path) { return "无法读取文件 " + PathText(path); }

}  // namespace

ProfileFile ProfileFile::Parse(std::string_view bytes) { return ParseOwned(std::string(bytes)); }

ProfileFile ProfileFile::ParseOwned(std::string bytes) {
  // Offsets are 32 bits, far beyond any file Load accepts: bytes past 4 GiB are dropped.
  if (bytes.size() >= kNone) bytes.resize(kNone - 1);
  ProfileFile file;
  file.bytes_ = std::move(bytes);
  const std::string_view all = file.bytes_;
  uint32_t section = kNone;  // the indexed section the lines belong to, kNone for hidden ones
  uint32_t run = kNone;      // the run being extended, kNone after any other entry
  size_t pos = 0;
  while (pos < all.size()) {
    const size_t begin = pos;
    size_t end = pos;
    while (end < all.size() && all[end] != '\n' && all[end] != '\r') ++end;
    pos = end;
    if (pos < all.size()) {
      ++pos;
      if (all[end] == '\r' && pos < all.size() && all[pos] == '\n') ++pos;
    }
    if (end == begin) {  // blank lines are the bulk of some files: no need to look at them
      file.AppendToRun(run, begin, pos);
      continue;
    }
    const LineShape shape = ShapeOf(all.substr(begin, end - begin));
    const std::string_view name = all.substr(begin + shape.name_begin, shape.name_size);
    Entry entry{static_cast<uint32_t>(begin), static_cast<uint32_t>(end - begin), shape.name_begin,
                shape.name_size};
    if (shape.kind == LineShape::kSection) {
      entry.kind = Kind::kSection;
      if (file.FileSection(name, entry, kNone) != kNone) {
        section = kNone;  // hidden behind the first section of its name
      } else {
        section = static_cast<uint32_t>(file.sections_.size() - 1);
        run = kNone;
        continue;
      }
    } else if (shape.kind == LineShape::kKey && section != kNone) {
      entry.kind = Kind::kKey;
      if (file.FileKey(section, name, entry, kNone) == kNone) {
        run = kNone;
        continue;
      }
      // A later key of the same name is never read, but new keys still go after it.
      file.AppendToRun(run, begin, pos);
      file.sections_[section].last_key = run;
      file.sections_[section].last_key_end = static_cast<uint32_t>(pos);
      continue;
    }
    file.AppendToRun(run, begin, pos);
  }
  return file;
}

void ProfileFile::AppendToRun(uint32_t& run, size_t begin, size_t end) {
  if (run == kNone) run = Link(Entry{static_cast<uint32_t>(begin), 0, 0, 0}, kNone);
  entries_[run].size = static_cast<uint32_t>(end - entries_[run].begin);
}

uint32_t ProfileFile::Link(const Entry& entry, uint32_t after) {
  const auto index = static_cast<uint32_t>(entries_.size());
  entries_.push_back(entry);
  if (after == kNone) {
    if (tail_ == kNone) {
      head_ = index;
    } else {
      entries_[tail_].next = index;
    }
    tail_ = index;
  } else {
    entries_[index].next = entries_[after].next;
    entries_[after].next = index;
    if (tail_ == after) tail_ = index;
  }
  return index;
}

uint32_t ProfileFile::FileSection(std::string_view name, const Entry& header, uint32_t after) {
  const auto section = static_cast<uint32_t>(sections_.size());
  const uint32_t found = FindOrFile(
      section_index_, 0, name, kNone,
      [this](uint32_t s) { return NameOf(entries_[sections_[s].header]); }, section);
  if (found != kNone) return found;
  const uint32_t entry = Link(header, after);
  sections_.push_back({entry, entry, kNone});
  return kNone;
}

uint32_t ProfileFile::FileKey(uint32_t section, std::string_view name, const Entry& key,
                              uint32_t after) {
  const auto entry = static_cast<uint32_t>(entries_.size());
  const uint32_t found = FindOrFile(
      key_index_, section, name, kNone, [this](uint32_t e) { return NameOf(entries_[e]); }, entry);
  if (found != kNone) return found;
  Link(key, after);
  sections_[section].last_key = entry;
  sections_[section].last_key_end = kNone;
  return kNone;
}

ProfileFile::Entry ProfileFile::WrittenLine(std::string text) {
  const LineShape shape = ShapeOf(text);
  Entry entry{static_cast<uint32_t>(written_.size()), static_cast<uint32_t>(text.size()),
              shape.name_begin, shape.name_size};
  entry.kind = shape.kind == LineShape::kSection ? Kind::kSection
               : shape.kind == LineShape::kKey   ? Kind::kKey
                                                 : Kind::kRun;
  entry.written = true;
  written_.push_back(std::move(text));
  return entry;
}

std::string_view ProfileFile::LineOf(const Entry& entry) const {
  if (entry.written) return written_[entry.begin];
  return std::string_view(bytes_).substr(entry.begin, entry.size);
}

std::string_view ProfileFile::NameOf(const Entry& entry) const {
  return LineOf(entry).substr(entry.name_begin, entry.name_size);
}

ProfileFile::LoadResult ProfileFile::Load(const fs::path& path) {
  *this = ProfileFile();
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return {true, {}};
  if (ec || status.type() != fs::file_type::regular) return {false, ReadError(path)};
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) return {false, ReadError(path)};
  if (size > kMaxFileSize) return {false, ReadError(path) + "（文件过大）"};

  std::ifstream in(path, std::ios::binary);
  if (!in) return {false, ReadError(path)};
  // The size may have changed since it was asked for: read at most one byte beyond the limit.
  std::string bytes;
  bytes.reserve(static_cast<size_t>(size) + 1);
  char buffer[64 * 1024];
  while (bytes.size() <= kMaxFileSize) {
    const size_t want = std::min<size_t>(sizeof buffer, kMaxFileSize + 1 - bytes.size());
    in.read(buffer, static_cast<std::streamsize>(want));
    bytes.append(buffer, static_cast<size_t>(in.gcount()));
    if (!in) break;
  }
  if (in.bad() || (!in.eof() && bytes.size() <= kMaxFileSize)) return {false, ReadError(path)};
  if (bytes.size() > kMaxFileSize) return {false, ReadError(path) + "（文件过大）"};
  *this = ParseOwned(std::move(bytes));
  return {true, {}};
}

uint32_t ProfileFile::FindSection(std::string_view section) const {
  return Find(section_index_, 0, TrimBlanks(section), kNone,
              [this](uint32_t s) { return NameOf(entries_[sections_[s].header]); });
}

uint32_t ProfileFile::FindKey(uint32_t section, std::string_view key) const {
  return Find(key_index_, section, TrimBlanks(key), kNone,
              [this](uint32_t e) { return NameOf(entries_[e]); });
}

bool ProfileFile::HasSection(std::string_view section) const {
  return FindSection(section) != kNone;
}

std::vector<std::string> ProfileFile::SectionNames() const {
  std::vector<std::string> names;
  names.reserve(sections_.size());
  for (const Section& s : sections_) names.emplace_back(NameOf(entries_[s.header]));
  return names;
}

std::vector<std::string> ProfileFile::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  const uint32_t s = FindSection(section);
  if (s == kNone) return names;
  for (uint32_t e = entries_[sections_[s].header].next;
       e != kNone && entries_[e].kind != Kind::kSection; e = entries_[e].next) {
    if (entries_[e].kind == Kind::kKey) names.emplace_back(NameOf(entries_[e]));
  }
  return names;
}

std::optional<std::string> ProfileFile::ReadString(std::string_view section,
                                                   std::string_view key) const {
  const uint32_t s = FindSection(section);
  if (s == kNone) return std::nullopt;
  const uint32_t e = FindKey(s, key);
  if (e == kNone) return std::nullopt;
  const Entry& entry = entries_[e];
  return std::string(ValueOf(LineOf(entry), entry.name_begin + entry.name_size));
}

std::string ProfileFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view default_value) const {
  std::optional<std::string> value = ReadString(section, key);
  return value ? std::move(*value) : std::string(default_value);
}

int32_t ProfileFile::ReadInteger(std::string_view section, std::string_view key,
                                 int32_t default_value) const {
  const std::optional<std::string> text = ReadString(section, key);
  if (!text) return default_value;
  return ParseProfileInteger(*text).value_or(default_value);
}

bool ProfileFile::ReadBool(std::string_view section, std::string_view key,
                           bool default_value) const {
  const std::optional<std::string> text = ReadString(section, key);
  if (!text) return default_value;
  const std::optional<int32_t> value = ParseProfileInteger(*text);
  return value ? *value != 0 : default_value;
}

void ProfileFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  section = FirstLine(TrimBlanks(section));
  key = FirstLine(TrimBlanks(key));
  value = FirstLine(value);
  // Joined piece by piece: GCC 12 warns falsely about operator+ chains of strings at -O3.
  auto join = [](std::string_view a, std::string_view b, std::string_view c) {
    std::string out;
    out.reserve(a.size() + b.size() + c.size());
    out.append(a).append(b).append(c);
    return out;
  };
  // A line reads back as what it was written for unless a name holds what the line syntax gives
  // a meaning to ("]" in a section name, "=" in a key name, a leading ";" or "["). Such a write is
  // made as it stands and the whole file indexed again, so that what this object holds is always
  // what reading the saved file gives back.
  bool reindex = false;
  auto reads_back = [&](const Entry& entry, Kind kind, std::string_view name) {
    if (entry.kind != kind || NameOf(entry) != name) reindex = true;
  };

  const uint32_t s = FindSection(section);
  if (s == kNone) {
    const Entry header = WrittenLine(join("[", section, "]"));
    reads_back(header, Kind::kSection, section);
    const Entry line = WrittenLine(join(key, "=", value));
    reads_back(line, Kind::kKey, key);
    if (reindex) {
      Link(header, kNone);
      Link(line, kNone);
    } else {
      FileSection(section, header, kNone);
      FileKey(static_cast<uint32_t>(sections_.size() - 1), key, line, kNone);
    }
  } else if (const uint32_t e = FindKey(s, key); e != kNone) {
    // Replaced where it stands, under the file's own spelling of the name, which the line syntax
    // reads back as it is.
    Entry& entry = entries_[e];
    std::string text = join(NameOf(entry), "=", value);
    entry.name_begin = 0;
    entry.size = static_cast<uint32_t>(text.size());
    if (entry.written) {
      written_[entry.begin] = std::move(text);
    } else {
      entry.begin = static_cast<uint32_t>(written_.size());
      entry.written = true;
      written_.push_back(std::move(text));
    }
    return;
  } else {
    // After the section's last key, so comments and blank lines that close it stay after it.
    Section& target = sections_[s];
    uint32_t after = target.last_key;
    if (target.last_key_end != kNone) {
      // The last key line is inside a run: the run is cut after it.
      Entry& head = entries_[after];
      const uint32_t end = head.begin + head.size;
      if (target.last_key_end < end) {
        head.size = target.last_key_end - head.begin;
        Link(Entry{target.last_key_end, end - target.last_key_end, 0, 0}, after);
      }
    }
    const Entry line = WrittenLine(join(key, "=", value));
    reads_back(line, Kind::kKey, key);
    if (reindex) {
      Link(line, after);
    } else {
      FileKey(s, key, line, after);
    }
  }
  if (reindex) *this = ParseOwned(Serialize());
}

bool ProfileFile::DeleteKey(std::string_view section, std::string_view key) {
  const uint32_t s = FindSection(section);
  if (s == kNone) return false;
  const uint32_t e = FindKey(s, key);
  if (e == kNone) return false;
  uint32_t before = kNone;
  for (uint32_t i = head_; i != e; i = entries_[i].next) before = i;
  if (before == kNone) {
    head_ = entries_[e].next;
  } else {
    entries_[before].next = entries_[e].next;
  }
  if (tail_ == e) tail_ = before;
  // A later duplicate of the name, kept in a run until now, becomes the line that is read, and
  // the section's last key may have been this one: indexed again from what the file now holds.
  // Rare enough that the cost of a parse does not matter.
  *this = ParseOwned(Serialize());
  return true;
}

void ProfileFile::WriteInteger(std::string_view section, std::string_view key, int64_t value) {
  WriteString(section, key, std::to_string(value));
}

void ProfileFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

std::string ProfileFile::Serialize() const {
  std::string bytes;
  // Exact for CR LF files; LF-only files grow by their line count.
  bytes.reserve(bytes_.size() + 2 * written_.size() + 64);
  for (uint32_t e = head_; e != kNone; e = entries_[e].next) {
    const Entry& entry = entries_[e];
    if (entry.kind != Kind::kRun || entry.written) {
      bytes += LineOf(entry);
      bytes += "\r\n";
      continue;
    }
    // Every line of the run with its line end made CR LF.
    std::string_view run = LineOf(entry);
    while (!run.empty()) {
      const size_t end = run.find_first_of("\r\n");
      if (end == std::string_view::npos) {
        bytes += run;
        bytes += "\r\n";
        break;
      }
      bytes += run.substr(0, end);
      bytes += "\r\n";
      size_t next = end + 1;
      if (run[end] == '\r' && next < run.size() && run[next] == '\n') ++next;
      run.remove_prefix(next);
    }
  }
  return bytes;
}

ProfileFile::SaveResult ProfileFile::Save(const fs::path& path) const {
  const std::string bytes = Serialize();
  const std::string error = WriteFileReplacing(
      path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  return {error.empty(), error};
}

std::string ProfileText(std::string_view text) {
  const bool edge_blank = !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()));
  const bool quoted = text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
                      text.back() == text.front();
  return edge_blank || quoted ? '"' + std::string(text) + '"' : std::string(text);
}

}  // namespace kq
