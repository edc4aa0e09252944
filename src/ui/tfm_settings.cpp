#include "ui/tfm_settings.h"

namespace kq {

TfmSettings::TfmSettings(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TfmSettings"));
  setWindowTitle(QString::fromUtf8("测试文件"));
  resize(1000, 640);
}

}  // namespace kq
