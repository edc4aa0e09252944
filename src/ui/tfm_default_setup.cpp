/*
 * Asks which kind of product the default values are for: five radio buttons in a group box, each
 * with its explanation below it, a red note, and OK and Cancel buttons. Kind reads the answer back
 * by position, the button at index i giving the DefaultKind with value i, so the order of kKinds,
 * of the buttons and of DefaultKind must agree.
 */
#include "ui/tfm_default_setup.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kq {
namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

struct KindText {
  const char* caption;
  const char* explanation;
};
// The order of these entries is the order of the buttons and of the DefaultKind values Kind
// returns.
constexpr KindText kKinds[] = {
    {"苹果数据线", "数据线两端都要插到仪器上进行测试"},
    {"苹果充电线", "充电线内部只有两条线，两端都要插到仪器上进行测试"},
    {"苹果数据线单头", "数据线单头测试可以检测插头上下16脚焊接是否正常，连接线材的4脚并未测试。"},
    {"苹果充电线单头", "充电线单头测试可以检测插头上下16脚焊接是否正常，连接线材的2脚并未测试。"},
    {"普通USB线", "普通USB线包括打印线、MiniUSB线、MicroUSB线，两端都要插到测试仪。"},
};

}  // namespace

TfmDefaultSetup::TfmDefaultSetup(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("TfmDefaultSetup"));
  setWindowTitle(U("设置默认值"));
  setFixedSize(789, 475);

  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(U("产品类型"), this);
  group->setObjectName(QStringLiteral("GroupBox1"));
  auto* group_layout = new QVBoxLayout(group);
  // Pointers to the members, so the loop below can set RadioButton1 to RadioButton5.
  QRadioButton** buttons[] = {&RadioButton1, &RadioButton2, &RadioButton3, &RadioButton4,
                              &RadioButton5};
  for (int i = 0; i < 5; ++i) {
    auto* button = new QRadioButton(U(kKinds[i].caption), group);
    button->setObjectName(QStringLiteral("RadioButton%1").arg(i + 1));
    *buttons[i] = button;
    auto* explanation = new QLabel(U(kKinds[i].explanation), group);
    // The left margin of 24 sets the explanation in under its button; the bottom margin of 6
    // separates one kind from the next.
    explanation->setContentsMargins(24, 0, 0, 6);
    explanation->setWordWrap(true);
    group_layout->addWidget(button);
    group_layout->addWidget(explanation);
  }
  // The first kind is chosen at the start; the buttons share one group box, so checking another
  // one unchecks it.
  RadioButton1->setChecked(true);
  layout->addWidget(group);

  auto* note = new QLabel(
      U("特别注意：\n    "
        "默认值只适用于大多数产品，并不能做为测试标准，选定以后请根据自己产品规格再调整测试参数。"),
      this);
  note->setObjectName(QStringLiteral("lbNote"));
  note->setStyleSheet(QStringLiteral("color: red;"));
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addStretch(1);

  auto* box = new QDialogButtonBox(this);
  QPushButton* ok = box->addButton(U("确定(&O)"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btnOk"));
  ok->setDefault(true);
  QPushButton* cancel = box->addButton(U("取消(&C)"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  // The buttons' roles lead to accept or reject, so the dialog's exec returns Accepted only for
  // OK.
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(box);
}

DefaultKind TfmDefaultSetup::Kind() const {
  const QRadioButton* buttons[] = {RadioButton1, RadioButton2, RadioButton3, RadioButton4,
                                   RadioButton5};
  for (int i = 0; i < 5; ++i) {
    // The third button, index 2, gives the DefaultKind of value 2.
    if (buttons[i]->isChecked()) return static_cast<DefaultKind>(i);
  }
  return DefaultKind::kAppleDataCable;
}

}  // namespace kq
