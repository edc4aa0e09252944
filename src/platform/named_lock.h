// Named locks that the operating system releases when the process ends: the single-instance lock
// of the program and the lock that marks the instrument as in use.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace kq {

class NamedLock {
 public:
  virtual ~NamedLock() = default;
};

enum class LockError {
  kNone,
  kHeld,                // another process (or another holder in this process) has the lock
  kFolderUnusable,      // the lock folder could not be created or opened (`os_error`)
  kFolderIsLink,        // the lock folder is a symbolic link
  kFolderNotDirectory,  // something other than a folder has its name
  kFolderNotOwned,      // the lock folder belongs to another user
  kFolderOpenToOthers,  // the lock folder's mode is not 0700 (`mode`)
  kFileUnusable,        // the lock file could not be created or opened (`os_error`)
};

struct LockResult {
  std::unique_ptr<NamedLock> lock;  // set when the lock was taken
  LockError error = LockError::kNone;
  std::filesystem::path path;  // the folder or file the error is about
  int os_error = 0;            // errno (GetLastError on Windows) where the system refused
  unsigned mode = 0;           // the folder's permission bits, for kFolderOpenToOthers

  bool ok() const { return error == LockError::kNone; }
};

// Takes the lock `name` for this process. On POSIX systems the lock is an flock on a file in
// `LockDirectory()`. The folder is created with mode 0700 when it is missing; one that exists
// must be a real folder (not a symbolic link) of this user with mode 0700, since whoever can
// write into it could hold our locks or replace the lock files.
[[nodiscard]] LockResult AcquireNamedLock(const std::string& name);

// The lock, or null when it could not be taken for whatever reason.
std::unique_ptr<NamedLock> TryAcquireNamedLock(const std::string& name);

// Where the lock files live: a fixed per-user folder ($XDG_RUNTIME_DIR/kq742, else
// /tmp/kq742-<uid>), the same whatever station folder a copy of the program uses.
// KQ742_LOCK_DIR overrides it (tests use it to run copies side by side).
std::filesystem::path LockDirectory();

}  // namespace kq
