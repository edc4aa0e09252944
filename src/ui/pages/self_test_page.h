// Page "自检": the instrument's self-test, with or without the adapter board, and the lines it
// reports while it runs (frame 13).
#pragma once

#include <QWidget>

#include "ui/pages/page_context.h"

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace kq {

class SelfTestPage : public QWidget {
  Q_OBJECT
 public:
  SelfTestPage(PageContext context, int max_lines, QWidget* parent = nullptr);

  // "自检": command 14 with the index of "转接板" (0 with the adapter board, 1 without).
  void SpeedButton10Click();
  // "Clear".
  void RzBitBtn5Click();
  // One line of the running self-test; the first lines go beyond the limit.
  void AppendLine(const QString& text);
  // RadioGroup1's item index.
  int RadioGroup1Index() const;
  void SetRadioGroup1Index(int index);

  QPlainTextEdit* memoSelfTest = nullptr;
  QPushButton* SpeedButton10 = nullptr;
  QPushButton* RzBitBtn5 = nullptr;
  QGroupBox* RadioGroup1 = nullptr;
  QRadioButton* rbWithBoard = nullptr;
  QRadioButton* rbWithoutBoard = nullptr;
  QLabel* spSkinTextLabel1 = nullptr;

 private:
  PageContext context_;
};

}  // namespace kq
