/*
 * Lays out a read-only log beside a column of ID-bus request buttons and a line selector. Each
 * button's handler sends commands through the PageContext. The power-on and 74 handlers first send
 * the line chosen in ComboBox1. AppendReply writes each reply into the log as hex.
 */
#include "ui/pages/id_bus_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include "core/bench.h"
#include "core/frame.h"

namespace kq {
namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

constexpr char kFirstLine[] = "第一次先点74认证，否则其它认证可能无响应.";

}  // namespace

IdBusPage::IdBusPage(PageContext context, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      random_([] { return static_cast<uint8_t>(QRandomGenerator::global()->bounded(255)); }) {
  auto* layout = new QHBoxLayout(this);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The log starts with this hint line, and SpeedButton9Click writes it again after clearing, so
  // the hint always heads the log.
  Memo1->appendPlainText(U(kFirstLine));
  layout->addWidget(Memo1, 1);

  auto* side = new QWidget(this);
  side->setFixedWidth(180);
  auto* column = new QVBoxLayout(side);
  column->setContentsMargins(0, 0, 0, 0);
  Label13 = new QLabel(U("通信线路："), side);
  Label13->setObjectName(QStringLiteral("Label13"));
  column->addWidget(Label13);
  ComboBox1 = new QComboBox(side);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  // The position of each entry is its index, and SelectLine sends that index: the first entry is 0
  // and the last is 3.
  for (const char* line : {"下面位置A", "下面位置B", "上面位置A", "上面位置B"}) {
    ComboBox1->addItem(U(line));
  }
  ComboBox1->setCurrentIndex(0);
  column->addWidget(ComboBox1);
  // Creates a button in the side column, gives it an object name so it can be found by name, and
  // connects its click to the given member handler through a pointer-to-member call.
  auto button = [&](QPushButton** target, const char* name, const char* caption,
                    void (IdBusPage::*handler)()) {
    *target = new QPushButton(U(caption), side);
    (*target)->setObjectName(QLatin1String(name));
    (*target)->setMinimumHeight(30);
    column->addWidget(*target);
    connect(*target, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
  };
  button(&SpeedButton5, "SpeedButton5", "74认证", &IdBusPage::SpeedButton5Click);
  button(&SpeedButton2, "SpeedButton2", "电源开", &IdBusPage::SpeedButton2Click);
  button(&SpeedButton4, "SpeedButton4", "电源关", &IdBusPage::SpeedButton4Click);
  button(&RzBitBtn3, "RzBitBtn3", "72认证(iOS7)", &IdBusPage::RzBitBtn3Click);
  button(&SpeedButton6, "SpeedButton6", "76认证", &IdBusPage::SpeedButton6Click);
  button(&SpeedButton7, "SpeedButton7", "78认证", &IdBusPage::SpeedButton7Click);
  button(&SpeedButton8, "SpeedButton8", "7A认证", &IdBusPage::SpeedButton8Click);
  button(&SpeedButton9, "SpeedButton9", "全部清除", &IdBusPage::SpeedButton9Click);
  // The stretch keeps the buttons packed at the top of the column.
  column->addStretch(1);
  layout->addWidget(side);
}

void IdBusPage::SelectLine() {
  context_.Send(cmdSelectIdBusLine, U32Payload(uint32_t(std::max(0, ComboBox1->currentIndex()))));
}

void IdBusPage::Request(std::span<const uint8_t> bytes) { context_.Send(cmdIdBusRequest, bytes); }

void IdBusPage::SpeedButton2Click() {
  SelectLine();
  Request(IdBusPowerOn());
}

// Power-off and the fixed requests send no line selection of their own.
void IdBusPage::SpeedButton4Click() { Request(IdBusPowerOff()); }

void IdBusPage::SpeedButton5Click() {
  SelectLine();
  // The bytes are drawn in separate statements so that r1 is always drawn before r2; the order in
  // which function arguments are evaluated is unspecified.
  const uint8_t r1 = random_();
  const uint8_t r2 = random_();
  Request(IdBus74(r1, r2));
}

// Each fixed request passes two fixed bytes to IdBusFixed.
void IdBusPage::RzBitBtn3Click() { Request(IdBusFixed(0x72, 0x71)); }
void IdBusPage::SpeedButton6Click() { Request(IdBusFixed(0x76, 0x10)); }
void IdBusPage::SpeedButton7Click() { Request(IdBusFixed(0x78, 0x0F)); }
void IdBusPage::SpeedButton8Click() { Request(IdBusFixed(0x7A, 0xB3)); }

void IdBusPage::SpeedButton9Click() {
  Memo1->clear();
  Memo1->appendPlainText(U(kFirstLine));
}

void IdBusPage::AppendReply(std::span<const uint8_t> reply) {
  QString line = U("收到: ") + HexBytes(reply);
  // Only a 22-byte reply also gets its last 21 bytes shown as text, in parentheses after the hex;
  // any other size shows hex only.
  if (reply.size() == 22) line += QLatin1Char('(') + PayloadText(reply.subspan(1)) + QLatin1Char(')');
  Memo1->appendPlainText(line);
}

}  // namespace kq
