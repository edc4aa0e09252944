// Qt's own texts in the language of the language menu, and the fonts the windows name drawn with
// their stand-ins where they are missing. Needs Qt's translations and the stand-in fonts that
// scripts/deps.sh installs.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <memory>

#include "core/print_settings.h"
#include "core/profile.h"
#include "label/font_substitutes.h"
#include "ui/app_windows.h"
#include "ui/dialogs.h"
#include "ui/gbk.h"
#include "ui/paths.h"
#include "ui/qt_translation.h"
#include "ui/tests/ui_test_support.h"
#include "ui/tfm_main.h"
#include "ui/tfm_print_preview.h"

namespace kq {
namespace {

using testing::UiEnvironment;

QString U(const char* s) { return QString::fromUtf8(s); }

// The program's windows on the simulated instrument.
std::unique_ptr<AppWindows> Windows(UiEnvironment& env) {
  StartOptions options;
  options.simulate = true;
  options.station_folder = env.station();
  return CreateWindows(options, MakeHidEnvironment(true, env.station()));
}

// Runs `look` on the modal window as soon as it is open, then closes it with `close`.
void WhenModal(std::function<void(QWidget*)> look) {
  QTimer::singleShot(0, [look] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) {
      WhenModal(look);  // not open yet
      return;
    }
    look(modal);
  });
}

TEST(QtLanguageTest, QuestionsAndFileDialogsSpeakTheLanguageOfTheMenu) {
  UiEnvironment env;
  std::unique_ptr<AppWindows> windows = Windows(env);
  TfmMain& main = *windows->main;
  Dialogs real;  // the program's boxes as the operator gets them, not the recorder

  struct Case {
    QAction* item;
    const char* yes;
    const char* no;
    const char* look_in;
  };
  // Qt's own wording; the Windows program shows "是(Y)" and "否(N)".
  const Case cases[] = {
      {main.menuEnglish, "&Yes", "&No", "Look in:"},
      {main.menuSimpleChinese, "是(&Y)", "否(&N)", "查找范围："},
      {main.menuTraditionalChinese, "是(&Y)", "否(&N)", "尋找於："},
      {main.menuEnglish, "&Yes", "&No", "Look in:"},  // and back: the Chinese one is removed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.look_in);
    c.item->trigger();
    QString yes;
    QString no;
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      yes = box->button(QMessageBox::Yes)->text();
      no = box->button(QMessageBox::No)->text();
      box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(real.Question(&main, U("上次运行时有未保存的测试记录，是否恢复？"),
                            QMessageBox::Yes | QMessageBox::No),
              QMessageBox::No);
    EXPECT_EQ(yes, U(c.yes));
    EXPECT_EQ(no, U(c.no));

    QString look_in;
    WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"))) {
        look_in = label->text();
      }
      dialog->reject();
    });
    EXPECT_TRUE(real.OpenFileName(&main, U("Test Record Files(*.TRF732)|*.TRF732"), {}).isEmpty());
    EXPECT_EQ(look_in, U(c.look_in));
  }
}

TEST(QtLanguageTest, EachIndexHasItsTranslation) {
  EXPECT_EQ(QtTranslationLocale(0), QStringLiteral("zh_CN"));
  EXPECT_EQ(QtTranslationLocale(1), QStringLiteral("zh_TW"));
  EXPECT_TRUE(QtTranslationLocale(2).isEmpty());
  EXPECT_TRUE(QtTranslationLocale(7).isEmpty());
  for (int index : {0, 1, 2}) EXPECT_TRUE(UseQtTranslation(index)) << index;
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

// The family a font is drawn with where it is missing: what the table says stands in for it.
TEST(FontStandInTest, TheWindowsNamedFontsAreDrawnWithTheirStandIns) {
  UiEnvironment env;
  std::unique_ptr<AppWindows> windows = Windows(env);
  TfmMain& main = *windows->main;
  const QStringList installed = QFontDatabase::families();
  const auto expected = [&](const char* named, const char* stand_in) {
    return installed.contains(U(named)) ? U(named) : U(stand_in);
  };
  auto* verdict = main.findChild<QLabel*>(QStringLiteral("lbResult"));
  auto* grid = main.findChild<QTableWidget*>(QStringLiteral("dgResult"));
  ASSERT_NE(verdict, nullptr);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(QFontInfo(verdict->font()).family(), expected("Comic Sans MS", "Comic Neue"));
  EXPECT_EQ(QFontInfo(grid->font()).family(), expected("SimSun", "Noto Serif CJK SC"));
  EXPECT_EQ(QFontInfo(QFont(U("宋体"))).family(), expected("宋体", "Noto Serif CJK SC"));
  EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Arial"))).family(),
            expected("Arial", "Liberation Sans"));
  // A family nobody stands in for is left to Qt.
  EXPECT_EQ(DrawnFamily(QStringLiteral("No Such Font 742")), QStringLiteral("No Such Font 742"));
}

// A template keeps the font names of the Windows program (Chinese or English Windows) where only
// their stand-ins are installed, and the window draws them with the stand-in.
TEST(FontStandInTest, ATemplateKeepsTheNamesOfTheFontsItsStandInsDrawFor) {
  UiEnvironment env;
  std::unique_ptr<AppWindows> windows = Windows(env);
  TfmPrintPreview& preview = *windows->print_preview;
  const std::pair<const char*, const char*> pairs[] = {{"Arial", "Comic Sans MS"},
                                                       {"SimSun", "宋体"}};
  for (const auto& [text_font, fixed_font] : pairs) {
    SCOPED_TRACE(text_font);
    const QString path = env.station() + QStringLiteral("/named.PNT");
    PrintSettings settings;
    settings.cbFontName = ToGbk(U(text_font));
    settings.cbFixTextFontName = ToGbk(U(fixed_font));
    {
      ProfileFile file;
      WritePrintSettings(settings, file);
      ASSERT_TRUE(file.Save(ToPath(path)).ok);
    }
    ASSERT_TRUE(preview.LoadPrintSettings(path));
    EXPECT_EQ(preview.cbFontName->currentText(), U(text_font));
    EXPECT_EQ(preview.cbFixTextFontName->currentText(), U(fixed_font));
    const QString saved = env.station() + QStringLiteral("/again.PNT");
    ASSERT_TRUE(preview.SavePrintSettings(saved));
    ProfileFile again;
    ASSERT_TRUE(again.Load(ToPath(saved)).ok);
    const PrintSettings read = ReadPrintSettings(again);
    EXPECT_EQ(read.cbFontName, settings.cbFontName);
    EXPECT_EQ(read.cbFixTextFontName, settings.cbFixTextFontName);
  }
}

}  // namespace
}  // namespace kq
