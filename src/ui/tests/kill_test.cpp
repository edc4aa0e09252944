// A shift killed with SIGKILL at random moments, again and again: after every kill the next start
// must find every serial whose write had returned in the day's serial log (once, whole lines, no
// line that was never a serial) and must offer back every record whose add had returned, byte for
// byte. The shift is kill_shift_driver (the program's windows with the simulated instrument); it
// says on a report file what returned, and in a shared page where it is, so that the kills can be
// aimed into the writes and the test knows where each one landed.
//
// KQ742_KILL_SEED picks another sequence of kills (the seed is printed with the figures).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kKills = 50;
constexpr char kRecoverQuestion[] = "上次运行时有未保存的测试记录，是否恢复？";
constexpr char kDamagedCopy[] = "文件已损坏，";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The whole lines of a report (a last line without its end was cut by the kill).
std::vector<std::string> ReportLines(const fs::path& path) {
  const std::string text = ReadFile(path);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class Driver {
 public:
  Driver(const fs::path& station, const fs::path& report, const fs::path& phase, uint64_t seed)
      : report_(report) {
    const int fd = ::open(phase.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0 && ::ftruncate(fd, 4096) == 0) {
      void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
      if (page != MAP_FAILED) phase_ = static_cast<const volatile char*>(page);
    }
    if (fd >= 0) ::close(fd);
    const std::string seed_text = std::to_string(seed);
    started_ = Clock::now();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Qt's notes on the offscreen platform would bury the test's own output.
      const fs::path log = fs::path(report).replace_filename("driver-stderr.txt");
      const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (err >= 0) ::dup2(err, 2);
      ::execl(KQ742_KILL_DRIVER, KQ742_KILL_DRIVER, station.c_str(), report.c_str(), phase.c_str(),
              seed_text.c_str(), static_cast<char*>(nullptr));
      std::_Exit(127);
    }
  }
  ~Driver() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (phase_ != nullptr) ::munmap(const_cast<char*>(phase_), 4096);
  }
  bool ok() const { return pid_ > 0 && phase_ != nullptr; }
  char phase() const { return *phase_; }
  double seconds() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

  // Waits until `done` holds for the report's lines; false when the driver ended by itself or
  // the time ran out.
  template <typename F>
  bool WaitForReport(F done, double timeout_s = 60) {
    while (!done(ReportLines(report_))) {
      if (seconds() > timeout_s || Ended()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Waits until the driver is at `phase`, checking often enough to catch a write of a
  // millisecond.
  bool WaitForPhase(char phase, double timeout_s) {
    const double until = seconds() + timeout_s;
    while (*phase_ != phase) {
      if (seconds() > until || Ended()) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return true;
  }
  // SIGKILL; true when that is what ended the driver (it had not ended by itself before).
  bool Kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    status_ = status;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
  int status() const { return status_; }

 private:
  bool Ended() {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    reaped_ = true;
    status_ = status;
    return true;
  }

  fs::path report_;
  const volatile char* phase_ = nullptr;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  Clock::time_point started_;
};

// What has returned in all the runs so far.
struct Shift {
  std::vector<std::string> records;  // hex of each record whose add returned, in order
  std::set<std::string> attempted;   // every serial given to the log
  std::set<std::string> logged;      // serials whose write returned
};

std::vector<std::string> SerialLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  return lines;
}

// The day's serial log after a kill: whole lines only, every line a serial that was given to
// the log, none twice, and every serial whose write returned.
void CheckSerialLog(const fs::path& folder, const Shift& shift) {
  std::vector<fs::path> days;
  if (fs::exists(folder)) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".TXT") days.push_back(entry.path());
    }
  }
  if (shift.logged.empty() && days.empty()) return;
  ASSERT_EQ(days.size(), 1u);
  const std::string bytes = ReadFile(days[0]);
  ASSERT_TRUE(bytes.empty() || bytes.ends_with("\r\n")) << "a torn last line";
  const std::vector<std::string> lines = SerialLines(bytes);
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    EXPECT_TRUE(shift.attempted.count(line)) << "a line that was never a serial: " << line;
    EXPECT_TRUE(seen.insert(line).second) << "logged twice: " << line;
  }
  for (const std::string& serial : shift.logged) {
    EXPECT_TRUE(seen.count(serial)) << "lost: " << serial;
  }
}

size_t SerialLineCount(const fs::path& folder) {
  if (!fs::exists(folder)) return 0;
  size_t n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    n += SerialLines(ReadFile(entry.path())).size();
  }
  return n;
}

TEST(KillTest, EveryWriteThatReturnedSurvivesAKillAtAnyMoment) {
  uint64_t seed = 742;
  if (const char* s = std::getenv("KQ742_KILL_SEED")) seed = std::strtoull(s, nullptr, 10);
  std::mt19937_64 random(seed);
  char dir_template[] = "/tmp/kq742-kill-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const fs::path dir = dir_template;
  struct RemoveAtEnd {
    fs::path dir;
    ~RemoveAtEnd() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } remove_at_end{dir};
  const fs::path station = dir / "station";
  const fs::path serial_folder = station / "KQ-742 Records";
  fs::create_directories(station);

  Shift shift;
  std::map<char, int> landed;        // where the kills landed, by phase
  std::map<std::string, int> aimed;  // how they were chosen
  int restored_unacknowledged = 0;   // records whose add had not returned, found in the copy
  int torn_copies = 0;               // copies whose last, unacknowledged record was cut short
  char killed_in = 'S';              // where the previous run was when it died
  double start_seconds = 0, run_seconds = 0;
  int starts = 0;
  const auto began = Clock::now();

  for (int run = 0; run <= kKills; ++run) {
    SCOPED_TRACE("run " + std::to_string(run) + ", seed " + std::to_string(seed));
    const fs::path report = dir / ("report-" + std::to_string(run) + ".txt");
    const size_t serial_lines = SerialLineCount(serial_folder);
    Driver driver(station, report, dir / "phase", seed * 1000 + uint64_t(run));
    ASSERT_TRUE(driver.ok());

    // Some kills land while the program starts and brings the records back.
    const bool kill_at_start = run < kKills && random() % 10 == 0;
    if (kill_at_start) {
      aimed["start-up"]++;
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
    } else {
      ASSERT_TRUE(driver.WaitForReport([](const auto& l) { return Has(l, "READY"); }))
          << ReadFile(report) << " status " << driver.status() << '\n'
          << ReadFile(dir / "driver-stderr.txt");
      start_seconds += driver.seconds();
      ++starts;
    }

    // The start: the serials are all found, the question is asked and brings back every record.
    {
      const std::vector<std::string> lines = ReportLines(report);
      std::vector<std::string> restored;
      bool asked = false;
      size_t count = SIZE_MAX;
      for (const std::string& line : lines) {
        if (line.starts_with("F ")) {
          EXPECT_EQ(std::stoul(line.substr(2)), serial_lines) << "serials not found at the start";
        } else if (line.starts_with("Q ")) {
          EXPECT_EQ(line.substr(2), kRecoverQuestion);
          asked = true;
        } else if (line.starts_with("M ") && killed_in == 'R' &&
                   line.substr(2).starts_with(kDamagedCopy)) {
          // Killed while the copy took a record: its end can be cut short. That record was never
          // acknowledged, and the operator is told that part of the copy could not be read.
          ++torn_copies;
        } else if (line.starts_with("M ")) {
          ADD_FAILURE() << "told: " << line.substr(2);
        } else if (line.starts_with("R ")) {
          count = std::stoul(line.substr(2));
        } else if (line.starts_with("r ")) {
          restored.push_back(line.substr(line.find(' ', 2) + 1));
        }
      }
      // A run killed while it started may not have told them all.
      if (restored.size() == count) {
        if (!shift.records.empty()) {
          EXPECT_TRUE(asked) << "the unsaved records were not offered";
        }
        ASSERT_GE(restored.size(), shift.records.size()) << "records lost";
        // At most the one record being added when the kill came, written but not acknowledged.
        ASSERT_LE(restored.size(), shift.records.size() + 1);
        for (size_t i = 0; i < shift.records.size(); ++i) {
          ASSERT_EQ(restored[i], shift.records[i]) << "record " << i << " changed";
        }
        restored_unacknowledged += int(restored.size() - shift.records.size());
        shift.records = restored;
      }
    }
    if (run == kKills) {
      driver.Kill();
      break;
    }

    if (!kill_at_start) {
      // A few results first, then a random moment or the inside of a record's or a serial's
      // write.
      const size_t wanted = random() % 4;
      const auto acks = [](const std::vector<std::string>& lines) {
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.starts_with("S "); }));
      };
      ASSERT_TRUE(driver.WaitForReport([&](const auto& l) { return acks(l) >= wanted; }))
          << "status " << driver.status() << '\n'
          << ReadFile(dir / "driver-stderr.txt");
      switch (random() % 3) {
        case 0:
          aimed["random moment"]++;
          std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
          break;
        case 1:
          aimed["record write"]++;
          driver.WaitForPhase('R', 5);
          break;
        default:
          aimed["serial write"]++;
          driver.WaitForPhase('L', 5);
          break;
      }
      // Not always at the very start of the write.
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500));
    }
    ASSERT_TRUE(driver.Kill()) << "the shift ended by itself, status " << driver.status();
    run_seconds += driver.seconds();
    killed_in = driver.phase();  // the page outlives the process: where it was when it died
    landed[killed_in]++;

    for (const std::string& line : ReportLines(report)) {
      if (line.starts_with("A ")) {
        const size_t space = line.find(' ', 2);
        const size_t index = std::stoul(line.substr(2, space - 2));
        ASSERT_LE(index, shift.records.size());
        shift.records.resize(index + 1);
        shift.records[index] = line.substr(space + 1);
      } else if (line.starts_with("s ")) {
        shift.attempted.insert(line.substr(2));
      } else if (line.starts_with("S ")) {
        shift.logged.insert(line.substr(2));
      }
    }
    CheckSerialLog(serial_folder, shift);
    if (::testing::Test::HasFatalFailure()) return;
  }

  const double total = std::chrono::duration<double>(Clock::now() - began).count();
  std::printf(
      "seed %llu: %d kills in %.1f s; start-up %.2f s, run until the kill %.2f s on average\n",
      static_cast<unsigned long long>(seed), kKills, total, starts ? start_seconds / starts : 0.0,
      run_seconds / kKills);
  std::printf("aimed at:");
  for (const auto& [what, n] : aimed) std::printf(" %s %d,", what.c_str(), n);
  std::printf(
      "\nlanded: starting up %d, between writes %d, inside a record's add %d, inside a "
      "serial's write %d\n",
      landed['S'], landed['B'], landed['R'], landed['L']);
  std::printf(
      "%zu records and %zu serials acknowledged; found written but not yet acknowledged: "
      "%d records, %zu serials; copies cut short in a record's add: %d\n",
      shift.records.size(), shift.logged.size(), restored_unacknowledged,
      SerialLineCount(serial_folder) - shift.logged.size(), torn_copies);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
