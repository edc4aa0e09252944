// Printing one label: one page of one job through the printer's own driver, drawn by RenderLabel
// at the printer's resolution on the driver's label page.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "core/print_settings.h"
#include "ui/label_page.h"

namespace kq {

enum class LabelPrintStatus {
  kOk,
  kNoPrinter,    // no printer to print on: nothing was started
  kUnencodable,  // the barcode cannot carry the serial: no job was started
  kRefused,      // the printer or its driver did not take the job
};

// The title every label job carries, so that a print queue shows the program's jobs as such.
inline constexpr char kLabelJobTitle[] = "KQ-732";

// Prints the label of `settings` (serial edText) on `printer` with `page`, which is that printer's
// label page (PrinterLabelPage): its size, printed whole, and its resolution. The serial is
// checked before the job starts, so a serial the barcode cannot carry never leaves a blank page
// in the printer. Blocks until the driver has the page.
LabelPrintStatus PrintLabel(const PrintSettings& settings, const QString& printer,
                            const std::optional<LabelPage>& page);

// The same, as the label window calls it: tests put a recorder here instead of a printer.
using LabelPrinter = std::function<LabelPrintStatus(
    const PrintSettings& settings, const QString& printer, const std::optional<LabelPage>& page)>;

}  // namespace kq
