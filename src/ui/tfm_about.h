#pragma once

#include <QDialog>

class QLabel;

namespace kq {

// The about box "关于": the program's picture.
class TfmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TfmAbout(QWidget* parent = nullptr);

  QLabel* Image1 = nullptr;
};

}  // namespace kq
