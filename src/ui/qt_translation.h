// Qt's own texts (the standard buttons "Yes"/"No", the file, print and colour dialogs) in the
// operator's language: Qt's translation "qtbase" for the language index of the language menu.
#pragma once

#include <QString>

namespace kq {

// The locale name of Qt's translation for `language_index`: "zh_CN" for 0 (简体中文), "zh_TW" for 1
// (繁體中文), empty for 2 (English) and any other index.
QString QtTranslationLocale(int language_index);

// Installs Qt's translation for `language_index` in place of the one installed before (none for
// English). False when the language has a translation and it could not be loaded (not
// installed): Qt's texts then stay English.
bool UseQtTranslation(int language_index);

// Where Qt's translations are looked for: beside the program ("translations", as a Windows
// installation carries them), then Qt's own folder.
QStringList QtTranslationFolders();

}  // namespace kq
