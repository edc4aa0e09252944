#include "ui/result_grid.h"

#include <QPainter>

#include "core/result_text.h"
#include "ui/gbk.h"

namespace kq {
namespace {

const QColor kGrey(128, 128, 128);
const QColor kExempt(224, 224, 224);
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);

QFont GridFont(int point_size, bool bold) {
  QFont font;
  // Where neither is installed, the font table's stand-ins follow them.
  font.setFamilies({QStringLiteral("SimSun"), QString::fromUtf8("宋体")});
  font.setPointSize(point_size);
  font.setBold(bold);
  return font;
}

}  // namespace

const ResultGridDelegate::CachedFont& ResultGridDelegate::CellFont(int point_size,
                                                                   bool bold) const {
  for (const CachedFont& f : fonts_) {
    if (f.point_size == point_size && f.bold == bold) return f;
  }
  // The grid uses two sizes and two weights at a time; a resize brings new sizes.
  if (fonts_.size() >= 8) {
    fonts_.clear();
    texts_.clear();
  }
  const QFont font = GridFont(point_size, bold);
  fonts_.push_back({point_size, bold, font, QFontMetrics(font)});
  return fonts_.back();
}

const QStaticText& ResultGridDelegate::CellText(const std::string& text,
                                                const CachedFont& font) const {
  // Most texts come back with every result (item names, conditions, limits, statuses): laid out
  // once, each is only drawn again.
  const auto key = std::make_pair(text, &font - fonts_.data());
  auto it = texts_.find(key);
  if (it != texts_.end()) return it->second;
  if (texts_.size() >= 2000) texts_.clear();
  QStaticText laid_out(QString::fromStdString(text));
  laid_out.setTextFormat(Qt::PlainText);
  laid_out.prepare(QTransform(), font.font);
  return texts_.emplace(key, std::move(laid_out)).first->second;
}

ResultGridDelegate::ResultGridDelegate(const TestResult* result, QWidget* grid)
    : QStyledItemDelegate(grid), result_(result), grid_(grid) {}

void ResultGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  const GridCell cell = ResultGridCell(*result_, index.row(), index.column(), &GbkToUtf8);
  const QRect r = option.rect;
  painter->save();
  switch (cell.fill) {
    case GridCell::Fill::kNone:
      painter->fillRect(r, grid_->palette().button());
      break;
    case GridCell::Fill::kWhite:
      // The viewport has just been filled with its white base: filling again is pure cost,
      // except over a selected row, whose highlight the view has painted first.
      if ((option.state & QStyle::State_Selected) || grid_->palette().base().color() != Qt::white) {
        painter->fillRect(r, Qt::white);
      }
      break;
    case GridCell::Fill::kExempt:
      painter->fillRect(r, kExempt);
      break;
  }
  if (!cell.text.empty()) {
    QColor ink = Qt::black;
    switch (cell.ink) {
      case GridCell::Ink::kBlack:
        break;
      case GridCell::Ink::kGrey:
        ink = kGrey;
        break;
      case GridCell::Ink::kBlue:
        ink = kBlue;
        break;
      case GridCell::Ink::kRed:
        ink = kRed;
        break;
    }
    if (cell.fill == GridCell::Fill::kNone) ink = grid_->palette().buttonText().color();
    painter->setPen(ink);
    const CachedFont& font =
        CellFont(ResultGridFontSize(grid_->width(), grid_->height(), cell.small_font), cell.bold);
    painter->setFont(font.font);
    painter->setClipRect(r);
    // One line at a baseline of our own: the text layout behind the aligned form costs more
    // than the glyphs themselves, and the verdict waits for this paint.
    const QFontMetrics& metrics = font.metrics;
    const int top = r.top() + (r.height() - metrics.height()) / 2;
    painter->drawStaticText(QPoint(r.left() + 3, top), CellText(cell.text, font));
  }
  painter->restore();
}

}  // namespace kq
