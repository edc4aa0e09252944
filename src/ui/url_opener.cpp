/*
 * Keeps one process-wide opener, the desktop handler by default; Open calls it and Set swaps it,
 * handing back the old one.
 */
#include "ui/url_opener.h"

#include <QDesktopServices>

namespace kq {
namespace {
UrlOpener::Function& Instance() {
  static UrlOpener::Function instance = [](const QUrl& url) {
    return QDesktopServices::openUrl(url);
  };
  return instance;
}
}  // namespace

// An empty opener, as Set(nullptr) leaves, makes Open return false.
bool UrlOpener::Open(const QUrl& url) { return Instance() && Instance()(url); }

UrlOpener::Function UrlOpener::Set(Function opener) {
  Function previous = std::move(Instance());
  Instance() = std::move(opener);
  return previous;
}

}  // namespace kq
