#include "core/file_io.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kq {
namespace fs = std::filesystem;

namespace {

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string CannotWrite(const fs::path& path) { return "无法写入文件 " + Utf8(path); }

// Thin wrappers over the descriptor calls, so that data reaches the disk before a rename makes
// it the file (a plain stream only hands it to the system).
#ifdef _WIN32
int OpenNew(const fs::path& p, fs::perms) {
  return _wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int OpenExisting(const fs::path& p) { return _wopen(p.c_str(), _O_WRONLY | _O_BINARY); }
// One write of at most `size` bytes at `offset`; the count written, or -1.
int64_t WriteOnce(int fd, uint64_t offset, const uint8_t* data, size_t size) {
  if (_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return -1;
  return _write(fd, data, static_cast<unsigned>(std::min<size_t>(size, 1u << 30)));
}
uint64_t FileLength(int fd) {
  const __int64 length = _filelengthi64(fd);
  return length < 0 ? 0 : static_cast<uint64_t>(length);
}
bool CutTo(int fd, uint64_t length) { return _chsize_s(fd, static_cast<__int64>(length)) == 0; }
bool Sync(int fd) { return _commit(fd) == 0; }
bool Close(int fd) { return _close(fd) == 0; }
#else
// `perms`: the mode the file is created with (less the umask).
int OpenNew(const fs::path& p, fs::perms perms) {
  return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                static_cast<mode_t>(perms & fs::perms::all));
}
int OpenExisting(const fs::path& p) { return ::open(p.c_str(), O_WRONLY | O_CLOEXEC); }
int64_t WriteOnce(int fd, uint64_t offset, const uint8_t* data, size_t size) {
  return ::pwrite(fd, data, std::min<size_t>(size, 1u << 30), static_cast<off_t>(offset));
}
uint64_t FileLength(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}
bool CutTo(int fd, uint64_t length) { return ::ftruncate(fd, static_cast<off_t>(length)) == 0; }
bool Sync(int fd) {
#ifdef __APPLE__
  return ::fsync(fd) == 0;
#else
  return ::fdatasync(fd) == 0;
#endif
}
bool Close(int fd) { return ::close(fd) == 0; }
#endif

// The simulated disk's free bytes while a SimulatedDiskSpace lives.
std::mutex g_disk_mutex;
std::optional<uint64_t> g_free_bytes;

// How many of `size` bytes at `offset` the simulated disk lets through (all without one).
size_t AllowedBySimulatedDisk(int fd, uint64_t offset, size_t size) {
  const std::lock_guard<std::mutex> lock(g_disk_mutex);
  if (!g_free_bytes) return size;
  const uint64_t length = FileLength(fd);
  const uint64_t end = offset + size;
  const uint64_t growth = end > length ? end - std::max(offset, length) : 0;
  const uint64_t granted = std::min(growth, *g_free_bytes);
  *g_free_bytes -= granted;
  return static_cast<size_t>(size - (growth - granted));
}

// An existing file we may not write: the read-only attribute on Windows, no write permission bit
// at all on POSIX (checked on the bits, because root passes every access() test), or no write
// access for the user we run as. Such a file is refused, never replaced behind its owner's back.
bool IsReadOnly(const fs::path& path, fs::perms perms) {
  constexpr fs::perms kAnyWrite =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if ((perms & kAnyWrite) == fs::perms::none) return true;
#ifdef _WIN32
  (void)path;  // the attribute is all Windows has to say (access() checks nothing else)
#else
  if (::access(path.c_str(), W_OK) != 0) return true;
#endif
  return false;
}

// Temporary files of `target` ("<name>.<8 hex digits>.tmp") left by a write that never finished
// (the program was killed in the middle): once the file has been written whole they are of no
// use, and a record file's may be as large as the file. Only those older than a few minutes go, so
// a write of another process that is still running is never disturbed.
void RemoveStaleTemporaries(const fs::path& target) {
  // Native strings: a name that has no UTF-8 or ANSI form must not throw after the file is
  // written.
  using Char = fs::path::value_type;
  const fs::path::string_type name = target.filename().native();
  const auto is_hex = [](Char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  const fs::path::string_type tmp = fs::path(".tmp").native();
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator
           it(target.parent_path().empty() ? fs::path(".") : target.parent_path(), ec),
       end;
       !ec && it != end; it.increment(ec)) {
    const fs::path::string_type entry = it->path().filename().native();
    if (entry.size() != name.size() + 13 || entry.compare(0, name.size(), name) != 0 ||
        entry[name.size()] != '.' || entry.compare(entry.size() - 4, 4, tmp) != 0 ||
        !std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(name.size()) + 1, entry.end() - 4,
                     is_hex)) {
      continue;
    }
    std::error_code entry_ec;
    const auto written = fs::last_write_time(it->path(), entry_ec);
    if (!entry_ec && now - written > std::chrono::minutes(10) && it->is_regular_file(entry_ec)) {
      fs::remove(it->path(), entry_ec);
    }
  }
}

}  // namespace

bool WriteToFileAt(int fd, uint64_t offset, std::span<const uint8_t> data) {
  while (!data.empty()) {
    const size_t allowed = AllowedBySimulatedDisk(fd, offset, data.size());
    if (allowed == 0) {
      errno = ENOSPC;
      return false;
    }
    const int64_t written = WriteOnce(fd, offset, data.data(), allowed);
#ifndef _WIN32
    if (written < 0 && errno == EINTR) continue;
#endif
    if (written <= 0) return false;
    data = data.subspan(static_cast<size_t>(written));
    offset += static_cast<uint64_t>(written);
  }
  return true;
}

SimulatedDiskSpace::SimulatedDiskSpace(uint64_t free_bytes) { SetFreeBytes(free_bytes); }

SimulatedDiskSpace::~SimulatedDiskSpace() {
  const std::lock_guard<std::mutex> lock(g_disk_mutex);
  g_free_bytes.reset();
}

void SimulatedDiskSpace::SetFreeBytes(uint64_t free_bytes) {
  const std::lock_guard<std::mutex> lock(g_disk_mutex);
  g_free_bytes = free_bytes;
}

uint64_t SimulatedDiskSpace::free_bytes() const {
  const std::lock_guard<std::mutex> lock(g_disk_mutex);
  return g_free_bytes.value_or(0);
}

std::string WriteFileReplacing(const fs::path& path, std::span<const uint8_t> bytes) {
  std::error_code ec;
  // Through a symbolic link the file it points to is replaced, not the link.
  fs::path target = path;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    target = fs::canonical(path, ec);
    if (ec) return CannotWrite(path);
  }
  const fs::file_status status = fs::status(target, ec);
  const bool exists = status.type() != fs::file_type::not_found;
  if (exists) {
    if (ec || status.type() != fs::file_type::regular) return CannotWrite(path);
    if (IsReadOnly(target, status.permissions())) return CannotWrite(path) + "（文件只读）";
  }

  // A file only its owner may read is never readable by others while it is written: the
  // temporary file gets the old one's read and write bits from the start (and our own write).
  constexpr fs::perms kReadWrite = fs::perms::owner_read | fs::perms::owner_write |
                                   fs::perms::group_read | fs::perms::group_write |
                                   fs::perms::others_read | fs::perms::others_write;
  const fs::perms mode =
      exists ? (status.permissions() & kReadWrite) | fs::perms::owner_write : kReadWrite;
  // Same folder as the target, so the rename stays on one file system and replaces atomically.
  std::random_device random;
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
    temp = target;
    temp += suffix;
    fd = OpenNew(temp, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return CannotWrite(path);

  bool ok = WriteToFileAt(fd, 0, bytes);
  ok = ok && Sync(fd);
  ok = Close(fd) && ok;
  // The new file keeps the old one's permissions; a file system that cannot store them (FAT)
  // must not stop the save.
  if (ok && exists) fs::permissions(temp, status.permissions(), ec);
  if (ok) {
    fs::rename(temp, target, ec);
    ok = !ec;
  }
  if (!ok) {
    fs::remove(temp, ec);
    return CannotWrite(path);
  }
  SyncFolderOf(target);
  RemoveStaleTemporaries(target);
  return {};
}

std::string OverwriteFile(const fs::path& path, std::span<const uint8_t> bytes) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() != fs::file_type::not_found) {
    if (ec || status.type() != fs::file_type::regular) return CannotWrite(path);
    if (IsReadOnly(path, status.permissions())) return CannotWrite(path) + "（文件只读）";
  } else if (path.empty() || !path.has_filename()) {
    return CannotWrite(path);
  }
#ifdef _WIN32
  const int fd =
      _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return CannotWrite(path);
#else
  // What the name stands for may change after the look above: opened without waiting (a pipe
  // put there meanwhile would wait for a reader for ever), then checked on the open file, and
  // only then cut.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return CannotWrite(path);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return CannotWrite(path);
  }
#endif
  bool ok = WriteToFileAt(fd, 0, bytes);
  ok = Close(fd) && ok;
  return ok ? std::string() : CannotWrite(path);
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const fs::path& path, uintmax_t max_size) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec || size > max_size) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> data(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (static_cast<uintmax_t>(in.gcount()) != size) return std::nullopt;
  return data;
}

bool IsWriteProtected(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && status.type() == fs::file_type::regular && IsReadOnly(path, status.permissions());
}

#ifdef _WIN32
void SyncFolderOf(const fs::path&) {}  // NTFS makes the rename durable itself
#else
// A rename is only durable once the folder holding the name is flushed too.
void SyncFolderOf(const fs::path& file) {
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}
#endif

bool PatchFile(const fs::path& path, uint64_t offset, std::span<const uint8_t> bytes) {
  const int fd = OpenExisting(path);
  if (fd < 0) return false;
  const uint64_t length = FileLength(fd);
  bool ok = WriteToFileAt(fd, offset, bytes);
  // Half a record appended to a copy of records would read as damage at the next start.
  if (!ok && FileLength(fd) > length) (void)CutTo(fd, length);
  ok = ok && Sync(fd);
  return Close(fd) && ok;
}

}  // namespace kq
