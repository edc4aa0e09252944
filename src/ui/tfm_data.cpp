#include "ui/tfm_data.h"

namespace kq {

TfmData::TfmData(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TfmData"));
  setWindowTitle(QString::fromUtf8("负载曲线图"));
  resize(900, 560);
}

}  // namespace kq
