// Paints the production page's result grid from the main window's stored result.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/test_result.h"

namespace kq {

class ResultGridDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // `result` is the stored copy the grid always paints from; it outlives the delegate.
  ResultGridDelegate(const TestResult* result, QWidget* grid);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  struct CachedFont {
    int point_size;
    bool bold;
    QFont font;
    QFontMetrics metrics;
  };
  // The font of a cell, made once per size and weight.
  const CachedFont& CellFont(int point_size, bool bold) const;
  // A cell's text laid out in `font`, once.
  const QStaticText& CellText(const std::string& text, const CachedFont& font) const;

  const TestResult* result_;
  QWidget* grid_;
  mutable std::vector<CachedFont> fonts_;
  mutable std::map<std::pair<std::string, ptrdiff_t>, QStaticText> texts_;
};

}  // namespace kq
