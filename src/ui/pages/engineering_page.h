// Page "工程模式" (hidden): the instrument's engineering text (frame 3) and the ID-bus traffic of
// tests (frames 10 and 11).
#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace kq {

class EngineeringPage : public QWidget {
  Q_OBJECT
 public:
  explicit EngineeringPage(int max_lines, QWidget* parent = nullptr);
  // One line; the first lines go when the log is full.
  void AppendLine(const QString& text);

  QPlainTextEdit* memoEngneer = nullptr;
  QPushButton* btnClearEngineering = nullptr;
};

}  // namespace kq
