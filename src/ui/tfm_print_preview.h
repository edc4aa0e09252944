#pragma once

#include <QDialog>

namespace kq {

// Window "打印条码".
class TfmPrintPreview : public QDialog {
  Q_OBJECT
 public:
  explicit TfmPrintPreview(QWidget* parent = nullptr);
};

}  // namespace kq
