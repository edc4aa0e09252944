#include "platform/named_lock.h"

#include <cerrno>
#include <cstdlib>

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

LockResult AcquireNamedLock(const std::string& name) {
  LockResult result;
  HANDLE h = CreateMutexA(nullptr, TRUE, name.c_str());
  if (h == nullptr) {
    // Named mutexes live in the system's namespace, not in a folder: the mutex is the "file".
    result.error = LockError::kFileUnusable;
    result.path = name;
    result.os_error = static_cast<int>(GetLastError());
    return result;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(h);
    result.error = LockError::kHeld;
    return result;
  }
  result.lock = std::make_unique<WindowsNamedLock>(h);
  return result;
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

LockResult Failure(LockError error, const std::filesystem::path& path, int os_error = 0) {
  LockResult result;
  result.error = error;
  result.path = path;
  result.os_error = os_error;
  return result;
}
}  // namespace

std::filesystem::path LockDirectory() {
  if (const char* dir = std::getenv("KQ742_LOCK_DIR"); dir != nullptr && *dir != '\0') return dir;
  // A relative runtime folder is no folder at all (it would depend on where the program was
  // started, so two copies could miss each other): the fallback is used instead.
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && run[0] == '/')
    return std::filesystem::path(run) / "kq742";
  return std::filesystem::path("/tmp") / ("kq742-" + std::to_string(getuid()));
}

LockResult AcquireNamedLock(const std::string& name) {
  const std::filesystem::path dir = LockDirectory();
  const bool created = mkdir(dir.c_str(), 0700) == 0;
  if (!created && errno != EEXIST) return Failure(LockError::kFolderUnusable, dir, errno);

  // Anyone may have made a folder of our name under /tmp before us, to hold our locks or to
  // point us at files of theirs: only a real folder of ours that nobody else may enter is used.
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return Failure(LockError::kFolderUnusable, dir, errno);
  if (S_ISLNK(st.st_mode)) return Failure(LockError::kFolderIsLink, dir);
  if (!S_ISDIR(st.st_mode)) return Failure(LockError::kFolderNotDirectory, dir);
  const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return Failure(LockError::kFolderUnusable, dir, errno);
  // Checked on the folder opened, so that swapping the name afterwards changes nothing.
  if (fstat(dir_fd, &st) != 0) {
    const int error = errno;
    close(dir_fd);
    return Failure(LockError::kFolderUnusable, dir, error);
  }
  if (st.st_uid != geteuid()) {
    close(dir_fd);
    return Failure(LockError::kFolderNotOwned, dir);
  }
  if (created) {
    fchmod(dir_fd, 0700);  // the umask may have taken bits away from our own new folder
  } else if ((st.st_mode & 0777) != 0700) {
    close(dir_fd);
    LockResult result = Failure(LockError::kFolderOpenToOthers, dir);
    result.mode = st.st_mode & 0777;
    return result;
  }

  const std::string file = name + ".lock";
  const int fd = openat(dir_fd, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  const int open_error = errno;
  close(dir_fd);
  if (fd < 0) return Failure(LockError::kFileUnusable, dir / file, open_error);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) return Failure(LockError::kHeld, dir / file);
    return Failure(LockError::kFileUnusable, dir / file, error);
  }
  LockResult result;
  result.lock = std::make_unique<FileLock>(fd);
  return result;
}

#endif

std::unique_ptr<NamedLock> TryAcquireNamedLock(const std::string& name) {
  return AcquireNamedLock(name).lock;
}

}  // namespace kq
