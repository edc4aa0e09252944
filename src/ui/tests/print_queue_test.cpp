// Printing through a real CUPS queue: the private queue "LabelPDF" of scripts/print-queue.sh (a
// 50 x 25 mm label printer at 203/300 dpi whose backend writes PDFs), started by the CTest fixture
// "print_queue". These tests pin down what Qt takes from a label printer's driver and that a page
// drawn in device pixels comes out of the driver at those pixels. Without the queue the program
// exits 77 (skipped), except under CI, where the queue is required.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "ui/tests/print_queue_support.h"

namespace {

const QString kQueue = QStringLiteral("LabelPDF");
const QString kJobTitle = QStringLiteral("KQ-732");

using kq::testing::PdfsInOut;
using kq::testing::PrintOut;
using kq::testing::WaitForNewPdf;

// The printer as the label code is meant to set it up: the driver's page and a resolution the
// driver offers, with the whole label printable.
void UseDriverPage(QPrinter& printer, const QPrinterInfo& info, int dpi) {
  printer.setPageSize(info.defaultPageSize());
  printer.setResolution(dpi);
  printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

TEST(PrintQueue, QtTakesTheLabelSizeAndResolutionsFromTheDriver) {
  ASSERT_TRUE(QPrinterInfo::availablePrinterNames().contains(kQueue));
  const QPrinterInfo info = QPrinterInfo::printerInfo(kQueue);
  EXPECT_EQ(info.supportedResolutions(), QList<int>({203, 300}));
  ASSERT_EQ(info.supportedPageSizes().size(), 1);
  const QPageSize label = info.defaultPageSize();
  EXPECT_EQ(label.key(), QStringLiteral("w142h71"));
  // Qt keeps a driver's size in whole points; the label is 50.09 x 25.05 mm.
  EXPECT_EQ(label.sizePoints(), QSize(142, 71));

  // A QPrinter on the queue does not start on the driver's page: it keeps Qt's own default (A4,
  // 10 pt margins) and the resolution of its mode, so the label code has to take both from the
  // driver itself. If this ever changes, that code can drop the work.
  QPrinter fresh(info, QPrinter::HighResolution);
  EXPECT_EQ(fresh.pageLayout().pageSize().id(), QPageSize::A4);
  EXPECT_EQ(fresh.resolution(), 1200);
  EXPECT_EQ(fresh.pageLayout().margins(QPageLayout::Point), QMarginsF(10, 10, 10, 10));
  // The driver's imageable area is the whole label, so nothing keeps the margins from zero.
  EXPECT_EQ(fresh.pageLayout().minimumMargins(), QMarginsF(0, 0, 0, 0));

  struct Case {
    int dpi;
    QRect page;
  };
  for (const Case& c : {Case{203, QRect(0, 0, 400, 200)}, Case{300, QRect(0, 0, 592, 296)}}) {
    SCOPED_TRACE(c.dpi);
    QPrinter printer(info, QPrinter::HighResolution);
    UseDriverPage(printer, info, c.dpi);
    EXPECT_EQ(printer.resolution(), c.dpi);
    EXPECT_EQ(printer.pageRect(QPrinter::DevicePixel).toRect(), c.page);
    EXPECT_EQ(printer.paperRect(QPrinter::DevicePixel).toRect(), c.page);
  }
}

// A greyscale page rendered from a PDF by pdftoppm (binary PGM).
struct Raster {
  int width = 0;
  int height = 0;
  QByteArray pixels;
  bool Dark(int x, int y) const {
    return static_cast<unsigned char>(pixels[y * width + x]) < 128;
  }
};

std::optional<Raster> Render(const QString& pdf, int dpi, const QString& folder) {
  const QString stem = folder + QStringLiteral("/page");
  QProcess pdftoppm;
  pdftoppm.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"),
                  QStringLiteral("-singlefile"), pdf, stem});
  if (!pdftoppm.waitForFinished(30000) || pdftoppm.exitCode() != 0) return std::nullopt;
  QFile file(stem + QStringLiteral(".pgm"));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray data = file.readAll();
  // "P5\n<width> <height>\n255\n" and then one byte per pixel.
  const QList<QByteArray> header = data.left(64).split('\n');
  if (header.size() < 4 || header[0] != "P5" || header[2] != "255") return std::nullopt;
  const QList<QByteArray> size = header[1].split(' ');
  if (size.size() != 2) return std::nullopt;
  Raster raster{size[0].toInt(), size[1].toInt(), {}};
  const qsizetype start = header[0].size() + header[1].size() + header[2].size() + 3;
  raster.pixels = data.mid(start);
  if (raster.pixels.size() != qsizetype(raster.width) * raster.height) return std::nullopt;
  return raster;
}

// Code 128's start B, two data symbols and the stop pattern: narrow and wide bars and spaces,
// one digit per module.
constexpr char kBars[] = "11010010000" "10011101100" "11001000100" "1100011101011";
constexpr int kModule = 3;  // device pixels per module
const QRect kBlock(40, 30, 100, 60);
const QPoint kBarsAt(160, 40);
constexpr int kBarHeight = 120;

void DrawTestLabel(QPainter& painter) {
  painter.fillRect(kBlock, Qt::black);
  for (int i = 0; kBars[i] != '\0'; ++i) {
    if (kBars[i] == '1') {
      painter.fillRect(kBarsAt.x() + i * kModule, kBarsAt.y(), kModule, kBarHeight, Qt::black);
    }
  }
}

TEST(PrintQueue, PrintedLabelIsThePageAsDrawnInDevicePixels) {
  const QPrinterInfo info = QPrinterInfo::printerInfo(kQueue);
  ASSERT_FALSE(info.isNull());
  ASSERT_FALSE(PrintOut().isEmpty());
  for (const int dpi : {203, 300}) {
    SCOPED_TRACE(dpi);
    const QSet<QString> before = PdfsInOut();
    QPrinter printer(info, QPrinter::HighResolution);
    UseDriverPage(printer, info, dpi);
    printer.setDocName(kJobTitle);
    const QSize page = printer.pageRect(QPrinter::DevicePixel).toRect().size();
    {
      QPainter painter;
      ASSERT_TRUE(painter.begin(&printer));
      DrawTestLabel(painter);
    }
    const QString pdf = WaitForNewPdf(before);
    ASSERT_FALSE(pdf.isEmpty()) << "no PDF from the queue in " << PrintOut().toStdString();
    // cups-pdf names the file after the job's title and number.
    EXPECT_TRUE(QFileInfo(pdf).fileName().startsWith(kJobTitle + QStringLiteral("-job_")))
        << pdf.toStdString();

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::optional<Raster> raster = Render(pdf, dpi, folder.path());
    ASSERT_TRUE(raster) << "pdftoppm could not render " << pdf.toStdString();
    // pdftoppm counts a partial pixel at the far edges: 142 x 71 pt at 203 dpi are 400.4 x 200.2.
    EXPECT_NEAR(raster->width, page.width(), 1);
    EXPECT_NEAR(raster->height, page.height(), 1);

    // The block: dark inside, light one pixel outside each edge.
    EXPECT_TRUE(raster->Dark(kBlock.left(), kBlock.top()));
    EXPECT_TRUE(raster->Dark(kBlock.right(), kBlock.bottom()));
    EXPECT_FALSE(raster->Dark(kBlock.left() - 1, kBlock.center().y()));
    EXPECT_FALSE(raster->Dark(kBlock.right() + 1, kBlock.center().y()));
    EXPECT_FALSE(raster->Dark(kBlock.center().x(), kBlock.top() - 1));
    EXPECT_FALSE(raster->Dark(kBlock.center().x(), kBlock.bottom() + 1));
    // The bars: each module's middle column, along the middle row, is the module's colour.
    QString seen;
    const int row = kBarsAt.y() + kBarHeight / 2;
    for (int i = 0; kBars[i] != '\0'; ++i) {
      seen += raster->Dark(kBarsAt.x() + i * kModule + kModule / 2, row) ? u'1' : u'0';
    }
    EXPECT_EQ(seen, QString::fromLatin1(kBars));
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                   : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  if (!QPrinterInfo::availablePrinterNames().contains(kQueue)) {
    const bool ci = qEnvironmentVariable("CI") == QStringLiteral("true");
    std::fprintf(stderr, "print queue %s not found (CUPS_SERVER=%s)%s\n", qPrintable(kQueue),
                 qPrintable(qEnvironmentVariable("CUPS_SERVER")),
                 ci ? ": required under CI" : ": the printing tests are skipped");
    return ci ? 1 : 77;
  }
  return RUN_ALL_TESTS();
}
