// The label window: its controls and defaults, section "Print" of the options file across closes
// and restarts, templates, and the preview drawn for the current printer's page.
#include <gtest/gtest.h>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>

#include <functional>

#include "core/profile.h"
#include "label/font_substitutes.h"
#include "ui/app_windows.h"
#include "ui/gbk.h"
#include "ui/label_page.h"
#include "ui/paths.h"
#include "ui/tests/ui_test_support.h"
#include "ui/pages/production_page.h"
#include "ui/tfm_main.h"
#include "ui/tfm_print_preview.h"

namespace kq {
namespace {

using testing::ReadAll;
using testing::UiEnvironment;
using testing::WriteAll;

QString U(const char* s) { return QString::fromUtf8(s); }

QStringList Entries(const QComboBox* list) {
  QStringList entries;
  for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
  return entries;
}

// The installed fonts, and the fonts the program names that are missing here but have a stand-in
// installed (a template naming them keeps them).
QStringList SortedFonts() {
  QStringList fonts = QFontDatabase::families();
  const auto installed = [&](const char* names) {
    for (const QString& name : U(names).split(QLatin1Char('|'))) {
      if (fonts.contains(name, Qt::CaseInsensitive)) return true;
    }
    return false;
  };
  size_t count = 0;
  const FontSubstitute* table = FontSubstitutes(&count);
  QStringList named;
  for (size_t i = 0; i < count; ++i) {
    bool stand_in = false;
    for (const char* const* r = table[i].replacements; *r != nullptr; ++r) stand_in |= installed(*r);
    if (!installed(table[i].family) && stand_in) named << U(table[i].family).section('|', 0, 0);
  }
  fonts << named;
  fonts.removeDuplicates();
  fonts.sort(Qt::CaseInsensitive);
  return fonts;
}

// The settings the window shows for `settings` on this machine: fonts that are not installed
// give the first font, a printer that is not installed the current one.
PrintSettings AsShown(PrintSettings settings, const QString& current_printer) {
  const QStringList fonts = SortedFonts();
  for (std::string* font : {&settings.cbFontName, &settings.cbFixTextFontName}) {
    if (!fonts.contains(FromGbk(*font))) *font = ToGbk(fonts.value(0));
  }
  if (!QPrinterInfo::availablePrinterNames().contains(FromGbk(settings.cbPrinter))) {
    settings.cbPrinter = ToGbk(current_printer);
  }
  return settings;
}

// Every setting away from its default (fonts: the last installed one).
PrintSettings EveryControlChanged() {
  PrintSettings s;
  s.cbGetCodeMode = 1;
  s.edText = "QX2734501Z9";
  s.cbRotate = 3;
  s.cbPrintBarcode = false;
  s.edBarcodeLeftMargin = "2.5";
  s.edBarcodeTopMargin = "3.1";
  s.edBarcodeHeight = "6";
  s.edBarcodeWidth = "40";
  s.cbPrintText = false;
  s.edTextLeftMargin = "4";
  s.edTextTopMargin = "9.5";
  s.cbFontName = ToGbk(SortedFonts().value(SortedFonts().size() - 1));
  s.edFontHeight = "2.5";
  s.cbBold = true;
  s.cbItalic = true;
  s.cbUnderline = true;
  s.cbPrintFixText = true;
  s.edFixText = ToGbk(U("批次7"));
  s.edFixTextLeftMargin = "30";
  s.edFixTextTopMargin = "7";
  s.cbFixTextFontName = s.cbFontName;
  s.edFixTextFontHeight = "4";
  s.cbFixTextBold = true;
  s.cbFixTextItalic = true;
  s.cbFixTextUnderline = true;
  s.cbPrintPass = true;
  s.cbPrintDifferent = true;
  return s;
}

class PrintPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(QDir().mkpath(env_.station())); }
  QString OptionsFile() const { return env_.station() + "/Options.ini"; }
  std::unique_ptr<TfmPrintPreview> NewWindow() {
    return std::make_unique<TfmPrintPreview>(OptionsFile());
  }
  UiEnvironment env_;
};

TEST_F(PrintPreviewTest, FirstStartShowsEveryControlWithItsDefault) {
  StartOptions options;
  options.station_folder = env_.station();
  auto windows = CreateWindows(options, MakeHidEnvironment(false, env_.station()));
  TfmPrintPreview& w = *windows->print_preview;

  EXPECT_EQ(w.windowTitle(), U("打印条码"));
  EXPECT_EQ(w.size(), QSize(904, 701));
  EXPECT_EQ(w.Panel1->width(), 377);
  EXPECT_EQ(w.pbPrintPreview->parentWidget(), w.Panel2);

  // Captions of the check boxes and buttons; every control found by its name.
  const std::pair<QAbstractButton*, const char*> captions[] = {
      {w.cbPrintBarcode, "打印序列号条码"}, {w.cbPrintText, "打印序列号文本"},
      {w.cbBold, "粗体"},       {w.cbItalic, "斜体"},           {w.cbUnderline, "下划线"},
      {w.cbPrintFixText, "打印固定文本"},   {w.cbFixTextBold, "粗体"},
      {w.cbFixTextItalic, "斜体"},          {w.cbFixTextUnderline, "下划线"},
      {w.cbPrintPass, "测试结果OK才打印"},  {w.cbPrintDifferent, "序列号不同才打印"},
      {w.spSkinButton2, "打开模板"},        {w.spSkinButton1, "打印"},
      {w.spSkinButton3, "模板另存为"},      {w.cbHighQuality, "高品质预览图像"},
  };
  for (const auto& [control, caption] : captions) {
    EXPECT_EQ(control->text(), U(caption)) << control->objectName().toStdString();
    EXPECT_EQ(w.findChild<QAbstractButton*>(control->objectName()), control);
  }
  EXPECT_TRUE(w.spSkinLinkLabel1->text().contains(U("打印机属性")));
  for (const char* caption : {"打印机：", "取序列号方式：", "序列号内容：", "整体旋转角度：",
                              "左边距(mm)：", "上边距(mm)：", "高度(mm)：", "宽度(mm)：",
                              "字体：", "内容："}) {
    bool found = false;
    for (const QLabel* label : w.Panel1->findChildren<QLabel*>()) found |= label->text() == U(caption);
    EXPECT_TRUE(found) << caption;
  }
  EXPECT_EQ(Entries(w.cbGetCodeMode), (QStringList{U("ASN全部17位"), U("ASN前11位+倒数第2位")}));
  EXPECT_EQ(Entries(w.cbRotate), (QStringList{U("0度"), U("90度"), U("180度"), U("270度")}));
  EXPECT_EQ(Entries(w.cbFontName), SortedFonts());
  EXPECT_EQ(Entries(w.cbFixTextFontName), SortedFonts());
  EXPECT_EQ(Entries(w.cbPrinter), QPrinterInfo::availablePrinterNames());

  // The defaults of a start without the file; the preview switch is off and printing is not there.
  EXPECT_EQ(w.CurrentSettings(), AsShown(PrintSettings{}, w.current_printer()));
  EXPECT_EQ(w.edText->text(), U("ABCDEF01234567890"));
  EXPECT_EQ(w.edBarcodeWidth->text(), U("41.0"));
  EXPECT_FALSE(w.cbHighQuality->isChecked());
  EXPECT_TRUE(w.spSkinButton1->isEnabled());

  // The menu item shows it modally; the after-test switch is there, off.
  TfmMain& main = *windows->main;
  EXPECT_TRUE(main.menuPrintBarcode->isEnabled());
  EXPECT_TRUE(main.production_page->cbPrintBarcode->isEnabled());
  EXPECT_FALSE(main.production_page->cbPrintBarcode->isChecked());
  main.menuPrintBarcode->trigger();
  EXPECT_EQ(env_.dialogs().dialogs, QStringList{QStringLiteral("TfmPrintPreview")});
}

TEST_F(PrintPreviewTest, EveryCloseSavesAndARestartShowsTheSettingsAgain) {
  const PrintSettings changed = EveryControlChanged();
  const struct {
    const char* how;
    std::function<void(QDialog&)> close;
  } closes[] = {
      {"done", [](QDialog& d) { d.done(QDialog::Accepted); }},
      {"Esc", [](QDialog& d) { d.reject(); }},
      {"title bar", [](QDialog& d) { d.close(); }},
  };
  for (const auto& c : closes) {
    SCOPED_TRACE(c.how);
    QFile::remove(OptionsFile());
    // The other contents of the file stay as they are.
    const QByteArray options = "[Options]\r\nStart=3\r\nTail=Q\r\n";
    const QByteArray other = "[Station]\r\n; kept\r\nLine=4\r\n";
    WriteAll(OptionsFile(), options + other);
    StartOptions start;
    start.station_folder = env_.station();
    auto windows = CreateWindows(start, MakeHidEnvironment(false, env_.station()));
    TfmPrintPreview& w = *windows->print_preview;
    env_.dialogs().on_exec = [&](QDialog& d) {
      w.ApplySettings(changed);
      w.show();
      c.close(d);
    };
    windows->main->menuPrintBarcode->trigger();
    env_.dialogs().on_exec = nullptr;
    EXPECT_FALSE(w.isVisible());
    const QByteArray written = ReadAll(OptionsFile());
    EXPECT_TRUE(written.startsWith(options));
    EXPECT_TRUE(written.contains(other));
    EXPECT_TRUE(written.contains("edText=QX2734501Z9"));
    EXPECT_TRUE(env_.dialogs().messages.isEmpty()) << env_.dialogs().messages.join('\n').toStdString();

    // Made again from the same station folder, as at the next start.
    auto again = NewWindow();
    EXPECT_EQ(again->CurrentSettings(), AsShown(changed, again->current_printer()));
  }
}

// Open when the session ends, the window is never closed: its settings are saved all the same.
TEST_F(PrintPreviewTest, TheSessionsEndSavesAnOpenWindowsSettings) {
  const PrintSettings changed = EveryControlChanged();
  StartOptions start;
  start.station_folder = env_.station();
  auto windows = CreateWindows(start, MakeHidEnvironment(false, env_.station()));
  TfmPrintPreview& w = *windows->print_preview;
  env_.dialogs().on_exec = [&](QDialog&) {
    w.ApplySettings(changed);
    w.show();
    windows->main->EndSession();
  };
  windows->main->menuPrintBarcode->trigger();
  env_.dialogs().on_exec = nullptr;
  EXPECT_TRUE(ReadAll(OptionsFile()).contains("edText=QX2734501Z9"));
  EXPECT_TRUE(env_.dialogs().messages.isEmpty());
  auto again = NewWindow();
  EXPECT_EQ(again->CurrentSettings(), AsShown(changed, again->current_printer()));
}

TEST_F(PrintPreviewTest, ASaveThatFailsIsToldWithTheFileName) {
  // A folder where the options file should be: it cannot be read, so it is not written.
  ASSERT_TRUE(QDir().mkpath(OptionsFile()));
  auto w = NewWindow();
  EXPECT_EQ(w->CurrentSettings(), AsShown(PrintSettings{}, w->current_printer()));
  w->done(QDialog::Rejected);
  ASSERT_EQ(env_.dialogs().messages.size(), 1);
  EXPECT_TRUE(env_.dialogs().messages[0].startsWith(U("条码打印设置未能保存：")));
  EXPECT_TRUE(env_.dialogs().messages[0].contains(QStringLiteral("Options.ini")));
  EXPECT_TRUE(QFileInfo(OptionsFile()).isDir());
}

TEST_F(PrintPreviewTest, TemplatesRestoreEverySetting) {
  auto w = NewWindow();
  const PrintSettings saved = EveryControlChanged();
  w->ApplySettings(saved);
  const QString path = env_.station() + "/line4.PNT";
  // Saved over an existing file without asking, keeping what else the file holds.
  WriteAll(path, "[Note]\r\nText=keep\r\n");
  env_.dialogs().save_file_names << path;
  w->spSkinButton3Click();
  EXPECT_EQ(env_.dialogs().file_filters,
            QStringList{U("Print Files(*.PNT)|*.PNT|All files(*.*)|*.*")});
  EXPECT_EQ(env_.dialogs().save_suffixes, QStringList{QStringLiteral("PNT")});
  EXPECT_EQ(env_.dialogs().save_overwrites, QList{Dialogs::Overwrite::kDontAsk});
  EXPECT_TRUE(ReadAll(path).startsWith("[Note]\r\nText=keep\r\n"));

  w->ApplySettings(PrintSettings{});
  env_.dialogs().open_file_names << path;
  w->spSkinButton2Click();
  EXPECT_EQ(env_.dialogs().file_filters.value(1), U("Print Files(*.PNT)|*.PNT|All files(*.*)|*.*"));
  EXPECT_EQ(w->CurrentSettings(), AsShown(saved, w->current_printer()));

  // Keys missing from a template give their defaults, not what the window showed.
  const QString partial = env_.station() + "/partial.PNT";
  WriteAll(partial, "[Print]\r\nedText=ZZ9\r\ncbRotate=2\r\n");
  env_.dialogs().open_file_names << partial;
  w->spSkinButton2Click();
  PrintSettings expected;
  expected.edText = "ZZ9";
  expected.cbRotate = 2;
  EXPECT_EQ(w->CurrentSettings(), AsShown(expected, w->current_printer()));
  // So does an index that is not one of a list's entries.
  WriteAll(partial, "[Print]\r\nedText=ZZ9\r\ncbRotate=9\r\ncbGetCodeMode=-1\r\n");
  w->cbGetCodeMode->setCurrentIndex(1);
  env_.dialogs().open_file_names << partial;
  w->spSkinButton2Click();
  expected.cbRotate = PrintSettings{}.cbRotate;
  EXPECT_EQ(w->CurrentSettings(), AsShown(expected, w->current_printer()));

  // A template that cannot be read changes nothing and says so; cancelled dialogs do nothing.
  const QString folder = env_.station() + "/folder.PNT";
  ASSERT_TRUE(QDir().mkpath(folder));
  env_.dialogs().open_file_names << folder;
  w->spSkinButton2Click();
  EXPECT_EQ(w->CurrentSettings(), AsShown(expected, w->current_printer()));
  ASSERT_EQ(env_.dialogs().messages.size(), 1);
  EXPECT_TRUE(env_.dialogs().messages[0].startsWith(U("模板未能打开：")));
  EXPECT_TRUE(env_.dialogs().messages[0].contains(QStringLiteral("folder.PNT")));
  w->spSkinButton2Click();
  w->spSkinButton3Click();
  EXPECT_EQ(w->CurrentSettings(), AsShown(expected, w->current_printer()));
  EXPECT_EQ(env_.dialogs().messages.size(), 1);
}

TEST(LabelPage, ThePageOfAPrinterAtItsResolution) {
  const LabelPage label = LabelPageOf(QPageSize(QSizeF(50, 25), QPageSize::Millimeter), 203);
  EXPECT_EQ(label.dpi, 203);
  EXPECT_EQ(label.width_px, 400);
  EXPECT_EQ(label.height_px, 200);
  EXPECT_EQ(label.width_mm, static_cast<float>(400.0 / 203 * 25.4));
  EXPECT_EQ(label.height_mm, static_cast<float>(200.0 / 203 * 25.4));
  // A printer that names no resolution.
  EXPECT_EQ(LabelResolution(QPrinterInfo()), 300);
}

// The preview as the operator sees it, grabbed from the screen.
class PreviewPaintTest : public PrintPreviewTest {
 protected:
  void SetUp() override {
    PrintPreviewTest::SetUp();
    window_ = NewWindow();
    window_->SetPreviewPage(LabelPageOf(QPageSize(QSizeF(50, 25), QPageSize::Millimeter), 203));
    window_->show();
    QCoreApplication::processEvents();
  }
  void TearDown() override { window_->hide(); }
  QImage Grab() { return window_->pbPrintPreview->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // Where the page is shown: scaled into the box less 5 pixels each side, centred.
  QRect PageRect() const {
    const QSize box = window_->pbPrintPreview->size();
    const float scale = std::min((box.width() - 10) / 400.0f, (box.height() - 10) / 200.0f);
    const int w = int(400 * scale), h = int(200 * scale);
    return QRect((box.width() - w) / 2, (box.height() - h) / 2, w, h);
  }
  // The colour changes between black and anything else along row `y` inside the page.
  static int BlackEdges(const QImage& image, const QRect& page, int y) {
    int edges = 0;
    bool black = false;
    for (int x = page.left() + 1; x < page.right(); ++x) {
      const bool b = image.pixel(x, y) == qRgb(0, 0, 0);
      edges += b != black;
      black = b;
    }
    return edges;
  }
  static int Count(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& is) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) n += is(image.pixel(x, y));
    }
    return n;
  }
  std::unique_ptr<TfmPrintPreview> window_;
};

TEST_F(PreviewPaintTest, TheLabelIsShownScaledAndCentredWithFrameAndShadow) {
  const QImage image = Grab();
  const QRect page = PageRect();
  ASSERT_GT(page.width(), 300);
  // Frame on the page's outer pixels, a 2-pixel shadow below and right of it.
  EXPECT_EQ(image.pixel(page.left(), page.top() + 10), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(page.right(), page.top() + 10), qRgb(0, 0, 0));
  EXPECT_NE(image.pixel(page.left() - 1, page.top() + 10), qRgb(0, 0, 0));
  for (int d : {1, 2}) {
    EXPECT_EQ(image.pixel(page.left() + 10, page.bottom() + d), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(page.right() + d, page.top() + 10), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(page.right() + d, page.bottom() + d), qRgb(0, 0, 0));
  }
  EXPECT_NE(image.pixel(page.left() + 10, page.bottom() + 3), qRgb(0, 0, 0));
  EXPECT_NE(image.pixel(page.left() + 1, page.bottom() + 1), qRgb(0, 0, 0));
  EXPECT_NE(image.pixel(page.right() + 1, page.top() + 1), qRgb(0, 0, 0));

  // The bars: 2 mm down, 5.2 mm high; the row through their middle crosses every bar.
  const double scale = page.width() / 400.0;
  const int bar_row = page.top() + int((15 + 41 / 2) * scale);
  EXPECT_GT(BlackEdges(image, page, bar_row), 80);
  // Plain scaling: nothing but black and white in the bars.
  const QRect bars(page.left() + 2, bar_row - 5, page.width() - 4, 10);
  auto grey = [](QRgb c) { return c != qRgb(0, 0, 0) && c != qRgb(255, 255, 255); };
  EXPECT_EQ(Count(image, bars, grey), 0);
  // Smooth scaling blends the bars' edges.
  window_->cbHighQuality->setChecked(true);
  const QImage smooth = Grab();
  EXPECT_GT(Count(smooth, bars, grey), 20);
  EXPECT_GT(BlackEdges(smooth, page, bar_row), 40);
}

// A serial the barcode cannot carry is said on the page in red, never in a box raised from the
// paint (a box over the preview would make it paint, and fail, again and again).
TEST_F(PreviewPaintTest, AnEmptySerialIsABlankPageAndAnUnencodableOneIsToldOnThePage) {
  window_->cbPrintFixText->setChecked(true);
  window_->edText->clear();
  const QRect inside = PageRect().adjusted(1, 1, -1, -1);
  auto not_white = [](QRgb c) { return c != qRgb(255, 255, 255); };
  EXPECT_EQ(Count(Grab(), inside, not_white), 0);

  window_->edText->setText(U("ABC批次"));
  const QImage image = Grab();
  auto red = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; };
  auto black = [](QRgb c) { return c == qRgb(0, 0, 0); };
  EXPECT_GT(Count(image, inside, red), 50);
  EXPECT_EQ(Count(image, inside, black), 0);
  EXPECT_TRUE(env_.dialogs().messages.isEmpty());

  // Without the barcode the same serial is only text, and shown.
  window_->cbPrintBarcode->setChecked(false);
  const QImage text = Grab();
  EXPECT_EQ(Count(text, inside, red), 0);
  EXPECT_GT(Count(text, inside, not_white), 20);
}

TEST_F(PreviewPaintTest, WithoutAPrinterThePreviewSaysSo) {
  window_->SetPreviewPage(std::nullopt);
  const QImage image = Grab();
  const QSize box = window_->pbPrintPreview->size();
  // A white area with a line of text across its middle and nothing else: no label.
  const QRect middle(5 + 2, box.height() / 2 - 15, box.width() - 14, 30);
  auto dark = [](QRgb c) { return qGray(c) < 128; };
  EXPECT_GT(Count(image, middle, dark), 20);
  EXPECT_EQ(Count(image, QRect(7, 7, box.width() - 14, box.height() / 2 - 30), dark), 0);
  EXPECT_EQ(image.pixel(box.width() / 4, box.height() / 4), qRgb(255, 255, 255));
}

}  // namespace
}  // namespace kq
