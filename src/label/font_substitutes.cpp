#include "label/font_substitutes.h"

#include <QFont>
#include <QFontDatabase>

namespace kq {

namespace {

constexpr const char* kArial[] = {"Liberation Sans", "Arimo", nullptr};
constexpr const char* kComicSans[] = {"Comic Neue", nullptr};
// The last is no Song face, but a Chinese one: better than whatever a C locale would pick.
constexpr const char* kSong[] = {"Noto Serif CJK SC", "Source Han Serif SC", "AR PL UMing CN",
                                 "WenQuanYi Micro Hei", nullptr};

constexpr FontSubstitute kTable[] = {
    {"Arial", kArial, true},
    {"Comic Sans MS", kComicSans, true},
    {"宋体", kSong, true},
    {"SimSun", kSong, false},
};

bool Installed(const QStringList& families, const QString& family) {
  return families.contains(family, Qt::CaseInsensitive);
}

}  // namespace

const FontSubstitute* FontSubstitutes(size_t* count) {
  *count = std::size(kTable);
  return kTable;
}

void InstallFontSubstitutes() {
  const QStringList families = QFontDatabase::families();
  for (const FontSubstitute& s : kTable) {
    const QString family = QString::fromUtf8(s.family);
    if (Installed(families, family)) {
      QFont::removeSubstitutions(family);
      continue;
    }
    QStringList replacements;
    for (const char* const* r = s.replacements; *r != nullptr; ++r) {
      if (Installed(families, QString::fromUtf8(*r))) replacements << QString::fromUtf8(*r);
    }
    QFont::removeSubstitutions(family);
    if (!replacements.isEmpty()) QFont::insertSubstitutions(family, replacements);
  }
}

QString DrawnFamily(const QString& family) {
  const QStringList families = QFontDatabase::families();
  if (Installed(families, family)) return family;
  for (const FontSubstitute& s : kTable) {
    if (QString::fromUtf8(s.family).compare(family, Qt::CaseInsensitive) != 0) continue;
    for (const char* const* r = s.replacements; *r != nullptr; ++r) {
      if (Installed(families, QString::fromUtf8(*r))) return QString::fromUtf8(*r);
    }
  }
  return family;
}

QStringList FontListFamilies() {
  QStringList families = QFontDatabase::families();
  for (const FontSubstitute& s : kTable) {
    const QString family = QString::fromUtf8(s.family);
    if (s.listed && !Installed(families, family) && DrawnFamily(family) != family) {
      families << family;
    }
  }
  families.removeDuplicates();
  families.sort(Qt::CaseInsensitive);
  return families;
}

}  // namespace kq
