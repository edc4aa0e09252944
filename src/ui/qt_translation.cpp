/*
 * Picks and installs Qt's own qtbase translation for a language index, with at most one of its
 * translators installed at a time. That translator lives in a function-local static, so each call
 * removes the previous one before loading the next. Folders are tried in order, and the first one
 * that loads wins.
 */
#include "ui/qt_translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace kq {

namespace {
// A function-local static, built on first use; it owns the translator, which Qt only borrows while
// it is installed.
std::unique_ptr<QTranslator>& Installed() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}
}  // namespace

QString QtTranslationLocale(int language_index) {
  switch (language_index) {
    case 0:
      return QStringLiteral("zh_CN");
    case 1:
      return QStringLiteral("zh_TW");
    default:
      return {};
  }
}

QStringList QtTranslationFolders() {
  QStringList folders;
  if (QCoreApplication::instance() != nullptr) {
    folders << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"));
  }
  folders << QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  return folders;
}

bool UseQtTranslation(int language_index) {
  std::unique_ptr<QTranslator>& installed = Installed();
  if (installed) {
    // Removed from Qt before it is freed, so Qt never keeps a pointer to a deleted translator;
    // choosing English removes it as well.
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  const QString locale = QtTranslationLocale(language_index);
  // An empty locale means English, which is Qt's built-in text, so there is nothing to load and
  // the call succeeds.
  if (locale.isEmpty()) return true;
  auto translator = std::make_unique<QTranslator>();
  for (const QString& folder : QtTranslationFolders()) {
    // QTranslator::load looks for qtbase_<locale>.qm in the folder, e.g. qtbase_zh_CN.qm for index
    // 0.
    if (translator->load(QStringLiteral("qtbase_") + locale, folder)) {
      QCoreApplication::installTranslator(translator.get());
      installed = std::move(translator);
      return true;
    }
  }
  // No folder had the file: nothing is installed, and the unused translator is freed on return.
  return false;
}

}  // namespace kq
