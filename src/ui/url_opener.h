// Links and documents (the about box's contacts, the download page, the manual) are handed to
// the desktop's own handler (browser, mail program, PDF reader) through here, so that tests
// record what would have been opened instead of starting programs.
#pragma once

#include <QUrl>
#include <functional>

namespace kq {

class UrlOpener {
 public:
  // Returns false when the desktop found nothing to open the link with.
  using Function = std::function<bool(const QUrl&)>;

  static bool Open(const QUrl& url);
  // Replaces the opener for the rest of the run (tests). Returns the previous one.
  static Function Set(Function opener);
};

}  // namespace kq
