#include "core/serial_log.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "core/file_io.h"

namespace kq {
namespace {

constexpr uintmax_t kMaxLogSize = 64u << 20;

std::string Name(const std::filesystem::path& path) {
  const std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

// Splits file bytes into lines the way a string list loads a text file: CR LF, lone CR and lone
// LF end a line; a last line without an end still counts.
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Holds the log's folder locked while the day's file is looked at and written, so that stations
// sharing the folder never write at the same place or replace each other's lines. On POSIX the
// folder itself is flocked (no lock file lies about). Windows cannot lock a folder, so a byte of a
// hidden file beside the day files is locked instead; the file stays for good, since deleting it
// while another station waits on it would let a third lock a new one beside it. Best effort:
// where the lock cannot be had (a share without locks, a folder we may not create in), writing
// goes on as before.
class FolderLock {
 public:
#ifdef _WIN32
  // No day's file (YYYY-MM-DD.TXT) can have this name.
  static constexpr wchar_t kLockFileName[] = L".serials.lock";
#endif

  explicit FolderLock(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
#ifndef _WIN32
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
      close(fd_);
      fd_ = -1;
    }
#else
    // Read access is all a lock needs, so a lock file someone made read-only still works. Full
    // sharing: holding it never stands in the way of a rename, a listing or a delete.
    handle_ = CreateFileW((folder / kLockFileName).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle_ != INVALID_HANDLE_VALUE) {
      OVERLAPPED at = {};
      if (!LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
      }
    }
#endif
  }
  ~FolderLock() {
#ifndef _WIN32
    if (fd_ >= 0) close(fd_);  // closing lets go of the lock
#else
    if (handle_ != INVALID_HANDLE_VALUE) {
      // Unlocked before the close: a lock left to the close may linger a while after it.
      OVERLAPPED at = {};
      UnlockFileEx(handle_, 0, 1, 0, &at);
      CloseHandle(handle_);
    }
#endif
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
#ifndef _WIN32
  int fd_ = -1;
#else
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#endif
};

enum class Append { kDone, kMoved, kFailed };

std::span<const uint8_t> AsBytes(const std::string& data) {
  return std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

// Writes all of `data` at the end of the file, or nothing: a short write is cut back off. kMoved:
// the file no longer ends where we left it (someone else wrote it), and nothing was written.
Append AppendWhole(const std::filesystem::path& path, uintmax_t expected_size,
                   const std::string& data) {
#ifdef _WIN32
  // Descriptor calls, not a FILE: bytes a failed flush left in a stream's buffer would be written
  // by the close, after the cut, as half a line.
  const int fd = _wopen(path.c_str(), _O_WRONLY | _O_BINARY);
  if (fd < 0) return Append::kFailed;
  if (_lseeki64(fd, 0, SEEK_END) != static_cast<__int64>(expected_size)) {
    _close(fd);
    return Append::kMoved;
  }
  bool ok = WriteToFileAt(fd, expected_size, AsBytes(data));
  if (ok) ok = _commit(fd) == 0;
  if (!ok) (void)_chsize_s(fd, static_cast<__int64>(expected_size));
  ok = (_close(fd) == 0) && ok;
  return ok ? Append::kDone : Append::kFailed;
#else
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return Append::kFailed;
  // Only our own bytes are ever cut back: what another writer added stays.
  if (lseek(fd, 0, SEEK_END) != static_cast<off_t>(expected_size)) {
    close(fd);
    return Append::kMoved;
  }
  bool ok = WriteToFileAt(fd, expected_size, AsBytes(data));
  if (ok) ok = fdatasync(fd) == 0;
  if (!ok && ftruncate(fd, static_cast<off_t>(expected_size)) != 0) {
    // Nothing more can be done here; the next write finds the size changed and reads it again.
  }
  ok = (close(fd) == 0) && ok;
  return ok ? Append::kDone : Append::kFailed;
#endif
}

// Whether the file exists and, if so, its size. False when the probe itself fails (no permission,
// a share gone offline, a loop of links, not a plain file): that is never "no file yet".
bool ProbeFile(const std::filesystem::path& path, bool* exists, uintmax_t* size) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    *exists = false;
    *size = 0;
    return true;
  }
  if (ec) return false;
  *exists = true;
  *size = std::filesystem::file_size(path, ec);
  return !ec;
}

}  // namespace

std::filesystem::path SerialLog::PathFor(const std::filesystem::path& station, int year, int month,
                                         int day) {
  char name[32];
  std::snprintf(name, sizeof name, "%04d-%02d-%02d.TXT", year, month, day);
  return station / kFolderName / name;
}

std::string SerialLog::LineFor(std::string_view asn) {
  std::string line(asn);
  for (char& c : line) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  return line;
}

SerialLog::Status SerialLog::Open(const std::filesystem::path& path) {
  path_ = path;
  lines_.clear();
  synced_lines_ = 0;
  synced_size_ = 0;
  file_matches_ = false;
  loaded_ = false;
  std::error_code ec;
  std::filesystem::create_directory(path.parent_path(), ec);
  const Status loaded = Load();
  // Said at the start, not only at the first serial: nothing can be written there.
  if (loaded.ok && !std::filesystem::is_directory(path.parent_path(), ec)) {
    return {false, "无法创建文件夹 " + Name(path.parent_path())};
  }
  return loaded;
}

SerialLog::Status SerialLog::Load() {
  const Status unreadable{false, "无法读取序列号文件 " + Name(path_)};
  bool exists = false;
  uintmax_t size = 0;
  if (!ProbeFile(path_, &exists, &size)) return unreadable;
  if (!exists) {
    // No file yet: the first serial creates it.
    loaded_ = true;
    return {};
  }
  if (size > kMaxLogSize) {
    return {false, "无法读取序列号文件 " + Name(path_) + "（文件大于64 MiB）"};
  }
  const std::optional<std::vector<uint8_t>> data = ReadWholeFile(path_, kMaxLogSize);
  if (!data) return unreadable;
  const std::string bytes(data->begin(), data->end());
  // The file's lines come first; serials this run could not write yet follow them.
  std::vector<std::string> merged = SplitLines(bytes);
  const size_t file_lines = merged.size();
  merged.insert(merged.end(), lines_.begin(), lines_.end());
  lines_ = std::move(merged);
  synced_lines_ = file_lines;
  synced_size_ = bytes.size();  // what was read, should the file have changed since the probe
  // Appending is only right when the file is already exactly what writing the list gives.
  file_matches_ = bytes == Serialize(0, file_lines);
  loaded_ = true;
  return {};
}

std::string SerialLog::Serialize(size_t from, size_t to) const {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    out += lines_[i];
    out += "\r\n";
  }
  return out;
}

SerialLog::Status SerialLog::Add(std::string_view asn) {
  lines_.push_back(LineFor(asn));
  return Flush();
}

SerialLog::Status SerialLog::Close() { return Flush(); }

SerialLog::Status SerialLog::Flush() {
  if (synced()) return {};
  if (path_.empty()) return {false, "序列号文件未打开"};
  const FolderLock lock(path_);
  if (!loaded_) {
    if (Status status = Load(); !status.ok) return status;
  }
  // A station without the lock may still write the file between our look at it and our append:
  // then we look again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    bool exists = false;
    uintmax_t size = 0;
    // A file we cannot even look at may hold lines we do not know: leave it alone.
    if (!ProbeFile(path_, &exists, &size)) return {false, "无法写入序列号文件 " + Name(path_)};
    // A write-protected day file is its owner's to change, also for root.
    if (exists && IsWriteProtected(path_)) {
      return {false, "无法写入序列号文件 " + Name(path_) + "（文件只读）"};
    }
    if (exists && size != synced_size_) {
      // Written behind our back (another station on a shared folder, an operator's editor): its
      // lines are the day's lines now, and this run's serials not written yet follow them.
      lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(synced_lines_));
      synced_lines_ = 0;
      loaded_ = false;
      if (Status status = Load(); !status.ok) return status;
      if (!ProbeFile(path_, &exists, &size)) return {false, "无法写入序列号文件 " + Name(path_)};
    }
    if (!file_matches_ || !exists || size != synced_size_) break;
    const std::string data = Serialize(synced_lines_, lines_.size());
    switch (AppendWhole(path_, synced_size_, data)) {
      case Append::kDone:
        synced_size_ += data.size();
        synced_lines_ = lines_.size();
        return {};
      case Append::kMoved:
        continue;
      case Append::kFailed:
        return RewriteAll();  // a file that cannot be appended to may still be replaced
    }
  }
  return RewriteAll();
}

SerialLog::Status SerialLog::RewriteAll() {
  const std::string data = Serialize(0, lines_.size());
  if (!WriteFileReplacing(path_, AsBytes(data)).empty()) {
    file_matches_ = false;
    return {false, "无法写入序列号文件 " + Name(path_)};
  }
  synced_size_ = data.size();
  synced_lines_ = lines_.size();
  file_matches_ = true;
  return {};
}

}  // namespace kq
