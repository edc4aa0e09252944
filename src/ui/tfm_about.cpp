#include "ui/tfm_about.h"

#include <QLabel>
#include <QPixmap>

#include "ui/picture.h"
#include "ui/tfm_start.h"

namespace kq {

TfmAbout::TfmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("TfmAbout"));
  setWindowTitle(QString::fromUtf8("关于"));
  setFixedSize(TfmStart::kWidth, TfmStart::kHeight);
  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(0, 0, TfmStart::kWidth, TfmStart::kHeight);
  const QImage picture = LoadBuiltInPicture();
  if (!picture.isNull()) Image1->setPixmap(QPixmap::fromImage(picture));
}

}  // namespace kq
