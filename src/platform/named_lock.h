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

// Takes the lock `name` for this process. Null when another process (or another holder in this
// process) has it. On POSIX systems the lock is an flock on a file in `LockDirectory()`.
std::unique_ptr<NamedLock> TryAcquireNamedLock(const std::string& name);

// Where the lock files live: a fixed per-user folder ($XDG_RUNTIME_DIR, else /tmp/kq742-<uid>),
// the same whatever station folder a copy of the program uses. KQ742_LOCK_DIR overrides it
// (tests use it to run copies side by side).
std::filesystem::path LockDirectory();

}  // namespace kq
