// The fonts the program's windows and labels name, and what stands in for them where they are
// missing. The names stay what the program and its files say ("Arial" in a label template, "Comic
// Sans MS" for the verdict): a station that has the font draws with it, one that lacks it draws
// with the closest free font in its place, and a file saved on either opens the same on the other.
#pragma once

#include <QString>
#include <QStringList>

namespace kq {

// A font's names are "Name|Other name|...": fontconfig gives a font the name of the system's
// language ("文泉驿微米黑" under a Chinese locale, "WenQuanYi Micro Hei" otherwise), and Windows names
// 宋体 "SimSun" in English. Any of them counts as the font.
struct FontSubstitute {
  const char* family;               // as the program names it (UTF-8), with its other names
  const char* const* replacements;  // in order of preference, ending with nullptr
};

// The table: "Arial" → Liberation Sans (same metrics), "Comic Sans MS" → Comic Neue, "宋体" and
// "SimSun" → a Song CJK serif named with its Simplified Chinese family (a bare Noto CJK family
// draws Japanese glyph shapes under a C locale).
const FontSubstitute* FontSubstitutes(size_t* count);

// Makes Qt draw a replacement wherever a family of the table is asked for and not installed.
// Needs a QGuiApplication; may be called again (after fonts were installed).
void InstallFontSubstitutes();

// The family a font of `family` is drawn with here: itself when installed, else the first
// installed replacement, else itself (Qt's own fallback then decides).
QString DrawnFamily(const QString& family);

// The families a font list offers: the installed ones, plus each name of the table that is not
// installed but has a replacement that is (so a list shows "Arial" and a template naming it
// selects it; "宋体" and "SimSun" both, as Chinese and English Windows name it). Sorted, without
// duplicates.
QStringList FontListFamilies();

}  // namespace kq
