#pragma once

#include <QDialog>

namespace kq {

// Window "测试文件".
class TfmSettings : public QDialog {
  Q_OBJECT
 public:
  explicit TfmSettings(QWidget* parent = nullptr);
};

}  // namespace kq
