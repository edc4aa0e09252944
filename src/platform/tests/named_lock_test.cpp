#include "platform/named_lock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kq {
namespace {

#ifdef _WIN32
// Named mutexes: no folder, nothing to set up.
class NamedLockTest : public ::testing::Test {};
#else
class NamedLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kq742-lock-test-" + std::to_string(getpid()));
    setenv("KQ742_LOCK_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("KQ742_LOCK_DIR");
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

// Sets or clears an environment variable for as long as it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// The runtime folder counts only when it is an absolute path; a relative one would make the lock
// depend on where the program was started.
TEST(LockDirectoryTest, RuntimeFolderOnlyWhenAbsolute) {
  const ScopedEnv no_override("KQ742_LOCK_DIR", nullptr);
  const std::filesystem::path fallback = "/tmp/kq742-" + std::to_string(getuid());
  const struct {
    const char* value;
    std::filesystem::path expected;
  } cases[] = {
      {"/run/user/1000", "/run/user/1000/kq742"},
      {"run/user", fallback},
      {"", fallback},
  };
  for (const auto& c : cases) {
    const ScopedEnv runtime("XDG_RUNTIME_DIR", c.value);
    EXPECT_EQ(LockDirectory(), c.expected) << c.value;
  }
}
#endif

TEST_F(NamedLockTest, SecondHolderIsRefusedUntilTheFirstLetsGo) {
  auto first = TryAcquireNamedLock("KQ-742");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(TryAcquireNamedLock("KQ-742"), nullptr);
  EXPECT_NE(TryAcquireNamedLock("KQ-742Device"), nullptr);  // another name is independent
  first.reset();
  EXPECT_NE(TryAcquireNamedLock("KQ-742"), nullptr);
}

// POSIX lock files: a forked holder, and the rules for the folder that holds them. The
// Windows mutexes are tested across processes with the Windows-only tests.
#ifndef _WIN32
TEST_F(NamedLockTest, ReleasedWhenTheHolderDies) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = TryAcquireNamedLock("KQ-742");
    char c = lock ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    pause();  // killed below, never returns normally
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(TryAcquireNamedLock("KQ-742"), nullptr);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_NE(TryAcquireNamedLock("KQ-742"), nullptr);
  close(ready[0]);
  close(ready[1]);
}

// The lock folder is refused, with its name and the reason, unless it is a real folder of this
// user that nobody else may enter; a missing one is made so.
TEST_F(NamedLockTest, RefusesALockFolderOthersCouldUse) {
  namespace fs = std::filesystem;
  const fs::path base = dir_ / "cases";
  ASSERT_TRUE(fs::create_directories(base));
  const fs::path own = base / "own";
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  const fs::path target = base / "target";  // where the links point
  ASSERT_EQ(mkdir(target.c_str(), 0700), 0);

  struct Case {
    const char* name;
    std::function<fs::path()> make;  // gives the lock folder
    LockError error;
    unsigned mode;
  };
  const std::vector<Case> cases = {
      {"missing", [&] { return base / "new"; }, LockError::kNone, 0},
      {"own 0700", [&] { return own; }, LockError::kNone, 0},
      {"symbolic link to an own folder",
       [&] {
         fs::create_directory_symlink(target, base / "link");
         return base / "link";
       },
       LockError::kFolderIsLink, 0},
      {"dangling symbolic link",
       [&] {
         fs::create_symlink(base / "nowhere", base / "dangling");
         return base / "dangling";
       },
       LockError::kFolderIsLink, 0},
      {"a file",
       [&] {
         std::ofstream(base / "file") << "x";
         return base / "file";
       },
       LockError::kFolderNotDirectory, 0},
      {"open to the group",
       [&] {
         mkdir((base / "group").c_str(), 0700);
         chmod((base / "group").c_str(), 0770);
         return base / "group";
       },
       LockError::kFolderOpenToOthers, 0770},
      {"readable by all",
       [&] {
         mkdir((base / "all").c_str(), 0700);
         chmod((base / "all").c_str(), 0755);
         return base / "all";
       },
       LockError::kFolderOpenToOthers, 0755},
      {"another user's",
       [&] {
         if (geteuid() != 0) return fs::path("/");  // root's
         mkdir((base / "foreign").c_str(), 0700);
         EXPECT_EQ(chown((base / "foreign").c_str(), 65534, 65534), 0);
         return base / "foreign";
       },
       LockError::kFolderNotOwned, 0},
      {"cannot be created", [&] { return base / "no" / "such"; }, LockError::kFolderUnusable, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = c.make();
    setenv("KQ742_LOCK_DIR", folder.c_str(), 1);
    const LockResult r = AcquireNamedLock("KQ-742");
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.lock != nullptr, c.error == LockError::kNone);
    if (c.error == LockError::kNone) {
      struct stat st {};
      ASSERT_EQ(lstat(folder.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_TRUE(fs::is_regular_file(folder / "KQ-742.lock"));
      continue;
    }
    EXPECT_EQ(r.path, folder);
    EXPECT_EQ(r.mode, c.mode);
    if (c.error == LockError::kFolderUnusable) {
      EXPECT_EQ(r.os_error, ENOENT);
    }
  }
  EXPECT_TRUE(fs::is_empty(target));  // nothing was made through a link

  // A lock file that is a symbolic link is not followed either.
  fs::create_symlink(target / "elsewhere", own / "KQ-742Device.lock");
  setenv("KQ742_LOCK_DIR", own.c_str(), 1);
  const LockResult r = AcquireNamedLock("KQ-742Device");
  EXPECT_EQ(r.error, LockError::kFileUnusable);
  EXPECT_EQ(r.path, own / "KQ-742Device.lock");
  EXPECT_TRUE(fs::is_empty(target));

  // Held by another holder is told apart from the rest.
  setenv("KQ742_LOCK_DIR", own.c_str(), 1);
  auto first = TryAcquireNamedLock("KQ-742");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(AcquireNamedLock("KQ-742").error, LockError::kHeld);
}
#endif

}  // namespace
}  // namespace kq
