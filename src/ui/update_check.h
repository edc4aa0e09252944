// The fetch of the update server's "version.txt". It runs in the event loop: the window stays
// live while the server is asked, and the answer arrives as a callback at the latest after the
// transfer time-out. One fetch at a time.
#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>

class QNetworkAccessManager;

namespace kq {

class UpdateCheck : public QObject {
  Q_OBJECT
 public:
  // Without a byte for this long the fetch is given up.
  static constexpr int kTimeoutMs = 10000;
  // A body larger than this is no version.txt: the fetch is cut off and counts as failed.
  static constexpr qint64 kMaxBodyBytes = 64 * 1024;

  enum class Status {
    kOk,            // the server answered; `release` holds what it said
    kNetworkError,  // no connection, no answer in time, a failed redirect
    kHttpError,     // an answer with a status outside 2xx
    kTooLarge,      // more than kMaxBodyBytes
  };
  struct Result {
    Status status = Status::kNetworkError;
    // ReleaseNumber of the body: -1 when it names no release (and unless ok()).
    int32_t release = -1;
    // What went wrong, for diagnostics.
    QString error;
    [[nodiscard]] bool ok() const { return status == Status::kOk; }
  };
  using Done = std::function<void(const Result&)>;

  explicit UpdateCheck(QObject* parent = nullptr, int timeout_ms = kTimeoutMs);
  ~UpdateCheck() override;

  // Starts a GET of `url`; `done` is called from the event loop when it ends (never from inside
  // Start). False, and nothing started, while a fetch is running. A fetch still running when this
  // object goes is abandoned without a call.
  bool Start(const QUrl& url, Done done);
  bool running() const { return reply_ != nullptr; }

 private:
  void Finished();

  int timeout_ms_;
  QNetworkAccessManager* network_ = nullptr;  // made at the first fetch
  QPointer<QNetworkReply> reply_;
  bool too_large_ = false;
  Done done_;
};

}  // namespace kq
