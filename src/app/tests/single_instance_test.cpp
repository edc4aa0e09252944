// Runs the program itself: a second copy must refuse to start while the first one runs.
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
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
  void Launch(QProcess& p, const QString& name) {
    p.setProcessEnvironment(env_);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(KQ742_EXECUTABLE),
            {QStringLiteral("--simulate"), QStringLiteral("--station"), dir_.filePath(name),
             QStringLiteral("--test-messages"), dir_.filePath(name + ".txt")});
    ASSERT_TRUE(p.waitForStarted(10000));
  }

  QTemporaryDir dir_;
  QProcessEnvironment env_;
  QProcess first_, second_;
};

TEST_F(ProgramCopies, SecondCopyIsRefusedAndTheFirstRunsOn) {
  Launch(first_, QStringLiteral("first"));
  const QString first_log = dir_.filePath(QStringLiteral("first.txt"));
  QElapsedTimer timer;
  timer.start();
  while (!ReadAll(first_log).contains(QStringLiteral("[main window shown]"))) {
    ASSERT_LT(timer.elapsed(), 30000) << qPrintable(first_.readAll());
    ASSERT_EQ(first_.state(), QProcess::Running) << qPrintable(first_.readAll());
    QThread::msleep(20);
  }

  // Another station folder does not make it another program.
  Launch(second_, QStringLiteral("second"));
  ASSERT_TRUE(second_.waitForFinished(20000));
  EXPECT_EQ(second_.exitCode(), 1);
  const QString second_log = ReadAll(dir_.filePath(QStringLiteral("second.txt")));
  EXPECT_EQ(second_log, QString::fromUtf8("软件已经运行，不可以运行两个软件\n"));

  EXPECT_EQ(first_.state(), QProcess::Running);
  EXPECT_EQ(ReadAll(first_log), QStringLiteral("[main window shown]\n"));
}

}  // namespace
