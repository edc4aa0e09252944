/*
 * Works out a LabelPage's pixel and millimetre geometry from a page size and a resolution. It also
 * picks a printer's page size and resolution from what its driver reports, and PrinterLabelPage
 * combines the two.
 */
#include "ui/label_page.h"

#include <QPrinterInfo>
#include <algorithm>

namespace kq {

LabelPage LabelPageOf(const QPageSize& page_size, int dpi) {
  LabelPage page;
  page.page_size = page_size;
  page.dpi = dpi;
  const QSize px = page_size.sizePixels(dpi);
  page.width_px = px.width();
  page.height_px = px.height();
  // A dpi of zero or less leaves the millimetre sizes at 0 rather than dividing by it. For
  // example, 400 px at 203 dpi gives 400 / 203 × 25.4 ≈ 50.05 mm.
  if (dpi > 0) {
    page.width_mm = static_cast<float>(double(page.width_px) / dpi * 25.4);
    page.height_mm = static_cast<float>(double(page.height_px) / dpi * 25.4);
  }
  return page;
}

int LabelResolution(const QPrinterInfo& printer) {
  QList<int> offered = printer.supportedResolutions();
  // Entries of zero or less are dropped so they cannot be the minimum: {0, 203, 300} gives 203.
  offered.removeIf([](int dpi) { return dpi <= 0; });
  if (offered.isEmpty()) return 300;
  return *std::min_element(offered.begin(), offered.end());
}

LabelPage PrinterLabelPage(const QPrinterInfo& printer) {
  QPageSize size = printer.defaultPageSize();
  // An invalid driver page is replaced by A4, so the label page always has a size.
  if (!size.isValid()) size = QPageSize(QPageSize::A4);
  return LabelPageOf(size, LabelResolution(printer));
}

}  // namespace kq
