// Paints the production page's result grid from the main window's stored result.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QStyledItemDelegate>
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

  const TestResult* result_;
  QWidget* grid_;
  mutable std::vector<CachedFont> fonts_;
};

}  // namespace kq
