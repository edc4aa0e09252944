#include "core/serial_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

namespace kq {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void Write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

class SerialLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kq742-serial-" + std::to_string(getpid()) + "-" +
                                        std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    path_ = SerialLog::PathFor(dir_, 2019, 1, 23);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_, path_;
};

TEST_F(SerialLogTest, EverySerialIsOnDiskAtOnceWithCrLfLines) {
  EXPECT_EQ(path_, dir_ / "KQ-742 Records" / "2019-01-23.TXT");
  SerialLog log;
  ASSERT_TRUE(log.Open(path_).ok);
  EXPECT_TRUE(fs::is_directory(dir_ / "KQ-742 Records"));
  EXPECT_FALSE(fs::exists(path_));
  std::string expected;
  for (const char* asn : {"C4H73920A1BHJ7LAQ", "C4H73920A1BHJ7LAQ", "\xB2\xE2\xCA\xD4X"}) {
    ASSERT_TRUE(log.Add(asn).ok);
    expected += std::string(asn) + "\r\n";
    EXPECT_EQ(Read(path_), expected);  // duplicates stay, GBK bytes unchanged
  }
  EXPECT_TRUE(log.Close().ok);
  EXPECT_EQ(Read(path_), expected);
}

TEST_F(SerialLogTest, LoadedLinesAreKeptAndTheFileIsMadeWholeOnTheNextSerial) {
  fs::create_directories(path_.parent_path());
  Write(path_, "OLD1\nOLD\xB2\xE2\r\n\r\nOLD3");  // LF, CR LF, an empty line, no final line end
  SerialLog log;
  ASSERT_TRUE(log.Open(path_).ok);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"OLD1", "OLD\xB2\xE2", "", "OLD3"}));
  ASSERT_TRUE(log.Add("NEW").ok);
  EXPECT_EQ(Read(path_), "OLD1\r\nOLD\xB2\xE2\r\n\r\nOLD3\r\nNEW\r\n");

  // Something else appends behind our back: the next serial writes the whole list again.
  std::ofstream(path_, std::ios::binary | std::ios::app) << "junk";
  ASSERT_TRUE(log.Add("NEXT").ok);
  EXPECT_EQ(Read(path_), "OLD1\r\nOLD\xB2\xE2\r\n\r\nOLD3\r\nNEW\r\nNEXT\r\n");
}

TEST_F(SerialLogTest, ControlBytesCannotBreakTheLines) {
  EXPECT_EQ(SerialLog::LineFor("AB\r\nC\tD\x7F\x01\x80\xFE"), "AB??C?D??\x80\xFE");
  SerialLog log;
  ASSERT_TRUE(log.Open(path_).ok);
  ASSERT_TRUE(log.Add("A\nB").ok);
  EXPECT_EQ(Read(path_), "A?B\r\n");
}

TEST_F(SerialLogTest, FailedWriteIsRetriedWithTheNextSerialAndAtClose) {
  SerialLog log;
  ASSERT_TRUE(log.Open(path_).ok);
  ASSERT_TRUE(log.Add("ONE").ok);
  // The folder disappears and a file takes its name: writes fail, the serials stay listed.
  fs::remove_all(path_.parent_path());
  Write(path_.parent_path(), "x");
  EXPECT_FALSE(log.Add("TWO").ok);
  EXPECT_FALSE(log.synced());
  fs::remove(path_.parent_path());
  fs::create_directories(path_.parent_path());
  EXPECT_TRUE(log.Close().ok);
  EXPECT_EQ(Read(path_), "ONE\r\nTWO\r\n");
  EXPECT_FALSE(fs::exists(path_.string() + ".tmp"));
}

TEST_F(SerialLogTest, NothingIsLostWhenTheProcessIsKilled) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SerialLog log;
    if (!log.Open(path_).ok || !log.Add("SURVIVOR1").ok || !log.Add("SURVIVOR2").ok) _exit(1);
    kill(getpid(), SIGKILL);  // no close, no destructors
    _exit(2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(Read(path_), "SURVIVOR1\r\nSURVIVOR2\r\n");
}

TEST_F(SerialLogTest, AnUnreadableFileIsNeverWrittenOver) {
  fs::create_directories(path_);  // a folder where the day's file should be
  SerialLog log;
  EXPECT_FALSE(log.Open(path_).ok);
  EXPECT_FALSE(log.Add("X").ok);
  EXPECT_TRUE(fs::is_directory(path_));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"X"});
}

}  // namespace
}  // namespace kq
