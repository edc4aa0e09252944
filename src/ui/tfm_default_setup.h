#pragma once

#include <QDialog>

namespace kq {

// Window "设置默认值".
class TfmDefaultSetup : public QDialog {
  Q_OBJECT
 public:
  explicit TfmDefaultSetup(QWidget* parent = nullptr);
};

}  // namespace kq
