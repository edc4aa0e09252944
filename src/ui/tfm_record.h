#pragma once

#include <QWidget>

namespace kq {

// Window "测试记录": the records of production testing. A top-level window of its own so it can
// stay open beside the main window.
class TfmRecord : public QWidget {
  Q_OBJECT
 public:
  explicit TfmRecord(QWidget* parent = nullptr);

  // Asked before the program closes: false keeps the program open.
  bool CanCloseRecords() { return true; }
};

}  // namespace kq
