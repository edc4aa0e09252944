// Helpers for tests that print through the private CUPS queue "LabelPDF": the PDFs its backend
// writes into $KQ742_PRINT_OUT, and reading a label back with a barcode scanner program.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

namespace kq::testing {

inline const QString kLabelQueue = QStringLiteral("LabelPDF");

inline QString PrintOut() { return qEnvironmentVariable("KQ742_PRINT_OUT"); }

inline QSet<QString> PdfsInOut() {
  const QStringList names = QDir(PrintOut()).entryList({QStringLiteral("*.pdf")}, QDir::Files);
  return QSet<QString>(names.begin(), names.end());
}

inline bool QueueIdle() {
  QProcess lpstat;
  lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-o"), kLabelQueue});
  return lpstat.waitForFinished(10000) && lpstat.exitCode() == 0 &&
         lpstat.readAllStandardOutput().trimmed().isEmpty();
}

// The one PDF the queue writes for a job printed after `before` was taken, once the job is done
// (cups-pdf's file exists while Ghostscript is still writing it). Empty after a minute without.
inline QString WaitForNewPdf(const QSet<QString>& before) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 60000) {
    const QSet<QString> added = PdfsInOut() - before;
    if (added.size() == 1 && QueueIdle()) return PrintOut() + QLatin1Char('/') + *added.begin();
    QThread::msleep(50);
  }
  return {};
}

// The PDF's first page rendered at `dpi` into `folder`/label.png (pdftoppm) and read by zbarimg:
// the text of every symbol found, one per line; empty when none is found or a tool failed.
inline QString ScanPdf(const QString& pdf, int dpi, const QString& folder) {
  const QString stem = folder + QStringLiteral("/label");
  QProcess pdftoppm;
  pdftoppm.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                  QStringLiteral("-singlefile"), pdf, stem});
  if (!pdftoppm.waitForFinished(30000) || pdftoppm.exitCode() != 0) return {};
  QProcess zbarimg;
  zbarimg.start(QStringLiteral("zbarimg"),
                {QStringLiteral("--quiet"), QStringLiteral("--raw"), stem + QStringLiteral(".png")});
  if (!zbarimg.waitForFinished(30000)) return {};
  return QString::fromUtf8(zbarimg.readAllStandardOutput()).trimmed();
}

}  // namespace kq::testing
