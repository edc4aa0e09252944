// Helpers for widget tests: a temporary station and lock folder, recorded dialogs and links, a
// manual clock, no update check, and waiting for the event loop.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

#include "ui/clock.h"
#include "ui/dialogs.h"
#include "ui/url_opener.h"

namespace kq::testing {

// A whole file, or nothing when it cannot be read.
inline QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// Processes events until `condition` holds or `timeout_ms` pass.
template <typename F>
bool WaitUntil(F condition, int timeout_ms = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

class UiEnvironment {
 public:
  UiEnvironment() {
    qputenv("KQ742_LOCK_DIR", (dir_.path() + "/locks").toUtf8());
    // Whatever this build's update address, a window under test asks no server unless the test
    // points it at one.
    qputenv("KQ742_UPDATE_URL", QByteArray());
    previous_url_opener_ = UrlOpener::Set([this](const QUrl& url) {
      opened_urls_ << url;
      return url_open_result_;
    });
    auto d = std::make_unique<RecordingDialogs>();
    dialogs_ = d.get();
    previous_dialogs_ = Dialogs::Set(std::move(d));
    auto c = std::make_unique<ManualClock>();
    clock_ = c.get();
    previous_clock_ = Clock::Set(std::move(c));
  }
  ~UiEnvironment() {
    Dialogs::Set(std::move(previous_dialogs_));
    Clock::Set(std::move(previous_clock_));
    UrlOpener::Set(std::move(previous_url_opener_));
    qunsetenv("KQ742_LOCK_DIR");
    qunsetenv("KQ742_UPDATE_URL");
  }
  QString station() const { return dir_.path() + "/station"; }
  RecordingDialogs& dialogs() { return *dialogs_; }
  ManualClock& clock() { return *clock_; }
  // The links and files the program handed to the desktop, and what the desktop answers.
  const QList<QUrl>& opened_urls() const { return opened_urls_; }
  void set_url_open_result(bool result) { url_open_result_ = result; }

 private:
  QTemporaryDir dir_;
  RecordingDialogs* dialogs_;
  ManualClock* clock_;
  std::unique_ptr<Dialogs> previous_dialogs_;
  std::unique_ptr<Clock> previous_clock_;
  UrlOpener::Function previous_url_opener_;
  QList<QUrl> opened_urls_;
  bool url_open_result_ = true;
};

}  // namespace kq::testing
