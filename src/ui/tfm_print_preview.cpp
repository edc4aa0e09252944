#include "ui/tfm_print_preview.h"

namespace kq {

TfmPrintPreview::TfmPrintPreview(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TfmPrintPreview"));
  setWindowTitle(QString::fromUtf8("打印条码"));
  resize(800, 560);
}

}  // namespace kq
