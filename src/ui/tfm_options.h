#pragma once

#include <QDialog>

namespace kq {

// Window "激光打标设置".
class TfmOptions : public QDialog {
  Q_OBJECT
 public:
  explicit TfmOptions(QWidget* parent = nullptr);
};

}  // namespace kq
