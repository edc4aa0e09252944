// The label window with a real label printer installed: the private CUPS queue "LabelPDF" (a
// 50 x 25 mm label at 203/300 dpi), started by the CTest fixture "print_queue". Without the queue
// the program exits 77 (skipped), except under CI.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <cstdio>

#include "ui/gbk.h"
#include "ui/label_page.h"
#include "ui/tfm_print_preview.h"

namespace kq {
namespace {

const QString kQueue = QStringLiteral("LabelPDF");

TEST(PrintPreviewWithPrinter, TheLabelPrintersPageAtItsNativeResolution) {
  const LabelPage page = PrinterLabelPage(QPrinterInfo::printerInfo(kQueue));
  EXPECT_EQ(page.dpi, 203);
  EXPECT_EQ(page.width_px, 400);
  EXPECT_EQ(page.height_px, 200);
  EXPECT_EQ(page.width_mm, static_cast<float>(400.0 / 203 * 25.4));
}

TEST(PrintPreviewWithPrinter, AStoredPrinterIsChosenAndAnUnknownOneLeavesTheCurrent) {
  QTemporaryDir dir;
  const QString options = dir.path() + "/Options.ini";
  TfmPrintPreview window(options);
  EXPECT_TRUE(QPrinterInfo::availablePrinterNames().contains(window.cbPrinter->currentText()));
  EXPECT_EQ(window.current_printer(), window.cbPrinter->currentText());
  ASSERT_TRUE(window.preview_page().has_value());

  PrintSettings settings = window.CurrentSettings();
  settings.cbPrinter = ToGbk(kQueue);
  window.ApplySettings(settings);
  EXPECT_EQ(window.cbPrinter->currentText(), kQueue);
  EXPECT_EQ(window.current_printer(), kQueue);
  ASSERT_TRUE(window.preview_page().has_value());
  EXPECT_EQ(window.preview_page()->width_px, 400);

  settings.cbPrinter = "NoSuchPrinter";
  window.ApplySettings(settings);
  EXPECT_EQ(window.cbPrinter->currentText(), kQueue);
  EXPECT_EQ(window.current_printer(), kQueue);

  // The printer's name is what is stored.
  window.done(0);
  EXPECT_TRUE(LoadPrintSettingsFile(options.toStdString()).cbPrinter == ToGbk(kQueue));
}

}  // namespace
}  // namespace kq

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  if (!QPrinterInfo::availablePrinterNames().contains(kq::kQueue)) {
    const bool ci = qEnvironmentVariable("CI") == QStringLiteral("true");
    std::fprintf(stderr, "print queue %s not found%s\n", qPrintable(kq::kQueue),
                 ci ? ": required under CI" : ": skipped");
    return ci ? 1 : 77;
  }
  return RUN_ALL_TESTS();
}
