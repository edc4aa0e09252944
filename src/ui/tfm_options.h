// Window "激光打标设置": the marker code and marking mode (tab "打标") and the serial output
// (tab "输出序列号"). Made once at start-up and shown modally by the main window, which fills
// it from the options and reads it back when it closes with OK.
#pragma once

#include <QDialog>

#include "core/options.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;

namespace kq {

class TfmOptions : public QDialog {
  Q_OBJECT
 public:
  explicit TfmOptions(QWidget* parent = nullptr);

  // The controls show `settings`.
  void Fill(const TSystemSettings& settings);
  // What the controls hold, over `settings` (fields the dialog does not show stay). A position
  // that is not a number reads as the default position.
  void ReadBack(TSystemSettings& settings) const;

  // "确定(&O)": closes with OK only when both positions are right; otherwise says what is wrong
  // and stays open with the operator's input.
  void spSkinButton1Click();
  // "浏览": the text file of the serial output.
  void Button1Click();

  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  QComboBox* cbPrinter = nullptr;
  QLineEdit* edStart = nullptr;
  QLineEdit* edEnd = nullptr;
  QLineEdit* edTail = nullptr;
  QRadioButton* rbSendCodeOnly = nullptr;
  QRadioButton* rbSendCodeAndPrint = nullptr;
  QPlainTextEdit* spSkinMemo1 = nullptr;
  QComboBox* cbOutputDestination = nullptr;
  QComboBox* cbOutputGetCodeMode = nullptr;
  QLineEdit* edOutputFileName = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* spSkinButton1 = nullptr;
  QPushButton* spSkinButton2 = nullptr;
};

}  // namespace kq
