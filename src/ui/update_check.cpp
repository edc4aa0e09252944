#include "ui/update_check.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QNetworkRequest>
#include <string_view>

#include "core/version_text.h"

namespace kq {

UpdateCheck::UpdateCheck(QObject* parent, int timeout_ms)
    : QObject(parent), timeout_ms_(timeout_ms) {}

UpdateCheck::~UpdateCheck() {
  // The reply belongs to the manager, a child of this object; nobody is left to be told.
  done_ = nullptr;
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
  }
}

bool UpdateCheck::Start(const QUrl& url, Done done) {
  if (running()) return false;
  if (network_ == nullptr) network_ = new QNetworkAccessManager(this);
  QNetworkRequest request(url);
  request.setTransferTimeout(timeout_ms_);
  request.setHeader(QNetworkRequest::UserAgentHeader,
                    QStringLiteral("KQ-742/%1").arg(kThisRelease));
  // A cached or stale copy could hide a new release for the whole run.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                       QNetworkRequest::AlwaysNetwork);
  too_large_ = false;
  done_ = std::move(done);
  reply_ = network_->get(request);
  connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
    if (received > kMaxBodyBytes && reply_ && !too_large_) {
      too_large_ = true;
      reply_->abort();
    }
  });
  // The transfer time-out starts again with every byte: a server that trickles would keep the
  // check open for hours. The whole fetch gets the same time.
  QTimer::singleShot(timeout_ms_, reply_, [reply = reply_] { reply->abort(); });
  // Queued: some failures (a malformed address) finish the reply before get() returns.
  connect(reply_, &QNetworkReply::finished, this, &UpdateCheck::Finished, Qt::QueuedConnection);
  return true;
}

void UpdateCheck::Finished() {
  QNetworkReply* reply = reply_;
  if (reply == nullptr) return;
  reply_ = nullptr;
  reply->deleteLater();

  Result result;
  const QVariant http_status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const int code = http_status.isValid() ? http_status.toInt() : 0;
  if (too_large_) {
    result.status = Status::kTooLarge;
    result.error = QStringLiteral("more than %1 bytes").arg(kMaxBodyBytes);
  } else if (code != 0 && (code < 200 || code > 299)) {
    result.status = Status::kHttpError;
    result.error = QStringLiteral("HTTP %1").arg(code);
  } else if (reply->error() != QNetworkReply::NoError) {
    // A transfer time-out ends as OperationCanceledError, like an abort.
    result.status = Status::kNetworkError;
    result.error = reply->errorString();
  } else {
    const QByteArray body = reply->readAll();
    result.status = Status::kOk;
    result.release = ReleaseNumber(std::string_view(body.constData(), size_t(body.size())));
  }
  Done done = std::move(done_);
  done_ = nullptr;
  if (done) done(result);
}

}  // namespace kq
