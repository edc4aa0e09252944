/*
 * Tests the service-password command in two ways: in process through RunServicePasswordFrom, with
 * a string stream and terminal set to false, and as the built executable at KQ742_TOOL_PATH. Each
 * test works in a fresh temporary station folder. Outcomes are checked through
 * ServicePasswordMatches rather than by reading the stored entry. The tests also check that a
 * typed password never appears in anything the command prints. On POSIX, a pseudo-terminal test
 * checks that a signal at the prompt gives the terminal its echo back.
 */
#include "tools/service/service_password_command.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <sstream>
#include <string>
#include <vector>

#include "service/service_password.h"

#ifndef _WIN32
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace kq::tools {
namespace {

// The expected factory password. It is used to check that a reset restores it and that setting a
// password replaces it.
constexpr char kFactory[] = "tazkel";

class ServicePasswordCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  std::string Station() const { return dir_.path().toStdString(); }
  QString File() const { return dir_.filePath(QString::fromLatin1(kStationFileName)); }
  bool Matches(const std::string& typed) const {
    return ServicePasswordMatches(dir_.path(), QString::fromStdString(typed));
  }
  // Both captured streams are cleared first, so err_ and Said hold only this run's output.
  int Run(const std::vector<std::string>& args, const std::string& input) {
    out_.str("");
    err_.str("");
    std::istringstream in(input);
    return RunServicePasswordFrom(args, in, false, out_, err_);
  }
  std::string Said() const { return out_.str() + err_.str(); }

  QTemporaryDir dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(ServicePasswordCommandTest, UsageErrors) {
  // Every case must exit with kExitUsage: no station, a station without a value, an empty station,
  // reset alone, or a stray argument in any position.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--station"},
      {"--station", ""},
      {"--reset"},
      {"--station", Station(), "secret"},
      {"--station", Station(), "--password", "secret"},
      {"secret", "--station", Station()},
  };
  for (const auto& args : cases) {
    std::string line;
    for (const auto& a : args) line += a + ' ';
    EXPECT_EQ(Run(args, "pw\n"), kExitUsage) << line;
    EXPECT_NE(err_.str().find("usage: kq742-tool service-password"), std::string::npos) << line;
    // A stray argument may be the password itself, so the usage message must not repeat it.
    EXPECT_EQ(Said().find("secret"), std::string::npos) << line;
  }
  // No usage error may create the station file or anything else in the folder.
  EXPECT_TRUE(QDir(dir_.path()).isEmpty());
}

TEST_F(ServicePasswordCommandTest, OneLineOfTheInputIsTheNewPassword) {
  // 1024 bytes is exactly kMaxPasswordBytes. It is accepted with a CR LF ending and refused with
  // one byte more.
  const std::string longest(1024, 'a');
  const struct {
    std::string input;
    const char* password;  // nullptr: refused with exit 1
  } cases[] = {
      {"new-pw\n", "new-pw"},
      {"new-pw\r\n", "new-pw"},
      {"new-pw", "new-pw"},
      {"  two words \nsecond line\n", "  two words "},
      {"\xE6\xA0\xA1\xE5\x87\x86-7\n", "\xE6\xA0\xA1\xE5\x87\x86-7"},
      {longest + "\r\n", longest.c_str()},
      {"", nullptr},
      {"\n", nullptr},
      {"\r\n", nullptr},
      {longest + "b\n", nullptr},
      {"pw\xFF\xFE\n", nullptr},
      {"p\tw\n", nullptr},
      {std::string("p\0w\n", 4), nullptr},
  };
  for (const auto& c : cases) {
    // Only the first 40 characters of the input label a failure, which keeps the 1025-byte case
    // readable.
    SCOPED_TRACE(c.input.substr(0, 40));
    // Each case starts without a station file, so a refused case can be checked by the file's
    // absence.
    QFile::remove(File());
    if (c.password) {
      ASSERT_EQ(Run({"--station", Station()}, c.input), kExitOk) << err_.str();
      EXPECT_TRUE(Matches(c.password));
      EXPECT_FALSE(Matches(kFactory));
      EXPECT_EQ(Said().find(c.password), std::string::npos) << Said();
    } else {
      EXPECT_EQ(Run({"--station", Station()}, c.input), kExitFailure);
      EXPECT_NE(err_.str().find("kq742-tool service-password: "), std::string::npos);
      EXPECT_FALSE(QFile::exists(File()));
    }
  }
}

TEST_F(ServicePasswordCommandTest, ResetGivesBackTheFactoryPasswordAndKeepsTheRest) {
  // The file already holds other keys, one of them in the Service section. After a set and a reset
  // it must read back byte for byte, CR LF endings included.
  const QByteArray others = "[Station]\r\nLine=3\r\n[Service]\r\nOther=1\r\n";
  {
    QFile f(File());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(others);
  }
  ASSERT_EQ(Run({"--station", Station()}, "changed\n"), kExitOk) << err_.str();
  ASSERT_TRUE(Matches("changed"));
  ASSERT_EQ(Run({"--reset", "--station", Station()}, ""), kExitOk) << err_.str();
  EXPECT_TRUE(Matches(kFactory));
  EXPECT_FALSE(Matches("changed"));
  QFile f(File());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), others);

  // A folder that is not there is named, never made or "reset".
  const std::string missing = Station() + "/missing";
  // A missing folder must be named in the error, for both reset and set, and must never be
  // created.
  EXPECT_EQ(Run({"--station", missing, "--reset"}, ""), kExitFailure);
  EXPECT_NE(err_.str().find(missing), std::string::npos);
  EXPECT_EQ(Run({"--station", missing}, "pw\n"), kExitFailure);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(missing)));
}

// The built tool, its password piped in as a factory's script would.
TEST_F(ServicePasswordCommandTest, TheExecutableReadsItsStandardInput) {
  // Returns the exit code, or -1 when the tool did not end normally. It also checks that nothing
  // the tool printed contains the piped password.
  auto run = [](const QStringList& args, const QByteArray& input) {
    QProcess tool;
    tool.start(QStringLiteral(KQ742_TOOL_PATH), args);
    EXPECT_TRUE(tool.waitForStarted());
    tool.write(input);
    tool.closeWriteChannel();
    EXPECT_TRUE(tool.waitForFinished());
    const QByteArray said = tool.readAllStandardOutput() + tool.readAllStandardError();
    EXPECT_FALSE(said.contains("piped-pw")) << said.toStdString();
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
  };
  const QStringList set = {QStringLiteral("service-password"), QStringLiteral("--station"),
                           dir_.path()};
  EXPECT_EQ(run(set, "piped-pw\n"), 0);
  EXPECT_TRUE(Matches("piped-pw"));
  EXPECT_EQ(run(set + QStringList{QStringLiteral("--reset")}, {}), 0);
  EXPECT_TRUE(Matches(kFactory));
  // A password given as an argument is a usage error, seen from outside as exit code 2.
  EXPECT_EQ(run(set + QStringList{QStringLiteral("piped-pw")}, {}), 2);

  // Nor is the factory password's text anywhere in the executable.
  QFile binary(QStringLiteral(KQ742_TOOL_PATH));
  ASSERT_TRUE(binary.open(QIODevice::ReadOnly));
  // Searches the whole executable's bytes for the factory password's text.
  EXPECT_FALSE(binary.readAll().contains(kFactory));
}

#ifndef _WIN32
// At a terminal the prompt turns echo off; a signal there (Ctrl+C) must not leave it off.
TEST_F(ServicePasswordCommandTest, ASignalAtThePromptGivesTheTerminalItsEchoBack) {
  int master = -1, slave = -1;
  // The child gets the slave side as stdin, stdout and stderr, so its input is a terminal and the
  // prompt turns echo off.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string station = Station();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    execl(KQ742_TOOL_PATH, KQ742_TOOL_PATH, "service-password", "--station", station.c_str(),
          static_cast<char*>(nullptr));
    // Exit code 127 marks a failed exec. _exit skips the exit handlers the child inherited from
    // the test process.
    _exit(127);
  }
  // The prompt is up once echo is off.
  termios t{};
  // Polls up to 500 times at 10 ms each, about five seconds, for echo to go off, which shows the
  // prompt has been reached.
  for (int i = 0; i < 500; ++i) {
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    if ((t.c_lflag & ECHO) == 0) break;
    usleep(10000);
  }
  ASSERT_EQ(t.c_lflag & ECHO, 0u) << "no prompt";
  // After SIGINT, the child must end by that same signal, and the terminal must have echo again.
  kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_NE(t.c_lflag & ECHO, 0u);
  // The station still matches the factory password, so nothing was written before the signal.
  EXPECT_TRUE(Matches(kFactory)) << "nothing written";
  close(master);
  close(slave);
}
#endif

}  // namespace
}  // namespace kq::tools
