#include "ui/tfm_record.h"

namespace kq {

TfmRecord::TfmRecord(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("TfmRecord"));
  setWindowTitle(QString::fromUtf8("测试记录"));
  resize(1000, 600);
}

}  // namespace kq
