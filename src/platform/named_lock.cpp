#include "platform/named_lock.h"

#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kq {

#ifdef _WIN32

namespace {
class WindowsNamedLock : public NamedLock {
 public:
  explicit WindowsNamedLock(HANDLE handle) : handle_(handle) {}
  ~WindowsNamedLock() override { CloseHandle(handle_); }

 private:
  HANDLE handle_;
};
}  // namespace

std::filesystem::path LockDirectory() { return {}; }

std::unique_ptr<NamedLock> TryAcquireNamedLock(const std::string& name) {
  HANDLE h = CreateMutexA(nullptr, TRUE, name.c_str());
  if (h == nullptr) return nullptr;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(h);
    return nullptr;
  }
  return std::make_unique<WindowsNamedLock>(h);
}

#else

namespace {
class FileLock : public NamedLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {}
  ~FileLock() override { close(fd_); }  // closing the descriptor releases the flock

 private:
  int fd_;
};
}  // namespace

std::filesystem::path LockDirectory() {
  if (const char* dir = std::getenv("KQ742_LOCK_DIR"); dir != nullptr && *dir != '\0') return dir;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run != '\0')
    return std::filesystem::path(run) / "kq742";
  return std::filesystem::path("/tmp") / ("kq742-" + std::to_string(getuid()));
}

std::unique_ptr<NamedLock> TryAcquireNamedLock(const std::string& name) {
  const std::filesystem::path dir = LockDirectory();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // Only the owner may use the folder, so nobody else can hold our lock files.
  chmod(dir.c_str(), 0700);
  const std::filesystem::path file = dir / (name + ".lock");
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<FileLock>(fd);
}

#endif

}  // namespace kq
