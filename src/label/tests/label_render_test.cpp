#include "label/label_render.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <optional>
#include <string>

#include "core/code128.h"

namespace kq {
namespace {

// A 50 × 25 mm label on a 203-dpi printer, as its driver reports it. Turned by 90° or 270° the
// 41 mm barcode needs the label fed the other way: 25 × 50 mm.
constexpr int kPageW = 400;
constexpr int kPageH = 200;
const QSize kLandscape(kPageW, kPageH);
const QSize kPortrait(kPageH, kPageW);
// The default lengths at 203 dpi, truncated: 1.7 mm → 13, 2 mm → 15, 41 mm → 327,
// 5.2 mm → 41, 8 mm → 63, 2 mm → 15 (the text height of these tests).
constexpr int kL = 13, kT = 15, kW = 327, kH = 41, kTL = 13, kTT = 63, kFontPx = 15;
const std::string kSerial = "ABCDEF01234567890";

struct Rendered {
  QImage image;
  LabelStatus status;
};

// The label drawn on a 203-dpi page of `page` pixels, through a painter scaled by `scale`.
Rendered Render(const PrintSettings& s, const std::string& serial, QSize page = kLandscape,
                double scale = 1.0) {
  QImage image(int(page.width() * scale), int(page.height() * scale), QImage::Format_RGB32);
  image.fill(Qt::gray);  // not white: the page must be filled
  QPainter painter(&image);
  painter.scale(scale, scale);
  const auto mm = [](int px) { return static_cast<float>(px / 203.0 * 25.4); };
  const LabelStatus status = RenderLabel(s, serial, s.edFixText, mm(page.height()),
                                         mm(page.width()), page.height(), page.width(), painter);
  painter.end();
  return {image, status};
}

bool Dark(QRgb c) { return qGray(c) < 128; }

// The smallest rectangle holding every dark pixel, or nothing when there is none.
std::optional<QRect> Ink(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (Dark(image.pixel(x, y))) box |= QRect(x, y, 1, 1);
    }
  }
  if (box.isNull()) return std::nullopt;
  return box;
}

PrintSettings BarcodeOnly(int rotate) {
  PrintSettings s;
  s.cbRotate = rotate;
  s.cbPrintText = false;
  return s;
}

PrintSettings TextOnly(int rotate) {
  PrintSettings s;
  s.cbRotate = rotate;
  s.cbPrintBarcode = false;
  s.cbUnderline = true;  // marks the bottom of the text, wherever it turned
  s.edFontHeight = "2";   // the serial fits along the short side of the label
  return s;
}

TEST(RenderLabelTest, BarcodePlaceAndReadingDirectionOfEachRotation) {
  const std::vector<int> values = [] {
    std::vector<int> v = *Code128Encode(kSerial);
    v.push_back(Code128Checksum(v));
    return v;
  }();
  const std::string modules = Code128Modules(values);
  const int m = int(modules.size());
  struct Case {
    int rotate;
    QSize page;
    QRect symbol;  // where the bars are
    QPoint first;  // the first pixel in reading direction, halfway across the bars
    QPoint step;   // the reading direction
  };
  // Portrait pages: PW = 200, PH = 400.
  const Case cases[] = {
      {0, kLandscape, QRect(kL, kT, kW, kH), {kL, kT + kH / 2}, {1, 0}},
      {1, kPortrait, QRect(kT, 400 - kL - kW, kH, kW), {kT + kH / 2, 400 - kL - 1}, {0, -1}},
      {2, kLandscape, QRect(kPageW - kL - kW, kPageH - kT - kH, kW, kH),
       {kPageW - kL - 1, kPageH - kT - kH / 2 - 1}, {-1, 0}},
      {3, kPortrait, QRect(200 - kT - kH, kL, kH, kW), {200 - kT - kH / 2 - 1, kL}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotate);
    const Rendered r = Render(BarcodeOnly(c.rotate), kSerial, c.page);
    EXPECT_EQ(r.status, LabelStatus::kOk);
    EXPECT_EQ(Ink(r.image), c.symbol);
    // Pixel k along the reading direction belongs to module i when
    // floor(i·W/M) <= k < floor((i+1)·W/M).
    std::string read;
    int mismatches = 0;
    for (int k = 0, i = 0; k < kW; ++k) {
      while ((i + 1) * kW / m <= k) ++i;
      const QPoint p = c.first + c.step * k;
      if (Dark(r.image.pixel(p)) != (modules[size_t(i)] == '1')) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
  }
  // The same geometry through a painter scaled to twice the page: nothing depends on the device.
  const Rendered twice = Render(BarcodeOnly(0), kSerial, kLandscape, 2.0);
  EXPECT_EQ(Ink(twice.image), QRect(2 * kL, 2 * kT, 2 * kW, 2 * kH));
}

TEST(RenderLabelTest, TheSerialTextTurnsCounterClockwiseAboutItsTopLeft) {
  const Rendered upright = Render(TextOnly(0), kSerial);
  const std::optional<QRect> flat = Ink(upright.image);
  ASSERT_TRUE(flat);
  // Upright: right of and below the reference point, within one character cell of it.
  EXPECT_GE(flat->left(), kTL);
  EXPECT_LE(flat->left(), kTL + 4);
  EXPECT_GE(flat->top(), kTT);
  EXPECT_LE(flat->bottom(), kTT + 2 * kFontPx);
  EXPECT_GT(flat->width(), 4 * flat->height()) << "a line of 17 characters";
  const int len = flat->right() - kTL;     // from the reference point to the far end
  const int cell = flat->bottom() - kTT;   // from the reference point to the underline

  // Where the underline (the longest dark line) lies: the bottom of the text.
  const auto longest_row = [](const QImage& image, const QRect& box) {
    int best = -1, best_count = -1;
    for (int y = box.top(); y <= box.bottom(); ++y) {
      int count = 0;
      for (int x = box.left(); x <= box.right(); ++x) count += Dark(image.pixel(x, y));
      if (count > best_count) best = y, best_count = count;
    }
    return best;
  };
  const auto near_bottom = [](int row, const QRect& box) {
    return row > box.top() + box.height() * 3 / 4;
  };
  EXPECT_TRUE(near_bottom(longest_row(upright.image, *flat), *flat));

  // Turning counter-clockwise maps the text's right to up and its down to right (90°), to
  // left and up (180°), to down and left (270°). Each layout point is the table's.
  struct Case {
    int rotate;
    QSize page;
    QRect expected;  // the upright ink box turned about the reference point
  };
  const int x90 = kTT, y90 = kPageH - kTL;
  const int x180 = kPageW - kTL, y180 = kPageH - kTT;
  const int x270 = 200 - kTT, y270 = kTL;  // on the portrait page
  const int a = flat->left() - kTL;  // the upright ink box from the reference point:
  const int b = flat->top() - kTT;   // a..len across, b..cell down
  const Case cases[] = {
      {1, kLandscape, QRect(QPoint(x90 + b, y90 - len), QPoint(x90 + cell, y90 - a))},
      {2, kLandscape, QRect(QPoint(x180 - len, y180 - cell), QPoint(x180 - a, y180 - b))},
      {3, kPortrait, QRect(QPoint(x270 - cell, y270 + a), QPoint(x270 - b, y270 + len))},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotate);
    const Rendered r = Render(TextOnly(c.rotate), kSerial, c.page);
    const std::optional<QRect> ink = Ink(r.image);
    ASSERT_TRUE(ink);
    // Glyphs drawn turned are rasterised a little differently: a pixel or two either way.
    EXPECT_NEAR(ink->left(), c.expected.left(), 2);
    EXPECT_NEAR(ink->right(), c.expected.right(), 2);
    EXPECT_NEAR(ink->top(), c.expected.top(), 2);
    EXPECT_NEAR(ink->bottom(), c.expected.bottom(), 2);
    // The underline is on the side the text's bottom turned to.
    const QImage turned_back = r.image.copy(*ink).transformed(QTransform().rotate(90 * c.rotate));
    EXPECT_TRUE(near_bottom(longest_row(turned_back, turned_back.rect()), turned_back.rect()));
  }
}

TEST(RenderLabelTest, TextStyleAndTheFixedText) {
  PrintSettings s = TextOnly(0);
  s.cbUnderline = false;
  const auto ink_count = [](const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) n += Dark(image.pixel(x, y));
    }
    return n;
  };
  const int normal = ink_count(Render(s, kSerial).image);
  s.cbBold = true;
  EXPECT_GT(ink_count(Render(s, kSerial).image), normal * 11 / 10) << "weight 700";

  // The fixed text at its own point (36 mm, 8 mm → 287, 63), the serial text off.
  PrintSettings f;
  f.cbPrintBarcode = false;
  f.cbPrintText = false;
  f.cbPrintFixText = true;
  const std::optional<QRect> fixed = Ink(Render(f, kSerial).image);
  ASSERT_TRUE(fixed);
  EXPECT_GE(fixed->left(), 287);
  EXPECT_LE(fixed->left(), 287 + 4);
  EXPECT_GE(fixed->top(), kTT);
  EXPECT_LE(fixed->bottom(), kTT + 2 * kFontPx);
}

TEST(RenderLabelTest, AnEmptySerialLeavesTheLabelBlank) {
  PrintSettings s;
  s.cbPrintFixText = true;
  s.cbRotate = 1;
  const Rendered r = Render(s, "");
  EXPECT_EQ(r.status, LabelStatus::kOk);
  QImage white(r.image.size(), QImage::Format_RGB32);
  white.fill(Qt::white);
  EXPECT_EQ(r.image, white);
  // Nothing more is drawn for a rotation outside the list either.
  s.cbRotate = 4;
  EXPECT_EQ(Render(s, kSerial).image, white);
}

TEST(RenderLabelTest, ASerialTheBarcodeCannotCarryShowsTheErrorInRed) {
  const std::string chinese = "AB\xD6\xD0";  // AB中
  const Rendered r = Render(PrintSettings{}, chinese);
  EXPECT_EQ(r.status, LabelStatus::kUnencodable);
  EXPECT_FALSE(LabelEncodable(PrintSettings{}, chinese));
  int red = 0, other = 0;
  for (int y = 0; y < r.image.height(); ++y) {
    for (int x = 0; x < r.image.width(); ++x) {
      const QRgb c = r.image.pixel(x, y);
      if (c == qRgb(255, 255, 255)) continue;
      if (qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80) {
        ++red;
      } else if (qRed(c) < 240) {
        ++other;  // black or grey: neither the page, the message nor its softened edge
      }
    }
  }
  EXPECT_GT(red, 100) << "the message";
  EXPECT_EQ(other, 0) << "no barcode, no serial text";

  // Without the barcode the same serial is only text.
  PrintSettings no_barcode;
  no_barcode.cbPrintBarcode = false;
  EXPECT_TRUE(LabelEncodable(no_barcode, chinese));
  const Rendered text = Render(no_barcode, chinese);
  EXPECT_EQ(text.status, LabelStatus::kOk);
  EXPECT_TRUE(Ink(text.image));
  EXPECT_TRUE(LabelEncodable(PrintSettings{}, ""));
  EXPECT_TRUE(LabelEncodable(PrintSettings{}, kSerial));
}

}  // namespace
}  // namespace kq
