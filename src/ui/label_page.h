// The page a printer prints a label on, as the label code sees it: its size in device pixels, its
// resolution and its size in millimetres. The preview and printing both take it from here, so the
// preview shows exactly the geometry the printer will get.
#pragma once

#include <QPageSize>

class QPrinterInfo;

namespace kq {

struct LabelPage {
  QPageSize page_size;  // the driver's page, printed whole (no margins)
  int dpi = 0;
  int width_px = 0;
  int height_px = 0;
  // width_px / dpi × 25.4 and height_px / dpi × 25.4, in single precision as the label's lengths
  // are converted with them.
  float width_mm = 0;
  float height_mm = 0;
};

// The page `page_size` printed whole at `dpi`: the pixels are the size × dpi rounded to the
// nearest pixel, as Qt's printers give them (50 × 25 mm at 203 dpi is 400 × 200).
LabelPage LabelPageOf(const QPageSize& page_size, int dpi);

// The resolution a label is printed at on `printer`. Qt does not tell the driver's default
// resolution, so the lowest the driver offers is taken: for a label printer that is its native
// resolution (a thermal head has one; higher settings only rescale), and for an office printer it
// keeps the page small. 300 when the driver names none.
int LabelResolution(const QPrinterInfo& printer);

// The label page of `printer`: the driver's default page size (a QPrinter on Linux starts on Qt's
// A4 instead of the driver's page, so the page is taken from the driver here and set on the
// printer when printing), the whole page with zero margins, at LabelResolution.
LabelPage PrinterLabelPage(const QPrinterInfo& printer);

}  // namespace kq
