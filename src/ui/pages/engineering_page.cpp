/*
 * A read-only text log with a Clear button under it. The constructor caps the log's length, and
 * AppendLine adds one line per call.
 */
#include "ui/pages/engineering_page.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kq {

EngineeringPage::EngineeringPage(int max_lines, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  memoEngneer = new QPlainTextEdit(this);
  memoEngneer->setObjectName(QStringLiteral("memoEngneer"));
  memoEngneer->setReadOnly(true);
  // Each appendPlainText call adds one block, so this caps the log at max_lines lines; a value of
  // 0 or less means no cap.
  memoEngneer->setMaximumBlockCount(max_lines);
  layout->addWidget(memoEngneer, 1);
  btnClearEngineering = new QPushButton(QStringLiteral("Clear"), this);
  btnClearEngineering->setObjectName(QStringLiteral("btnClearEngineering"));
  // The button clears the text edit directly; no method of this page runs.
  connect(btnClearEngineering, &QPushButton::clicked, memoEngneer, &QPlainTextEdit::clear);
  layout->addWidget(btnClearEngineering, 0, Qt::AlignLeft);
}

void EngineeringPage::AppendLine(const QString& text) { memoEngneer->appendPlainText(text); }

}  // namespace kq
