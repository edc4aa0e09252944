// Runs the program itself and ends its session with a signal, as a logout, a shutdown or `kill`
// does: the close sequence must run as at a normal exit, without a question and without a box,
// and what was not saved must survive for the next start.
#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <filesystem>

#include "sim/sim_instrument.h"

namespace kq {
namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

class SessionEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QDir().mkpath(Station()));
  }
  void TearDown() override {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished(5000);
    }
  }
  QString Station() const { return dir_.filePath(QStringLiteral("station")); }
  QString Messages() const { return dir_.filePath(QStringLiteral("messages.txt")); }

  void Launch(const QStringList& more = {}, const QString& display = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               display.isEmpty() ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
    if (!display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("KQ742_LOCK_DIR"), dir_.filePath(QStringLiteral("locks")));
    program_.setProcessEnvironment(env);
    program_.setProcessChannelMode(QProcess::MergedChannels);
    program_.start(QStringLiteral(KQ742_EXECUTABLE),
                   QStringList{QStringLiteral("--simulate"), QStringLiteral("--station"), Station(),
                               QStringLiteral("--test-messages"), Messages(),
                               // No firmware to update the instrument to: no update at start.
                               QStringLiteral("--firmware"), dir_.filePath(QStringLiteral("none.fw"))} +
                       more);
    ASSERT_TRUE(program_.waitForStarted(10000));
  }
  // Waits, while the program runs, until `condition` holds.
  template <typename F>
  void WaitFor(F condition, const char* what) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
      ASSERT_LT(timer.elapsed(), 30000) << what << ": " << program_.readAll().constData();
      ASSERT_FALSE(program_.waitForFinished(50))
          << "ended with " << program_.exitCode() << ": " << program_.readAll().constData();
    }
  }
  void WaitShown() {
    WaitFor([&] { return ReadAll(Messages()).contains("[main window shown]"); }, "window");
  }
  // Sends `signal` and expects the program to end by itself, normally: a box or a question
  // left open would keep it running.
  void EndWith(int signal) {
    ASSERT_EQ(::kill(pid_t(program_.processId()), signal), 0);
    ASSERT_TRUE(program_.waitForFinished(10000)) << "still running after the signal";
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_.exitCode(), 0) << program_.readAll().constData();
  }

  QTemporaryDir dir_;
  QProcess program_;
};

TEST_F(SessionEnd, TerminationWritesTheOptionsAndKeepsTheSerialsAndTheUnsavedRecords) {
  // The simulated instrument starts a test by itself when the cable goes in.
  {
    SimInstrumentOptions options;
    options.settings_path =
        std::filesystem::path(Station().toStdString()) / "SimInstrument" / "settings.bin";
    SimInstrument instrument(options);
    TestFileBlock block = instrument.Settings();
    block.TestFiles[size_t(block.CurrentIndex)].AutoStart = 3;
    instrument.SetSettings(block);
  }
  // An options file with the label section and one option: at the end all ten options are
  // there, the one given unchanged, and the label section untouched.
  const QString options = Station() + QStringLiteral("/Options.ini");
  ASSERT_TRUE(WriteAll(options, "[Print]\r\nedText=XYZ\r\n[Options]\r\nSkinIndex=3\r\n"));

  Launch({QStringLiteral("--sim-cable"), QStringLiteral("apple-data")});
  WaitShown();
  const QString records = Station() + QStringLiteral("/KQ-742 Records");
  const QString recovery = Station() + QStringLiteral("/UnsavedRecords.TRF732");
  QByteArray serials;
  WaitFor(
      [&] {
        const QStringList days = QDir(records).entryList(QDir::Files);
        serials = days.isEmpty() ? QByteArray() : ReadAll(records + '/' + days.first());
        return !serials.isEmpty() && QFile::exists(recovery);
      },
      "a tested cable");
  EndWith(SIGTERM);

  const QByteArray written = ReadAll(options);
  for (const char* line : {"[Print]\r\nedText=XYZ\r\n", "Printer=0\r\n", "Tail=A\r\n",
                           "OutputFileName=\r\n", "SkinIndex=3\r\n"}) {
    EXPECT_TRUE(written.contains(line)) << line << " in\n" << written.constData();
  }
  const QStringList days = QDir(records).entryList(QDir::Files);
  ASSERT_EQ(days.size(), 1);
  EXPECT_EQ(ReadAll(records + '/' + days.first()), serials);
  EXPECT_TRUE(serials.endsWith("\r\n"));
  EXPECT_TRUE(QFile::exists(recovery)) << "the unsaved records were given up";
  // Neither a question about the unsaved records nor any other box.
  EXPECT_EQ(ReadAll(Messages()), QByteArray("[main window shown]\n"));
}

TEST_F(SessionEnd, HangupAndInterruptEndTheProgramAsNormallyAsTermination) {
  for (int signal : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    QFile::remove(Station() + QStringLiteral("/Options.ini"));
    QFile::remove(Messages());
    Launch();
    WaitShown();
    EndWith(signal);
    EXPECT_TRUE(ReadAll(Station() + QStringLiteral("/Options.ini")).contains("SkinIndex=7\r\n"));
    EXPECT_EQ(ReadAll(Messages()), QByteArray("[main window shown]\n"));
  }
}

// At a logout the X server may go away before the signal is handled, and Qt then ends the
// program at once: the options are written all the same.
TEST_F(SessionEnd, TheDisplayGoingAwayStillWritesTheOptions) {
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  if (xvfb.isEmpty()) GTEST_SKIP() << "needs Xvfb";
  QProcess server;
  server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                      QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("1024x768x24")});
  ASSERT_TRUE(server.waitForStarted(10000));
  QByteArray number;
  while (!number.endsWith('\n') && server.waitForReadyRead(10000)) number += server.readAll();
  ASSERT_FALSE(number.trimmed().isEmpty()) << "no display from Xvfb";
  const QString options = Station() + QStringLiteral("/Options.ini");
  ASSERT_TRUE(WriteAll(options, "[Options]\r\nSkinIndex=3\r\n"));

  Launch({}, QStringLiteral(":") + QString::fromLatin1(number.trimmed()));
  WaitShown();
  server.kill();
  server.waitForFinished(5000);
  ASSERT_TRUE(program_.waitForFinished(10000)) << "still running without its display";
  const QByteArray written = ReadAll(options);
  EXPECT_TRUE(written.contains("Printer=0\r\n")) << written.constData();
  EXPECT_TRUE(written.contains("SkinIndex=3\r\n")) << written.constData();
}

}  // namespace
}  // namespace kq
