#include "ui/label_print.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include "label/label_render.h"

#if defined(KQ742_HAVE_CUPS)
#include <cups/cups.h>
#endif

namespace kq {
namespace {

#if defined(KQ742_HAVE_CUPS)
// Qt hands the finished page to CUPS and does not look at the answer, so a queue that does not
// accept jobs would pass for printed. The queue is asked first; and since libcups keeps the status
// of the last request per thread, the status after the page went out is the job's.
// A stopped queue (paused, or stopped by its driver after a fault: out of labels, lid open) would
// take the job and hold it: the label does not come out now, and would come out later, after the
// operator has been told it did not. No job is sent to it.
bool QueueRefusesJobs(const QString& printer_name) {
  const QByteArray name = printer_name.toLocal8Bit();
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
  if (dest == nullptr) return false;  // not a CUPS queue as far as we can tell: Qt decides
  const char* accepting =
      cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
  const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
  const bool refuses = (accepting != nullptr && qstrcmp(accepting, "false") == 0) ||
                       (state != nullptr && qstrcmp(state, "5") == 0);
  cupsFreeDests(1, dest);
  return refuses;
}
bool LastJobRefused() { return cupsLastError() >= IPP_STATUS_ERROR_BAD_REQUEST; }
#else
bool QueueRefusesJobs(const QString&) { return false; }
bool LastJobRefused() { return false; }
#endif

// The busy cursor while the driver takes the page, and the arrow again however printing ends.
class BusyCursor {
 public:
  BusyCursor() {
    if (qGuiApp != nullptr) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  }
  ~BusyCursor() {
    if (qGuiApp != nullptr) QGuiApplication::restoreOverrideCursor();
  }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

LabelPrintStatus PrintLabel(const PrintSettings& settings, const QString& printer_name,
                            const std::optional<LabelPage>& page) {
  if (printer_name.isEmpty() || !page || page->dpi <= 0) return LabelPrintStatus::kNoPrinter;
  const QPrinterInfo info = QPrinterInfo::printerInfo(printer_name);
  if (info.isNull()) return LabelPrintStatus::kNoPrinter;
  if (!LabelEncodable(settings, settings.edText)) return LabelPrintStatus::kUnencodable;

  const BusyCursor busy;
  if (QueueRefusesJobs(printer_name)) return LabelPrintStatus::kRefused;
  QPrinter printer(info, QPrinter::HighResolution);
  printer.setDocName(QString::fromLatin1(kLabelJobTitle));
  // Qt starts every printer on its own A4 and its mode's resolution, not the driver's label, so
  // the label page is set here: the driver's size, whole, at the resolution the preview showed.
  printer.setPageSize(page->page_size);
  printer.setResolution(page->dpi);
  printer.setFullPage(true);
  printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);

  // The geometry is the printer's own, as it reports it once set up.
  const int dpi_x = printer.logicalDpiX();
  const int dpi_y = printer.logicalDpiY();
  const QRect page_px = printer.pageRect(QPrinter::DevicePixel).toRect();
  if (dpi_x <= 0 || dpi_y <= 0 || page_px.isEmpty()) return LabelPrintStatus::kRefused;
  const float page_w_mm = static_cast<float>(double(page_px.width()) / dpi_x * 25.4);
  const float page_h_mm = static_cast<float>(double(page_px.height()) / dpi_y * 25.4);

  QPainter painter;
  if (!painter.begin(&printer)) return LabelPrintStatus::kRefused;
  const LabelStatus drawn = RenderLabel(settings, settings.edText, settings.edFixText, page_h_mm,
                                        page_w_mm, page_px.height(), page_px.width(), painter);
  if (drawn != LabelStatus::kOk) {
    // Not reached after the check above; an error page must still never reach the printer.
    printer.abort();
    painter.end();
    return LabelPrintStatus::kUnencodable;
  }
  if (!painter.end() || printer.printerState() == QPrinter::Error || LastJobRefused()) {
    return LabelPrintStatus::kRefused;
  }
  return LabelPrintStatus::kOk;
}

}  // namespace kq
