#include "core/serial_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/tests/test_support.h"

namespace kq {
namespace {

namespace fs = std::filesystem;

using testing::ProcessId;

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
    dir_ = fs::temp_directory_path() / ("kq742-serial-" + std::to_string(ProcessId()) + "-" +
                                        std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    path_ = SerialLog::PathFor(dir_, 2019, 1, 23);
  }
  void TearDown() override { testing::RemoveScratchFolder(dir_); }
  // Whether a temporary file of a write was left in the log's folder.
  bool TemporaryLeft() const {
    std::error_code ec;
    for (fs::directory_iterator it(path_.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
      if (it->path().extension() == ".tmp") return true;
    }
    return false;
  }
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

  // Something else writes behind our back (another station): its lines stay and ours follow
  // them; writing our whole list over the file would lose them.
  std::ofstream(path_, std::ios::binary | std::ios::app) << "OTHER1\r\nOTHER2";
  ASSERT_TRUE(log.Add("NEXT").ok);
  EXPECT_EQ(Read(path_), "OLD1\r\nOLD\xB2\xE2\r\n\r\nOLD3\r\nNEW\r\nOTHER1\r\nOTHER2\r\nNEXT\r\n");
  // Cut short behind our back: what is left is kept, and nothing of ours is written twice.
  Write(path_, "OLD1\r\n");
  ASSERT_TRUE(log.Add("LAST").ok);
  EXPECT_EQ(Read(path_), "OLD1\r\nLAST\r\n");
  // Gone: the whole list is written again, so no serial of the day is lost.
  fs::remove(path_);
  ASSERT_TRUE(log.Add("GONE").ok);
  EXPECT_EQ(Read(path_), "OLD1\r\nLAST\r\nGONE\r\n");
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
  EXPECT_FALSE(TemporaryLeft());
}

// Needs fork(); Windows keeps it out.
#ifndef _WIN32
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
#endif

// Another station logging `count` serials PREFIX0, PREFIX1, ... into the same day's file, in a
// process of its own. Once started() it has the file open and is writing.
class OtherStation {
 public:
  OtherStation(const fs::path& file, const std::string& prefix, int count) {
#ifdef _WIN32
    // A helper program next to the tests' own; it signals the event once it has opened the file,
    // so that both stations write at the same time even though Windows starts processes slowly.
    const std::string event_name = "kq742-serial-station-" + std::to_string(ProcessId());
    ready_ = CreateEventA(nullptr, TRUE, FALSE, event_name.c_str());
    if (ready_ == nullptr) return;
    wchar_t own[MAX_PATH];
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    const fs::path exe = fs::path(own).parent_path() / "serial_log_station.exe";
    std::wstring command = L"\"" + exe.wstring() + L"\" \"" + file.wstring() + L"\" " +
                           fs::path(prefix).wstring() + L" " + std::to_wstring(count) + L" " +
                           fs::path(event_name).wstring();
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &info_) == 0) {
      return;
    }
    const HANDLE waits[] = {ready_, info_.hProcess};
    started_ = WaitForMultipleObjects(2, waits, FALSE, 60000) == WAIT_OBJECT_0;
#else
    child_ = fork();
    if (child_ == 0) {
      SerialLog log;
      if (!log.Open(file).ok) _exit(1);
      for (int i = 0; i < count; ++i) {
        if (!log.Add(prefix + std::to_string(i)).ok) _exit(1);
      }
      _exit(log.Close().ok ? 0 : 1);
    }
    started_ = child_ > 0;
#endif
  }
  ~OtherStation() {
#ifdef _WIN32
    if (info_.hProcess != nullptr) {
      TerminateProcess(info_.hProcess, 1);  // only when the test gave up on it
      WaitForSingleObject(info_.hProcess, 5000);
      CloseHandle(info_.hProcess);
      CloseHandle(info_.hThread);
    }
    if (ready_ != nullptr) CloseHandle(ready_);
#endif
  }
  OtherStation(const OtherStation&) = delete;
  OtherStation& operator=(const OtherStation&) = delete;

  bool started() const { return started_; }
  // Waits for it to end; true when every one of its serials was logged without an error.
  bool Finished() {
#ifdef _WIN32
    DWORD code = 1;
    return WaitForSingleObject(info_.hProcess, 120000) == WAIT_OBJECT_0 &&
           GetExitCodeProcess(info_.hProcess, &code) && code == 0;
#else
    int status = 0;
    return waitpid(child_, &status, 0) == child_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
  }

 private:
  bool started_ = false;
#ifdef _WIN32
  HANDLE ready_ = nullptr;
  PROCESS_INFORMATION info_ = {};
#else
  pid_t child_ = -1;
#endif
};

// Two stations logging into one shared day's file at the same time: every serial of both is
// there once, and no line is half of one and half of another.
TEST_F(SerialLogTest, StationsSharingTheFileLoseNoSerial) {
  constexpr int kEach = 2000;
  fs::create_directories(path_.parent_path());
  OtherStation other(path_, "B", kEach);
  ASSERT_TRUE(other.started());
  SerialLog log;
  ASSERT_TRUE(log.Open(path_).ok);
  int failed = 0;
  for (int i = 0; i < kEach; ++i) failed += log.Add("A" + std::to_string(i)).ok ? 0 : 1;
  EXPECT_EQ(failed, 0);
  EXPECT_TRUE(log.Close().ok);
  EXPECT_TRUE(other.Finished());

  std::multiset<std::string> lines;
  std::string text = Read(path_);
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    lines.insert(text.substr(at, end - at));
    at = end + 2;
  }
  std::multiset<std::string> expected;
  for (int i = 0; i < kEach; ++i) {
    expected.insert("A" + std::to_string(i));
    expected.insert("B" + std::to_string(i));
  }
  EXPECT_EQ(lines.size(), expected.size());
  EXPECT_TRUE(lines == expected) << "a serial is missing, doubled or cut";
  EXPECT_FALSE(TemporaryLeft());
}

// A write-protected day file is its owner's to change: refused (for root too), never replaced.
TEST_F(SerialLogTest, AWriteProtectedFileIsRefused) {
  fs::create_directories(path_.parent_path());
  Write(path_, "OLD\r\n");
  fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  SerialLog log;
  ASSERT_TRUE(log.Open(path_).ok);
  const SerialLog::Status added = log.Add("NEW");
  EXPECT_FALSE(added.ok);
  EXPECT_NE(added.error.find("（文件只读）"), std::string::npos) << added.error;
  EXPECT_EQ(Read(path_), "OLD\r\n");
  EXPECT_EQ(log.pending(), 1u);
  fs::permissions(path_, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_TRUE(log.Close().ok);
  EXPECT_EQ(Read(path_), "OLD\r\nNEW\r\n");
}

// Two ways a day's file can be there but out of reach, both of which hold for root too: a folder
// where the file should be (it exists but cannot be read), and a link pointing at itself (even
// probing whether it exists fails, as it does for a file without permission or on a share that
// went offline).
struct Obstacle {
  const char* name;
  void (*make)(const fs::path&);
  bool (*still_there)(const fs::path&);
};
const Obstacle kObstacles[] = {
    {"folder", [](const fs::path& p) { fs::create_directories(p); },
     [](const fs::path& p) { return fs::is_directory(fs::symlink_status(p)); }},
#ifndef _WIN32  // symbolic links need privileges on Windows
    {"link loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
     [](const fs::path& p) { return fs::is_symlink(fs::symlink_status(p)); }},
#endif
};

TEST_F(SerialLogTest, AFileOutOfReachIsNeverWrittenOverAndIsMergedOnceItCanBeRead) {
  for (const Obstacle& obstacle : kObstacles) {
    SCOPED_TRACE(obstacle.name);
    fs::remove_all(path_.parent_path());
    fs::create_directories(path_.parent_path());
    obstacle.make(path_);
    SerialLog log;
    EXPECT_FALSE(log.Open(path_).ok);
    EXPECT_FALSE(log.Add("RUN1").ok);
    EXPECT_FALSE(log.Close().ok);
    EXPECT_TRUE(obstacle.still_there(path_));
    EXPECT_FALSE(TemporaryLeft());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"RUN1"});
    EXPECT_EQ(log.pending(), 1u);

    // Once it can be read, the file's lines come first and the run's serials follow.
    fs::remove(path_);
    Write(path_, "OLD1\r\nOLD2\r\n");
    ASSERT_TRUE(log.Add("RUN2").ok);
    EXPECT_EQ(Read(path_), "OLD1\r\nOLD2\r\nRUN1\r\nRUN2\r\n");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"OLD1", "OLD2", "RUN1", "RUN2"}));

    // Out of reach again in the middle of the run: left alone until it is back.
    fs::remove(path_);
    obstacle.make(path_);
    EXPECT_FALSE(log.Add("RUN3").ok);
    EXPECT_TRUE(obstacle.still_there(path_));
    fs::remove(path_);
    Write(path_, "OLD1\r\nOLD2\r\nRUN1\r\nRUN2\r\n");
    ASSERT_TRUE(log.Close().ok);
    EXPECT_EQ(Read(path_), "OLD1\r\nOLD2\r\nRUN1\r\nRUN2\r\nRUN3\r\n");
  }
}

TEST_F(SerialLogTest, NothingToSaveMeansNothingCanFailAtClose) {
  // The folder cannot be made (a file has its name), or the day's file cannot be read: opening
  // says so at once, and without a serial of this run closing has nothing to write and nothing
  // to report.
  Write(dir_ / SerialLog::kFolderName, "x");
  SerialLog no_folder;
  const SerialLog::Status opened = no_folder.Open(path_);
  EXPECT_FALSE(opened.ok);
  EXPECT_EQ(opened.error.rfind("无法创建文件夹 ", 0), 0u) << opened.error;
  EXPECT_TRUE(no_folder.Close().ok);

  fs::remove(dir_ / SerialLog::kFolderName);
  fs::create_directories(path_);
  SerialLog unreadable;
  EXPECT_FALSE(unreadable.Open(path_).ok);
  EXPECT_TRUE(unreadable.Close().ok);
  EXPECT_TRUE(fs::is_directory(path_));
}

}  // namespace
}  // namespace kq
