// Paints the production page's result grid from the main window's stored result.
#pragma once

#include <QStyledItemDelegate>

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
  const TestResult* result_;
  QWidget* grid_;
};

}  // namespace kq
