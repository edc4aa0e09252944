/*
 * Self-test page: a read-only log, the adapter-board choice, and buttons to start the self-test
 * and clear the log. The start button sends the choice index as a 32-bit payload: 0 with the
 * board, 1 without. Log lines arrive through AppendLine. The log keeps at most max_lines lines.
 */
#include "ui/pages/self_test_page.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/bench.h"
#include "core/frame.h"

namespace kq {
namespace {
QString U(const char* text) { return QString::fromUtf8(text); }
}  // namespace

SelfTestPage::SelfTestPage(PageContext context, int max_lines, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
  auto* layout = new QHBoxLayout(this);
  memoSelfTest = new QPlainTextEdit(this);
  memoSelfTest->setObjectName(QStringLiteral("memoSelfTest"));
  memoSelfTest->setReadOnly(true);
  memoSelfTest->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Once the limit is passed, the oldest lines are dropped; 0 means no limit.
  memoSelfTest->setMaximumBlockCount(max_lines);
  layout->addWidget(memoSelfTest, 1);

  auto* side = new QWidget(this);
  side->setFixedWidth(220);
  auto* column = new QVBoxLayout(side);
  column->setContentsMargins(0, 0, 0, 0);
  RadioGroup1 = new QGroupBox(U("转接板"), side);
  RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
  auto* radios = new QVBoxLayout(RadioGroup1);
  rbWithBoard = new QRadioButton(U("有转接板"), RadioGroup1);
  rbWithBoard->setObjectName(QStringLiteral("rbWithBoard"));
  rbWithoutBoard = new QRadioButton(U("无转接板"), RadioGroup1);
  rbWithoutBoard->setObjectName(QStringLiteral("rbWithoutBoard"));
  // With the board is the default, so the index starts at 0.
  rbWithBoard->setChecked(true);
  radios->addWidget(rbWithBoard);
  radios->addWidget(rbWithoutBoard);
  column->addWidget(RadioGroup1);
  SpeedButton10 = new QPushButton(U("自检"), side);
  SpeedButton10->setObjectName(QStringLiteral("SpeedButton10"));
  SpeedButton10->setMinimumHeight(34);
  column->addWidget(SpeedButton10);
  RzBitBtn5 = new QPushButton(QStringLiteral("Clear"), side);
  RzBitBtn5->setObjectName(QStringLiteral("RzBitBtn5"));
  RzBitBtn5->setMinimumHeight(34);
  column->addWidget(RzBitBtn5);
  spSkinTextLabel1 = new QLabel(side);
  spSkinTextLabel1->setObjectName(QStringLiteral("spSkinTextLabel1"));
  spSkinTextLabel1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  spSkinTextLabel1->setWordWrap(true);
  column->addWidget(spSkinTextLabel1, 1);
  layout->addWidget(side);

  connect(SpeedButton10, &QPushButton::clicked, this, [this] { SpeedButton10Click(); });
  connect(RzBitBtn5, &QPushButton::clicked, this, [this] { RzBitBtn5Click(); });
}

// Any state where the without-board button is not checked gives 0.
int SelfTestPage::RadioGroup1Index() const { return rbWithoutBoard->isChecked() ? 1 : 0; }

// Any index other than 1 selects "with board"; for example, 2 selects it.
void SelfTestPage::SetRadioGroup1Index(int index) {
  (index == 1 ? rbWithoutBoard : rbWithBoard)->setChecked(true);
}

void SelfTestPage::SpeedButton10Click() {
  // Sent whether or not an instrument is connected. Without a link, nothing happens and nothing is
  // shown.
  context_.Send(cmdSelfTest, U32Payload(uint32_t(RadioGroup1Index())));
}

void SelfTestPage::RzBitBtn5Click() { memoSelfTest->clear(); }

void SelfTestPage::AppendLine(const QString& text) { memoSelfTest->appendPlainText(text); }

}  // namespace kq
