#pragma once

#include <QWidget>

namespace kq {

// Window "负载曲线图".
class TfmData : public QWidget {
  Q_OBJECT
 public:
  explicit TfmData(QWidget* parent = nullptr);
};

}  // namespace kq
