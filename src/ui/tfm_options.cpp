#include "ui/tfm_options.h"

namespace kq {

TfmOptions::TfmOptions(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TfmOptions"));
  setWindowTitle(QString::fromUtf8("激光打标设置"));
  resize(520, 360);
}

}  // namespace kq
