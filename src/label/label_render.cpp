/*
 * Turns the settings' millimetre lengths into page pixels, places the barcode, the serial text and
 * the fixed text for the rotation, and draws them through a QPainter whose state is saved on entry
 * and restored on every return. Barcode modules come from BarcodeRects and the text is drawn by
 * DrawRotatedText at the same turned points. The byte texts are GBK: serials typed by the operator
 * are encoded one character at a time so a character GBK cannot hold becomes 0xFF, and shown bytes
 * fall back to escapes when they do not round-trip.
 */
#include "label/label_render.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRect>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cmath>

#include "core/code128.h"

namespace kq {
namespace {

// trunc(mm × px / page_mm) toward zero. Absurd values (a page of 0 mm, a margin of 1e30 mm) are
// held inside int so they draw off the page instead of overflowing.
int ToPixels(float mm, int px, float page_mm) {
  // Multiplied in double so single-precision millimetres lose nothing; 1.7 mm on a 400 px page of
  // 50.05 mm gives 13.59, then 13. A page of 0 mm yields an infinity or NaN, returned as 0.
  const double v = std::trunc(static_cast<double>(mm) * px / static_cast<double>(page_mm));
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::clamp(v, -1e8, 1e8));
}

bool BarcodeDrawn(const PrintSettings& s) {
  // RenderLabel draws nothing for a rotation outside 0..3, so such a barcode counts as not drawn.
  return s.cbPrintBarcode && s.cbRotate >= 0 && s.cbRotate <= 3;
}

// The face and the character height: a negative font height, trunc(-mm × PH / page_h_mm)
// pixels, is the height of the characters without the leading, which is Qt's pixel size.
// Returns false when the height comes to no pixel at all: such a text cannot be seen.
bool SetLabelFont(QPainter& painter, const std::string& face_gbk, const std::string& height_mm,
                  int page_h_px, float page_h_mm) {
  // 2 mm on a 200 px page of 25.02 mm gives trunc(-15.98) = -15, a pixel size of 15.
  const int height = ToPixels(-LabelLength(height_mm), page_h_px, page_h_mm);
  QFont font(LabelTextFromGbk(face_gbk));
  // The caller skips the text on false; the painter's font is left unchanged.
  if (height == 0) return false;
  font.setPixelSize(std::abs(height));
  painter.setFont(font);
  return true;
}

void DrawError(QPainter& painter, int page_h_px, int page_w_px) {
  const QString text = QString::fromUtf8(kCode128Error);
  QFont font;
  // Eleven characters across the page at most, a sixth of its height at most.
  font.setPixelSize(std::max(1, std::min(page_h_px / 6, page_w_px / 12)));
  painter.setFont(font);
  painter.setPen(QColor(Qt::red));
  painter.drawText(QRect(0, 0, page_w_px, page_h_px), Qt::AlignCenter, text);
}

}  // namespace

std::string LabelSerialToGbk(const QString& text) {
  std::string out;
  out.reserve(size_t(text.size()));
  QStringEncoder encoder("GBK", QStringEncoder::Flag::Stateless);
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A surrogate pair is encoded as one character; a high surrogate at the very end is taken
    // alone and fails.
    const qsizetype n = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
    const QStringView one = QStringView(text).mid(i, n);
    i += n - 1;
    const QChar c = one.front();
    // ASCII is copied as it is, needing no codec.
    if (n == 1 && c.unicode() < 0x80) {
      out.push_back(char(c.unicode()));
      continue;
    }
    if (!encoder.isValid()) {
      out.push_back(char(0xFF));
      continue;
    }
    const QByteArray bytes = encoder.encode(one);
    // An input U+FFFD is refused too; resetState clears the error so that hasError reflects the
    // next character alone.
    if (encoder.hasError() || bytes.isEmpty() || c == QChar::ReplacementCharacter) {
      out.push_back(char(0xFF));
      encoder.resetState();
    } else {
      out.append(bytes.constData(), size_t(bytes.size()));
    }
  }
  return out;
}

QString LabelSerialForDisplay(std::string_view bytes) {
  const QString text = LabelTextFromGbk(bytes);
  QStringEncoder encoder("GBK", QStringEncoder::Flag::Stateless);
  const QByteArray back = encoder.encode(text);
  // Equal bytes after a round trip show the input was whole GBK; an invalid byte decodes to a
  // replacement that encodes differently.
  if (!encoder.hasError() && std::string_view(back.constData(), size_t(back.size())) == bytes) {
    return text;
  }
  QString shown;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b < 0x7F) {
      shown += QLatin1Char(char(b));
    } else {
      // For example 0xFF shows as \xFF and a newline as \x0A.
      shown += QStringLiteral("\\x") + QString::number(b, 16).rightJustified(2, QLatin1Char('0')).toUpper();
    }
  }
  return shown;
}

QString LabelTextFromGbk(std::string_view bytes) {
  QStringDecoder decoder("GBK", QStringDecoder::Flag::Stateless);
  const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
  if (!decoder.isValid()) return QString::fromLocal8Bit(view);
  return decoder.decode(view);
}

bool LabelEncodable(const PrintSettings& s, std::string_view serial_gbk) {
  // An empty serial draws a blank page and without the barcode only text is drawn, so neither can
  // fail.
  if (serial_gbk.empty() || !BarcodeDrawn(s)) return true;
  return Code128Encode(serial_gbk).has_value();
}

void DrawRotatedText(QPainter& painter, int x, int y, const QString& text, int angle_tenths,
                     int weight, bool italic, bool underline, const QColor& colour) {
  QFont font = painter.font();
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setItalic(italic);
  font.setUnderline(underline);
  painter.save();
  painter.setFont(font);
  painter.setPen(colour);
  painter.setBackgroundMode(Qt::TransparentMode);
  painter.translate(x, y);
  // Angles count counter-clockwise; with y pointing down Qt turns clockwise for positive angles.
  painter.rotate(-angle_tenths / 10.0);
  // The top of the character cell (the ascent above the baseline) at the reference point.
  painter.drawText(QPointF(0, QFontMetricsF(font, painter.device()).ascent()), text);
  painter.restore();
}

LabelStatus RenderLabel(const PrintSettings& s, const std::string& serial_gbk,
                        const std::string& fixed_text_gbk, float page_h_mm, float page_w_mm,
                        int page_h_px, int page_w_px, QPainter& painter) {
  painter.save();
  // Filled before the empty-serial return, so a blank label is white, not whatever the device
  // held.
  painter.fillRect(QRect(0, 0, page_w_px, page_h_px), Qt::white);
  if (serial_gbk.empty()) {
    painter.restore();
    return LabelStatus::kOk;
  }
  const int pw = page_w_px;
  const int ph = page_h_px;
  const auto across = [&](const std::string& mm) { return ToPixels(LabelLength(mm), pw, page_w_mm); };
  const auto down = [&](const std::string& mm) { return ToPixels(LabelLength(mm), ph, page_h_mm); };
  const int l = across(s.edBarcodeLeftMargin);
  const int t = down(s.edBarcodeTopMargin);
  const int w = across(s.edBarcodeWidth);
  const int h = down(s.edBarcodeHeight);
  const int tl = across(s.edTextLeftMargin);
  const int tt = down(s.edTextTopMargin);
  const int fl = across(s.edFixTextLeftMargin);
  const int ft = down(s.edFixTextTopMargin);

  struct Placement {
    QPoint barcode;
    QPoint text;
    QPoint fixed;
    int angle;
  };
  // The layout is designed upright and turned counter-clockwise as a whole.
  Placement p;
  // Upright (x, y) maps to (y, ph − x) at 90°, (pw − x, ph − y) at 180° and (pw − y, x) at 270°;
  // margins 13 across and 15 down on a 200 × 400 page put the 90° barcode at (15, 387).
  switch (s.cbRotate) {
    case 0:
      p = {{l, t}, {tl, tt}, {fl, ft}, 0};
      break;
    case 1:
      p = {{t, ph - l}, {tt, ph - tl}, {ft, ph - fl}, 900};
      break;
    case 2:
      p = {{pw - l, ph - t}, {pw - tl, ph - tt}, {pw - fl, ph - ft}, 1800};
      break;
    case 3:
      p = {{pw - t, l}, {pw - tt, tl}, {pw - ft, fl}, 2700};
      break;
    default:
      painter.restore();
      return LabelStatus::kOk;
  }

  if (s.cbPrintBarcode) {
    const auto rects =
        BarcodeRects(serial_gbk, p.barcode.x(), p.barcode.y(), w, h, s.cbRotate);
    if (!rects) {
      // Drawn over the white fill in place of the whole label, so no text appears either.
      DrawError(painter, ph, pw);
      painter.restore();
      return LabelStatus::kUnencodable;
    }
    for (const ModuleRect& r : *rects) {
      // Edges are converted to a width and height, so right and bottom are exclusive.
      painter.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top),
                       r.bar ? Qt::black : Qt::white);
    }
  }
  const QColor black(Qt::black);
  if (SetLabelFont(painter, s.cbFontName, s.edFontHeight, ph, page_h_mm) && s.cbPrintText) {
    DrawRotatedText(painter, p.text.x(), p.text.y(), LabelTextFromGbk(serial_gbk), p.angle,
                    s.cbBold ? 700 : 400, s.cbItalic, s.cbUnderline, black);
  }
  // The fixed text sets its own font and is drawn whether or not the serial text is.
  if (SetLabelFont(painter, s.cbFixTextFontName, s.edFixTextFontHeight, ph, page_h_mm) &&
      s.cbPrintFixText) {
    DrawRotatedText(painter, p.fixed.x(), p.fixed.y(), LabelTextFromGbk(fixed_text_gbk), p.angle,
                    s.cbFixTextBold ? 700 : 400, s.cbFixTextItalic, s.cbFixTextUnderline, black);
  }
  painter.restore();
  return LabelStatus::kOk;
}

}  // namespace kq
