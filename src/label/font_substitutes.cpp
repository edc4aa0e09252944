/*
 * Matches the fonts of the table against the families Qt reports as installed, treating each
 * "|"-separated name of an entry as the same font and comparing names without regard to case. Each
 * entry's first name is the key it is known by: it is the name handed to Qt as a substitution, the
 * name DrawnFamily answers for and the name added to a font list. InstallFontSubstitutes,
 * DrawnFamily and FontListFamilies all work from one table and one installed-family list, so Qt's
 * substitution, the drawn face and the list offered agree.
 */
#include "label/font_substitutes.h"

#include <QFont>
#include <QFontDatabase>

namespace kq {

namespace {

// Metric-compatible first; Nimbus Sans has Helvetica's metrics, which Arial shares.
constexpr const char* kArial[] = {"Liberation Sans", "Arimo", "Nimbus Sans", "Nimbus Sans L",
                                  nullptr};
constexpr const char* kComicSans[] = {"Comic Neue", nullptr};
// The last is no Song face, but a Chinese one: better than whatever a C locale would pick.
constexpr const char* kSong[] = {"Noto Serif CJK SC", "Source Han Serif SC|思源宋体",
                                 "AR PL UMing CN|文鼎PL细上海宋|文鼎PL細上海宋",
                                 "WenQuanYi Micro Hei|文泉驿微米黑|文泉驛微米黑", nullptr};

// The two Song entries share their replacements but put a different name first, so both "宋体" and
// "SimSun" become keys of their own.
constexpr FontSubstitute kTable[] = {
    {"Arial", kArial},
    {"Comic Sans MS", kComicSans},
    {"宋体|SimSun", kSong},
    {"SimSun|宋体", kSong},
};

QStringList Names(const char* names) {
  // Empty parts are dropped, so an empty string gives an empty list and value(0) on it an empty
  // QString.
  return QString::fromUtf8(names).split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

// The name `names` is installed under here, or empty.
QString InstalledName(const QStringList& families, const char* names) {
  for (const QString& name : Names(names)) {
    for (const QString& family : families) {
      // Returns the spelling of the database, not of the table; the names are tried in their
      // order, so an earlier name wins when several are installed.
      if (family.compare(name, Qt::CaseInsensitive) == 0) return family;
    }
  }
  return {};
}

// The first installed replacement of `s`, as installed, or empty.
QString InstalledReplacement(const QStringList& families, const FontSubstitute& s) {
  // Stops at the nullptr ending the list; table order is preference order.
  for (const char* const* r = s.replacements; *r != nullptr; ++r) {
    if (QString name = InstalledName(families, *r); !name.isEmpty()) return name;
  }
  return {};
}

}  // namespace

const FontSubstitute* FontSubstitutes(size_t* count) {
  *count = std::size(kTable);
  return kTable;
}

void InstallFontSubstitutes() {
  const QStringList families = QFontDatabase::families();
  for (const FontSubstitute& s : kTable) {
    const QString family = Names(s.family).value(0);
    // Removing first keeps repeated calls from stacking lists, and drops an earlier substitution
    // once the font itself has been installed.
    QFont::removeSubstitutions(family);
    if (!InstalledName(families, s.family).isEmpty()) continue;
    QStringList replacements;
    for (const char* const* r = s.replacements; *r != nullptr; ++r) {
      if (QString name = InstalledName(families, *r); !name.isEmpty()) replacements << name;
    }
    // Qt tries these in the order given, which is the table's order restricted to installed faces.
    if (!replacements.isEmpty()) QFont::insertSubstitutions(family, replacements);
  }
}

QString DrawnFamily(const QString& family) {
  const QStringList families = QFontDatabase::families();
  for (const FontSubstitute& s : kTable) {
    // Only an entry's first name is matched: "SimSun" finds the "SimSun|宋体" entry, not
    // "宋体|SimSun".
    if (Names(s.family).value(0).compare(family, Qt::CaseInsensitive) != 0) continue;
    if (QString name = InstalledName(families, s.family); !name.isEmpty()) return name;
    if (QString name = InstalledReplacement(families, s); !name.isEmpty()) return name;
    // The first matching entry decides; with nothing of it installed, the name comes back
    // unchanged.
    return family;
  }
  return family;
}

QStringList FontListFamilies() {
  QStringList families = QFontDatabase::families();
  // A copy, so each check looks only at the truly installed fonts while `families` grows.
  const QStringList installed = families;
  for (const FontSubstitute& s : kTable) {
    const QString family = Names(s.family).value(0);
    if (InstalledName(installed, s.family).isEmpty() &&
        !InstalledReplacement(installed, s).isEmpty()) {
      families << family;
    }
  }
  families.removeDuplicates();
  families.sort(Qt::CaseInsensitive);
  return families;
}

}  // namespace kq
