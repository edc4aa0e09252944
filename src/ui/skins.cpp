/*
 * Defines the built-in looks as a name plus five colours and turns a chosen one into an
 * application-wide palette on Qt's Fusion style. It also provides a list dialog for picking one.
 * The dialog lists the looks in table order, so its row index can be passed straight to ApplySkin.
 */
#include "ui/skins.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPalette>
#include <QStyleFactory>
#include <QVBoxLayout>

namespace kq {
namespace {

// One look: the name shown to the operator and the five colours from which every palette role is
// filled.
struct Look {
  const char* name;
  QColor window, base, text, button, highlight;
};

// A look's index is its position in this table, and SkinNames and ApplySkin both use that same
// order.
const Look kLooks[] = {
    {"经典银灰", QColor(236, 236, 236), Qt::white, Qt::black, QColor(225, 225, 225),
     QColor(48, 140, 198)},
    {"深邃夜色", QColor(45, 48, 53), QColor(30, 32, 36), QColor(230, 230, 230), QColor(58, 62, 68),
     QColor(42, 130, 218)},
    {"海洋蓝", QColor(214, 230, 245), Qt::white, QColor(10, 30, 60), QColor(190, 214, 238),
     QColor(30, 100, 180)},
    {"森林绿", QColor(220, 236, 222), Qt::white, QColor(20, 45, 25), QColor(196, 222, 200),
     QColor(46, 125, 60)},
    {"暖阳橙", QColor(246, 234, 218), Qt::white, QColor(60, 35, 10), QColor(238, 214, 186),
     QColor(210, 110, 30)},
    {"石墨黑", QColor(32, 32, 32), QColor(18, 18, 18), QColor(210, 210, 210), QColor(48, 48, 48),
     QColor(200, 160, 40)},
};
// The number of looks in the table, used to bound the index.
constexpr int kLookCount = static_cast<int>(sizeof kLooks / sizeof kLooks[0]);

// Spreads five colours over the roles: the text colour also serves window, button and tooltip
// text; the button colour doubles as the alternate row; the base colour doubles as the tooltip
// background. In every look, disabled text is grey and highlighted text is white.
QPalette MakePalette(const Look& look) {
  QPalette p;
  p.setColor(QPalette::Window, look.window);
  p.setColor(QPalette::WindowText, look.text);
  p.setColor(QPalette::Base, look.base);
  p.setColor(QPalette::AlternateBase, look.button);
  p.setColor(QPalette::Text, look.text);
  p.setColor(QPalette::Button, look.button);
  p.setColor(QPalette::ButtonText, look.text);
  p.setColor(QPalette::ToolTipBase, look.base);
  p.setColor(QPalette::ToolTipText, look.text);
  p.setColor(QPalette::Highlight, look.highlight);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Disabled, QPalette::Text, Qt::gray);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, Qt::gray);
  p.setColor(QPalette::Disabled, QPalette::WindowText, Qt::gray);
  return p;
}

}  // namespace

QStringList SkinNames() {
  QStringList names;
  for (const Look& look : kLooks) names << QString::fromUtf8(look.name);
  return names;
}

int ApplySkin(int index) {
  // An index out of range, e.g. -1 or 6, becomes 0, and that 0 is returned so the caller can store
  // the look actually applied.
  if (index < 0 || index >= kLookCount) index = 0;
  // If Fusion cannot be created, the current style stays and only the palette changes.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
    QApplication::setStyle(fusion);
  QApplication::setPalette(MakePalette(kLooks[index]));
  return index;
}

TfmSkinChooser::TfmSkinChooser(QWidget* parent) : QDialog(parent), list_(new QListWidget(this)) {
  setObjectName(QStringLiteral("TfmSkinChooser"));
  setWindowTitle(QString::fromUtf8("选择皮肤"));
  list_->setObjectName(QStringLiteral("lbSkins"));
  list_->addItems(SkinNames());
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A double-click accepts at once, just like OK.
  connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addWidget(buttons);
  resize(280, 300);
}

void TfmSkinChooser::SetSelectedIndex(int index) {
  // An invalid index selects the first row rather than leaving no row current.
  list_->setCurrentRow(index >= 0 && index < list_->count() ? index : 0);
}

// Returns -1 when no row is current, as QListWidget does.
int TfmSkinChooser::SelectedIndex() const { return list_->currentRow(); }

}  // namespace kq
