#include "core/profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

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
std::string WriteError(const fs::path& path) { return "无法写入文件 " + PathText(path); }

// An existing file we may not write: the read-only attribute on Windows, no write permission bit
// at all on POSIX (checked on the bits, because root passes every access() test), or no write
// access for the user we run as.
bool IsReadOnly(const fs::path& path, fs::perms perms) {
  constexpr fs::perms kAnyWrite =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if ((perms & kAnyWrite) == fs::perms::none) return true;
#ifndef _WIN32
  if (::access(path.c_str(), W_OK) != 0) return true;
#endif
  return false;
}

// Creates `path` only if it does not exist yet; -1 on failure (errno EEXIST when it does).
int CreateNewFile(const fs::path& path) {
#ifdef _WIN32
  return ::_wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  return ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
#endif
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const unsigned chunk = static_cast<unsigned>(std::min<size_t>(bytes.size(), 1u << 20));
#ifdef _WIN32
    const auto written = ::_write(fd, bytes.data(), chunk);
#else
    const auto written = ::write(fd, bytes.data(), chunk);
#endif
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Data on the disk before the rename, so a crash cannot leave an empty file in the old one's place.
bool SyncAndClose(int fd) {
#ifdef _WIN32
  const bool synced = ::_commit(fd) == 0;
  return ::_close(fd) == 0 && synced;
#else
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
#endif
}

}  // namespace

ProfileFile ProfileFile::Parse(std::string_view bytes) {
  ProfileFile file;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t end = bytes.find_first_of("\r\n", pos);
    Line line;
    line.text = std::string(bytes.substr(pos, end == std::string_view::npos ? end : end - pos));
    if (end == std::string_view::npos) {
      pos = bytes.size();
    } else {
      pos = end + 1;
      if (bytes[end] == '\r' && pos < bytes.size() && bytes[pos] == '\n') ++pos;
    }

    const std::string_view text = TrimBlanks(line.text);
    if (text.empty() || text.front() == ';') {
      // comment or blank line
    } else if (text.front() == '[') {
      const size_t close = text.find(']');
      if (close != std::string_view::npos) {
        line.kind = Line::Kind::kSection;
        line.name = std::string(TrimBlanks(text.substr(1, close - 1)));
      }
    } else if (const size_t equals = text.find('='); equals != std::string_view::npos) {
      line.kind = Line::Kind::kKey;
      line.name = std::string(TrimBlanks(text.substr(0, equals)));
      line.value = std::string(Unquote(TrimBlanks(text.substr(equals + 1))));
    }
    file.lines_.push_back(std::move(line));
  }
  return file;
}

ProfileFile::LoadResult ProfileFile::Load(const fs::path& path) {
  lines_.clear();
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
  char buffer[64 * 1024];
  while (bytes.size() <= kMaxFileSize) {
    const size_t want = std::min<size_t>(sizeof buffer, kMaxFileSize + 1 - bytes.size());
    in.read(buffer, static_cast<std::streamsize>(want));
    bytes.append(buffer, static_cast<size_t>(in.gcount()));
    if (!in) break;
  }
  if (in.bad() || (!in.eof() && bytes.size() <= kMaxFileSize)) return {false, ReadError(path)};
  if (bytes.size() > kMaxFileSize) return {false, ReadError(path) + "（文件过大）"};
  *this = Parse(bytes);
  return {true, {}};
}

size_t ProfileFile::FindSection(std::string_view section) const {
  section = TrimBlanks(section);
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == Line::Kind::kSection && SameName(lines_[i].name, section)) return i;
  }
  return std::string::npos;
}

size_t ProfileFile::FindKey(size_t section_line, std::string_view key) const {
  key = TrimBlanks(key);
  for (size_t i = section_line + 1; i < lines_.size(); ++i) {
    if (lines_[i].kind == Line::Kind::kSection) break;
    if (lines_[i].kind == Line::Kind::kKey && SameName(lines_[i].name, key)) return i;
  }
  return std::string::npos;
}

bool ProfileFile::HasSection(std::string_view section) const {
  return FindSection(section) != std::string::npos;
}

std::vector<std::string> ProfileFile::SectionNames() const {
  std::vector<std::string> names;
  for (const Line& line : lines_) {
    if (line.kind != Line::Kind::kSection) continue;
    bool seen = false;
    for (const std::string& name : names) seen = seen || SameName(name, line.name);
    if (!seen) names.push_back(line.name);
  }
  return names;
}

std::vector<std::string> ProfileFile::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  const size_t start = FindSection(section);
  if (start == std::string::npos) return names;
  for (size_t i = start + 1; i < lines_.size() && lines_[i].kind != Line::Kind::kSection; ++i) {
    if (lines_[i].kind != Line::Kind::kKey) continue;
    bool seen = false;
    for (const std::string& name : names) seen = seen || SameName(name, lines_[i].name);
    if (!seen) names.push_back(lines_[i].name);
  }
  return names;
}

std::optional<std::string> ProfileFile::ReadString(std::string_view section,
                                                   std::string_view key) const {
  const size_t start = FindSection(section);
  if (start == std::string::npos) return std::nullopt;
  const size_t line = FindKey(start, key);
  if (line == std::string::npos) return std::nullopt;
  return lines_[line].value;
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
  // Every line is made by the parser itself, so what this object holds is always what reading
  // the saved file gives back (quotes and blanks around a written value included).
  auto make_line = [](const std::string& text) { return std::move(Parse(text).lines_.front()); };
  // Joined piece by piece: GCC 12 warns falsely about operator+ chains of strings at -O3.
  auto join = [](std::string_view a, std::string_view b, std::string_view c) {
    std::string out;
    out.reserve(a.size() + b.size() + c.size());
    out.append(a).append(b).append(c);
    return out;
  };

  size_t start = FindSection(section);
  if (start == std::string::npos) {
    lines_.push_back(make_line(join("[", section, "]")));
    lines_.push_back(make_line(join(key, "=", value)));
    return;
  }
  if (const size_t line = FindKey(start, key); line != std::string::npos) {
    lines_[line] = make_line(join(lines_[line].name, "=", value));
    return;
  }
  // After the section's last key, so comments and blank lines that close it stay after it.
  size_t insert_at = start + 1;
  for (size_t i = start + 1; i < lines_.size() && lines_[i].kind != Line::Kind::kSection; ++i) {
    if (lines_[i].kind == Line::Kind::kKey) insert_at = i + 1;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert_at),
                make_line(join(key, "=", value)));
}

void ProfileFile::WriteInteger(std::string_view section, std::string_view key, int64_t value) {
  WriteString(section, key, std::to_string(value));
}

void ProfileFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

std::string ProfileFile::Serialize() const {
  std::string bytes;
  size_t size = 0;
  for (const Line& line : lines_) size += line.text.size() + 2;
  bytes.reserve(size);
  for (const Line& line : lines_) {
    bytes += line.text;
    bytes += "\r\n";
  }
  return bytes;
}

ProfileFile::SaveResult ProfileFile::Save(const fs::path& path) const {
  std::error_code ec;
  // Through a symbolic link the file it points to is replaced, not the link.
  fs::path target = path;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    target = fs::canonical(path, ec);
    if (ec) return {false, WriteError(path)};
  }
  const fs::file_status status = fs::status(target, ec);
  const bool exists = status.type() != fs::file_type::not_found;
  if (exists) {
    if (ec || status.type() != fs::file_type::regular) return {false, WriteError(path)};
    if (IsReadOnly(target, status.permissions())) return {false, WriteError(path) + "（文件只读）"};
  }

  const std::string bytes = Serialize();
  std::random_device entropy;
  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(entropy()));
    temporary = target;
    temporary += suffix;
    fd = CreateNewFile(temporary);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return {false, WriteError(path)};

  bool ok = WriteAll(fd, bytes);
  ok = SyncAndClose(fd) && ok;
  // The new file keeps the old one's permissions; a file system that cannot store them (FAT)
  // must not stop the save.
  if (ok && exists) fs::permissions(temporary, status.permissions(), ec);
  if (ok) {
    fs::rename(temporary, target, ec);
    ok = !ec;
  }
  if (!ok) {
    fs::remove(temporary, ec);
    return {false, WriteError(path)};
  }
  return {true, {}};
}

}  // namespace kq
