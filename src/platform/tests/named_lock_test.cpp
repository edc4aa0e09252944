#include "platform/named_lock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

namespace kq {
namespace {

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

TEST_F(NamedLockTest, SecondHolderIsRefusedUntilTheFirstLetsGo) {
  auto first = TryAcquireNamedLock("KQ-742");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(TryAcquireNamedLock("KQ-742"), nullptr);
  EXPECT_NE(TryAcquireNamedLock("KQ-742Device"), nullptr);  // another name is independent
  first.reset();
  EXPECT_NE(TryAcquireNamedLock("KQ-742"), nullptr);
}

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

}  // namespace
}  // namespace kq
