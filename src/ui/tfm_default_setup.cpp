#include "ui/tfm_default_setup.h"

namespace kq {

TfmDefaultSetup::TfmDefaultSetup(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TfmDefaultSetup"));
  setWindowTitle(QString::fromUtf8("设置默认值"));
  resize(789, 475);
}

}  // namespace kq
