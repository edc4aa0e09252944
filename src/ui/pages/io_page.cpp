#include "ui/pages/io_page.h"

#include <QGridLayout>
#include <QPushButton>

#include "core/bench.h"
#include "core/frame.h"

namespace kq {

IoPage::IoPage(PageContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
  auto* grid = new QGridLayout(this);
  int index = 0;
  for (const IoButton& b : kIoButtons) {
    auto* button = new QPushButton(QString::fromUtf8(b.caption), this);
    button->setObjectName(QLatin1String(b.name));
    button->setProperty("Tag", int(b.action));
    // The line groups in rows of three (High, Low, Float) on the left; the relays and supplies
    // in pairs (on, off) on the right.
    if (index < 30) {
      grid->addWidget(button, index / 3, index % 3);
    } else {
      grid->addWidget(button, (index - 30) / 2, 4 + (index - 30) % 2);
    }
    connect(button, &QPushButton::clicked, this, [this, button] { Button25Click(button); });
    ++index;
  }
  grid->setColumnMinimumWidth(3, 40);
  grid->setRowStretch(10, 1);
}

void IoPage::Button25Click(QPushButton* sender) {
  if (sender == nullptr) return;
  context_.Send(cmdIoControl, IoActionPayload(uint8_t(sender->property("Tag").toInt() & 0xFF)));
}

}  // namespace kq
