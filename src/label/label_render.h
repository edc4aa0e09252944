// Draws one label: the serial as a Code 128 barcode and as text, and a fixed text, laid out in
// millimetres on a page and turned as a whole by 0, 90, 180 or 270 degrees counter-clockwise.
// The label window's preview, printing and kq742-tool all draw through RenderLabel, so a label
// looks the same wherever it is drawn.
//
// Geometry is in the page's device pixels and depends only on the arguments: never on the
// painter's device. The preview scales the painter down to the size it shows and still gets the
// printer's geometry exactly.
#pragma once

#include <QColor>
#include <QString>
#include <string>
#include <string_view>

#include "core/print_settings.h"

class QPainter;

namespace kq {

enum class LabelStatus {
  kOk,
  kUnencodable,  // the barcode cannot carry the serial (kCode128Error); an error page was drawn
};

// Draws the label on the page (0, 0, page_w_px, page_h_px) of `painter`, whose size in
// millimetres is page_w_mm × page_h_mm (single precision, as the printer reports them). A length
// of m mm is trunc(m × page_w_px / page_w_mm) pixels across and trunc(m × page_h_px / page_h_mm)
// down. The page is filled white first; an empty serial leaves it blank (fixed text included).
// When the barcode is to be drawn and the serial holds a character it cannot carry, the page
// shows kCode128Error in red instead of the label and kUnencodable is returned: the caller
// decides what else to do (a print job should not be started, see LabelEncodable). The
// painter's state is restored on return.
[[nodiscard]] LabelStatus RenderLabel(const PrintSettings& settings, const std::string& serial_gbk,
                                      const std::string& fixed_text_gbk, float page_h_mm,
                                      float page_w_mm, int page_h_px, int page_w_px,
                                      QPainter& painter);

// Whether RenderLabel would draw the label of `serial_gbk` rather than the error page: checked
// before a print job starts, so that a serial the barcode cannot carry prints no page at all.
bool LabelEncodable(const PrintSettings& settings, std::string_view serial_gbk);

// Draws `text` turned counter-clockwise by `angle_tenths` tenths of a degree about (x, y), which
// is the top-left corner of the text in its own turned frame. The face and pixel size are those
// of the painter's current font; weight (400 normal, 700 bold), italic and underline as given.
// The background stays as it is.
void DrawRotatedText(QPainter& painter, int x, int y, const QString& text, int angle_tenths,
                     int weight, bool italic, bool underline, const QColor& colour);

// The program's byte texts are GBK.
QString LabelTextFromGbk(std::string_view bytes);

// A serial typed or pasted by the operator as GBK bytes for the barcode. A character GBK cannot
// hold becomes the byte 0xFF, which no GBK text has and the barcode refuses, instead of the '?'
// a lenient conversion makes of it: such a serial must not print as a label of question marks.
std::string LabelSerialToGbk(const QString& text);

// A serial's bytes as the operator can read them: its text where the bytes are whole GBK,
// otherwise ASCII as it is and every other byte as \xNN.
QString LabelSerialForDisplay(std::string_view bytes);

}  // namespace kq
