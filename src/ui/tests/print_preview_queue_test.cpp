// The label window with a real label printer installed: the private CUPS queue "LabelPDF" (a
// 50 x 25 mm label at 203/300 dpi), started by the CTest fixture "print_queue". Labels printed from
// the window and after tests come out of the queue as PDFs and are read back with zbarimg. Without
// the queue the program exits 77 (skipped), except under CI.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>
#include <string>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/test_file.h"
#include "sim/sim_instrument.h"
#include "ui/app_windows.h"
#include "ui/gbk.h"
#include "ui/label_page.h"
#include "ui/label_print.h"
#include "ui/tests/print_queue_support.h"
#include "ui/tests/ui_test_support.h"
#include "ui/pages/production_page.h"
#include "ui/tfm_main.h"
#include "ui/tfm_print_preview.h"

namespace kq {
namespace {

using testing::PdfsInOut;
using testing::ScanPdf;
using testing::WaitForNewPdf;

const QString kQueue = testing::kLabelQueue;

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

// Code 128 is stretched to the barcode's width with no fixed module width, so at 203 dpi the
// default 41 mm leaves the 17-character serials (default text, ASNs) modules of 1 and 2 pixels,
// which zbar does not read, and the 50 mm label has no room for a barcode wide enough. The
// defaults are scanned at 300 dpi on the queue's label; at 203 dpi the barcode is made 56 mm wide
// on a 60 x 25 mm label, as a station printing long serials would set it up.
struct Resolution {
  int dpi;
  const char* barcode_width;
  std::optional<QPageSize> page;  // none: the driver's label
};
const Resolution kResolutions[] = {
    {300, "41.0", std::nullopt},
    {203, "56", QPageSize(QSizeF(60, 25), QPageSize::Millimeter)},
};

TEST(PrintFromTheWindow, EachLabelIsOneJobOnTheLabelPageThatScansBackToItsSerial) {
  const QPrinterInfo info = QPrinterInfo::printerInfo(kQueue);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TfmPrintPreview window(dir.path() + "/Options.ini");
  for (const Resolution& r : kResolutions) {
    for (const char* serial : {"ABCDEF01234567890", "20240501123456", "C8K58378F2PMQ2V7C"}) {
      SCOPED_TRACE(std::to_string(r.dpi) + " dpi, " + serial);
      PrintSettings settings = window.CurrentSettings();
      settings.cbPrinter = ToGbk(kQueue);
      settings.edText = serial;
      settings.edBarcodeWidth = r.barcode_width;
      window.ApplySettings(settings);
      ASSERT_EQ(window.current_printer(), kQueue);
      const LabelPage page = LabelPageOf(r.page.value_or(info.defaultPageSize()), r.dpi);
      window.SetPreviewPage(page);

      const QSet<QString> before = PdfsInOut();
      ASSERT_EQ(window.spSkinButton1Click(), LabelPrintStatus::kOk);
      const QString pdf = WaitForNewPdf(before);
      ASSERT_FALSE(pdf.isEmpty()) << "no PDF from the queue";
      // cups-pdf names the file after the job's title.
      EXPECT_TRUE(QFileInfo(pdf).fileName().startsWith(QStringLiteral("KQ-732-job_")))
          << pdf.toStdString();
      QTemporaryDir scan;
      EXPECT_EQ(ScanPdf(pdf, r.dpi, scan.path()).toStdString(), serial);
      // The label page, not Qt's A4. pdftoppm counts a partial pixel at the far edges, and the
      // PDF holds the page in whole points (25 mm are 70.87 pt: 2 px short at 203 dpi).
      const QImage image(scan.path() + "/label.png");
      EXPECT_NEAR(image.width(), page.width_px, 2);
      EXPECT_NEAR(image.height(), page.height_px, 2);
    }
  }

  // A serial the barcode cannot carry starts no job.
  PrintSettings settings = window.CurrentSettings();
  settings.edText = ToGbk(QStringLiteral("AB\u4E2D"));
  window.ApplySettings(settings);
  const QSet<QString> before = PdfsInOut();
  EXPECT_EQ(window.spSkinButton1Click(), LabelPrintStatus::kUnencodable);
  EXPECT_TRUE(testing::QueueIdle());
  EXPECT_EQ(PdfsInOut(), before);
  window.done(0);
}

// Runs a CUPS administration command against the private queue's server.
bool Cups(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  return process.waitForFinished(30000) && process.exitCode() == 0;
}

// A queue that does not accept jobs, or is stopped: Qt hands the page over and reports success
// all the same.
TEST(PrintFromTheWindow, AQueueThatRefusesTheJobIsNotReportedAsPrinted) {
  QTemporaryDir dir;
  TfmPrintPreview window(dir.path() + "/Options.ini");
  PrintSettings settings = window.CurrentSettings();
  settings.cbPrinter = ToGbk(kQueue);
  window.ApplySettings(settings);
  ASSERT_EQ(window.current_printer(), kQueue);

  ASSERT_TRUE(Cups(QStringLiteral("cupsreject"), {kQueue}));
  const QSet<QString> before = PdfsInOut();
  const LabelPrintStatus refused = window.spSkinButton1Click();
  ASSERT_TRUE(Cups(QStringLiteral("cupsaccept"), {kQueue}));
  EXPECT_EQ(refused, LabelPrintStatus::kRefused);
  EXPECT_TRUE(testing::QueueIdle());
  EXPECT_EQ(PdfsInOut(), before);

  // A stopped queue would hold the job and print it later: none is sent.
  ASSERT_TRUE(Cups(QStringLiteral("cupsdisable"), {kQueue}));
  const LabelPrintStatus stopped = window.spSkinButton1Click();
  ASSERT_TRUE(Cups(QStringLiteral("cupsenable"), {kQueue}));
  EXPECT_EQ(stopped, LabelPrintStatus::kRefused);
  EXPECT_TRUE(testing::QueueIdle());
  EXPECT_EQ(PdfsInOut(), before);

  // Accepting again, the same label prints.
  EXPECT_EQ(window.spSkinButton1Click(), LabelPrintStatus::kOk);
  EXPECT_FALSE(WaitForNewPdf(before).isEmpty());
  window.done(0);
}

// "打印机属性" is the platform's print dialog on the current printer; the printer confirmed there
// becomes the current one, also one installed after the window was made.
TEST(PrintPreviewWithPrinter, ThePrinterChosenInThePrintDialogBecomesTheCurrentOne) {
  testing::UiEnvironment env;
  RecordingDialogs& dialogs = env.dialogs();
  TfmPrintPreview window(env.station() + "/Options.ini");
  PrintSettings settings = window.CurrentSettings();
  settings.cbPrinter = ToGbk(kQueue);
  window.ApplySettings(settings);
  ASSERT_EQ(window.current_printer(), kQueue);

  // An office printer installed while the window is open.
  const QString office = QStringLiteral("OfficePDF");
  ASSERT_TRUE(Cups(QStringLiteral("lpadmin"),
                   {QStringLiteral("-p"), office, QStringLiteral("-E"), QStringLiteral("-v"),
                    QStringLiteral("cups-pdf:/"), QStringLiteral("-P"),
                    QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd")}));
  struct RemoveQueue {
    QString name;
    ~RemoveQueue() { Cups(QStringLiteral("lpadmin"), {QStringLiteral("-x"), name}); }
  } remove{office};

  ASSERT_EQ(window.cbPrinter->findText(office), -1);

  QString shown_printer;
  auto choose = [&](const QString& printer, bool confirm) {
    dialogs.on_exec = [&, printer, confirm](QDialog& dialog) {
      auto* print = qobject_cast<QPrintDialog*>(&dialog);
      ASSERT_NE(print, nullptr);
      shown_printer = print->printer()->printerName();
      auto* list = dialog.findChild<QComboBox*>(QStringLiteral("printers"));
      ASSERT_NE(list, nullptr);
      list->setCurrentIndex(list->findText(printer));
      if (confirm) {
        dialog.accept();
      } else {
        dialog.reject();
      }
    };
    window.spSkinLinkLabel1Click();
  };

  // Cancelled: nothing changes.
  choose(office, false);
  EXPECT_EQ(shown_printer, kQueue);
  EXPECT_EQ(window.current_printer(), kQueue);
  EXPECT_EQ(window.preview_page()->width_px, 400);

  choose(office, true);
  EXPECT_EQ(window.current_printer(), office);
  EXPECT_EQ(window.cbPrinter->currentText(), office);
  ASSERT_TRUE(window.preview_page().has_value());
  EXPECT_NE(window.preview_page()->width_px, 400);  // the office printer's page

  choose(kQueue, true);
  EXPECT_EQ(shown_printer, office);
  EXPECT_EQ(window.current_printer(), kQueue);
  EXPECT_EQ(window.preview_page()->width_px, 400);
  window.done(0);
}

TEST(PrintAfterTests, ThreeCablesGiveThreeLabelsThatScanBackToTheirSerials) {
  testing::UiEnvironment env;
  StartOptions options;
  options.station_folder = env.station();
  std::unique_ptr<AppWindows> windows =
      CreateWindows(options, MakeHidEnvironment(true, env.station()));
  TfmMain& main = *windows->main;
  TfmPrintPreview& label = *windows->print_preview;
  ASSERT_TRUE(testing::WaitUntil([&] { return main.link().connected(); }));
  main.sim_instrument()->SetTimeScale(0.001);
  int results = 0;
  main.SetHandOffTrace([&](const char* step) {
    if (std::string(step) == "ShowTestResult") ++results;
  });

  // The operator's set-up: the label printer with the default label at 300 dpi (an ASN's barcode
  // is too fine to scan at 203 dpi on this label, see kResolutions), and "打印条码".
  PrintSettings settings = label.CurrentSettings();
  settings.cbPrinter = ToGbk(kQueue);
  label.ApplySettings(settings);
  label.SetPreviewPage(LabelPageOf(QPrinterInfo::printerInfo(kQueue).defaultPageSize(), 300));
  main.production_page->cbPrintBarcode->setChecked(true);

  struct Printed {
    QString serial;
    QString pdf;
  };
  std::vector<Printed> printed;
  for (const char* cable : {"apple-data", "apple-charge", "typec-data"}) {
    SCOPED_TRACE(cable);
    const QSet<QString> before = PdfsInOut();
    main.SimInsertCable(cable);
    const int seen = results;
    main.production_page->spSkinButton2->click();
    ASSERT_TRUE(testing::WaitUntil([&] { return results > seen; }));
    const std::string asn = GetText(main.current_result().DSide.AsnText);
    ASSERT_EQ(asn.size(), 17u);
    EXPECT_EQ(label.edText->text(), QString::fromLatin1(asn.c_str()));
    printed.push_back({label.edText->text(), WaitForNewPdf(before)});
    ASSERT_FALSE(printed.back().pdf.isEmpty()) << "no PDF from the queue";
  }
  EXPECT_TRUE(main.statusMessagePanel->isHidden())
      << main.statusMessagePanel->text().toStdString();
  for (const Printed& p : printed) {
    QTemporaryDir scan;
    EXPECT_EQ(ScanPdf(p.pdf, 300, scan.path()).toStdString(), p.serial.toStdString())
        << p.pdf.toStdString();
  }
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
