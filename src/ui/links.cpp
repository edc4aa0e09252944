/*
 * Turns the build-time link settings into addresses, trimming surrounding blanks. A setting that
 * is empty or only blanks gives an empty QUrl, or an empty string for the update address.
 */
#include "ui/links.h"

#include <QtGlobal>

#include "links_config.h"

namespace kq {
namespace {
QUrl ToUrl(const char* text) {
  const QString s = QString::fromUtf8(text).trimmed();
  return s.isEmpty() ? QUrl() : QUrl(s);
}
}  // namespace

QString UpdateCheckUrl() {
  // This tests whether the variable is set, not whether it has content.
  if (qEnvironmentVariableIsSet("KQ742_UPDATE_URL")) {
    return qEnvironmentVariable("KQ742_UPDATE_URL").trimmed();
  }
  return QString::fromUtf8(build_links::kUpdateUrl).trimmed();
}

QUrl DownloadPageUrl() { return ToUrl(build_links::kDownloadUrl); }

QUrl ContactUrl(Contact contact) {
  switch (contact) {
    case Contact::kMail:
      return ToUrl(build_links::kMail);
    case Contact::kWeb:
      return ToUrl(build_links::kWeb);
    case Contact::kWeb2:
      return ToUrl(build_links::kWeb2);
    case Contact::kMessaging:
      return ToUrl(build_links::kMessaging);
    case Contact::kShop:
      return ToUrl(build_links::kShop);
  }
  // Reached only for a value outside the enum, such as one cast from an int; it gives an empty
  // address.
  return {};
}

}  // namespace kq
