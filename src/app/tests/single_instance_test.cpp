// Runs the program itself: a second copy must refuse to start while the first one runs; what
// the command line and the lock folder do to a start; the caption the desktop shows.
#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace {

QString ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class ProgramCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env_.insert(QStringLiteral("KQ742_LOCK_DIR"), dir_.filePath(QStringLiteral("locks")));
  }
  void TearDown() override {
    for (QProcess* p : {&first_, &second_}) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }
  void Launch(QProcess& p, const QString& name, const QStringList& more = {}) {
    p.setProcessEnvironment(env_);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(
        QStringLiteral(KQ742_EXECUTABLE),
        QStringList{QStringLiteral("--simulate"), QStringLiteral("--station"), dir_.filePath(name),
                    QStringLiteral("--test-messages"), dir_.filePath(name + ".txt")} +
            more);
    ASSERT_TRUE(p.waitForStarted(10000));
  }
  // Waits until the main window of the copy `name` is up.
  void WaitShown(QProcess& p, const QString& name) {
    const QString log = dir_.filePath(name + ".txt");
    QElapsedTimer timer;
    timer.start();
    while (!ReadAll(log).contains(QStringLiteral("[main window shown]"))) {
      ASSERT_LT(timer.elapsed(), 30000) << qPrintable(p.readAll());
      // Also the wait: QProcess learns that the copy ended only inside one of its waits.
      ASSERT_FALSE(p.waitForFinished(20))
          << "ended with " << p.exitCode() << ": " << qPrintable(p.readAll());
    }
  }

  QTemporaryDir dir_;
  QProcessEnvironment env_;
  QProcess first_, second_;
};

TEST_F(ProgramCopies, SecondCopyIsRefusedAndTheFirstRunsOn) {
  Launch(first_, QStringLiteral("first"));
  WaitShown(first_, QStringLiteral("first"));
  const QString first_log = dir_.filePath(QStringLiteral("first.txt"));

  // Another station folder does not make it another program.
  Launch(second_, QStringLiteral("second"));
  ASSERT_TRUE(second_.waitForFinished(20000));
  EXPECT_EQ(second_.exitCode(), 1);
  const QString second_log = ReadAll(dir_.filePath(QStringLiteral("second.txt")));
  EXPECT_EQ(second_log, QString::fromUtf8("软件已经运行，不可以运行两个软件\n"));

  EXPECT_EQ(first_.state(), QProcess::Running);
  EXPECT_EQ(ReadAll(first_log), QStringLiteral("[main window shown]\n"));
}

TEST_F(ProgramCopies, AFileGivenIsIgnoredButAMistypedOptionStopsTheStart) {
  // Opened with a file (from a file manager): the program starts and says what it ignored.
  Launch(first_, QStringLiteral("first"), {QStringLiteral("shift.TRF732")});
  WaitShown(first_, QStringLiteral("first"));
  first_.kill();
  first_.waitForFinished(5000);
  EXPECT_TRUE(QString::fromLocal8Bit(first_.readAll()).contains(QStringLiteral("shift.TRF732")));

  // A mistyped --simulate must not start the program on the real instrument.
  Launch(second_, QStringLiteral("second"), {QStringLiteral("--simulat")});
  ASSERT_TRUE(second_.waitForFinished(20000));
  EXPECT_EQ(second_.exitCode(), 2);
  EXPECT_TRUE(QString::fromLocal8Bit(second_.readAll()).contains(QStringLiteral("--simulat")));
  EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("second.txt"))));  // no window
}

// The options are printed where no window system is: on a console, over ssh.
TEST_F(ProgramCopies, HelpNeedsNoDisplay) {
  QProcessEnvironment env = env_;
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  first_.setProcessEnvironment(env);
  first_.start(QStringLiteral(KQ742_EXECUTABLE), {QStringLiteral("--help")});
  ASSERT_TRUE(first_.waitForFinished(20000));
  EXPECT_EQ(first_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first_.exitCode(), 0);
  EXPECT_TRUE(QString::fromLocal8Bit(first_.readAllStandardOutput())
                  .contains(QStringLiteral("--simulate")));
}

TEST_F(ProgramCopies, UnusableLockFolderIsToldAsSuchNotAsASecondCopy) {
  // The lock folder is a symbolic link to a folder of ours: someone else could have made it.
  const QString target = dir_.filePath(QStringLiteral("target"));
  ASSERT_TRUE(QDir().mkpath(target));
  const QString link = dir_.filePath(QStringLiteral("link"));
  ASSERT_TRUE(QFile::link(target, link));
  env_.insert(QStringLiteral("KQ742_LOCK_DIR"), link);
  Launch(first_, QStringLiteral("first"));
  ASSERT_TRUE(first_.waitForFinished(20000));
  EXPECT_EQ(first_.exitCode(), 1);
  const QString message = ReadAll(dir_.filePath(QStringLiteral("first.txt")));
  EXPECT_TRUE(message.contains(link)) << qPrintable(message);
  EXPECT_TRUE(message.contains(QString::fromUtf8("符号链接"))) << qPrintable(message);
  EXPECT_FALSE(message.contains(QString::fromUtf8("软件已经运行")));
}

// The caption as the desktop shows it, read from the X server: the program's own and nothing
// appended to it.
TEST_F(ProgramCopies, CaptionOnTheDesktopIsExactlyTheProgramsOwn) {
  const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
  if (qEnvironmentVariableIsEmpty("DISPLAY") || xdotool.isEmpty()) {
    GTEST_SKIP() << "needs an X display and xdotool";
  }
  env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  Launch(first_, QStringLiteral("first"));
  WaitShown(first_, QStringLiteral("first"));
  auto run = [&](const QStringList& arguments) {
    QProcess p;
    p.start(xdotool, arguments);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  };
  const QString expected = QString::fromUtf8("KQ-742 苹果数据线双面测试仪 [仿真仪器]");
  QStringList captions;
  QElapsedTimer timer;
  timer.start();
  // The window may reach the X server a little after the program noted it shown.
  while (timer.elapsed() < 10000) {
    captions.clear();
    const QString ids = run(
        {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(first_.processId())});
    for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      captions << run({QStringLiteral("getwindowname"), id});
    }
    if (captions.join(QLatin1Char('|')).contains(QString::fromUtf8("苹果"))) break;
    QThread::msleep(100);
  }
  EXPECT_TRUE(captions.contains(expected)) << qPrintable(captions.join(QLatin1Char('|')));
  for (const QString& caption : captions) {
    EXPECT_FALSE(caption.contains(QString::fromUtf8(" — "))) << qPrintable(caption);
  }
}

}  // namespace
