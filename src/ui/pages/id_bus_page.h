// Page "苹果协议测试": single requests to the identification chip of a Lightning plug over the
// one-wire ID bus, on one of the instrument's four lines, and the chip's replies (frame 5).
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <span>

#include "ui/pages/page_context.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kq {

class IdBusPage : public QWidget {
  Q_OBJECT
 public:
  explicit IdBusPage(PageContext context, QWidget* parent = nullptr);

  // The requests (command 4). "电源开" and "74认证" select the line first (command 12); the
  // others go to the line selected last.
  void SpeedButton2Click();  // 电源开
  void SpeedButton4Click();  // 电源关
  void SpeedButton5Click();  // 74认证, with two fresh random bytes
  void RzBitBtn3Click();     // 72认证(iOS7)
  void SpeedButton6Click();  // 76认证
  void SpeedButton7Click();  // 78认证
  void SpeedButton8Click();  // 7A认证
  void SpeedButton9Click();  // 全部清除

  // Frame 5: one line "收到: " and the bytes; a 22-byte reply also shows its text from byte 1.
  void AppendReply(std::span<const uint8_t> reply);

  // Where the random bytes of "74认证" come from (0..254 each); tests may fix them.
  void SetRandom(std::function<uint8_t()> random) { random_ = std::move(random); }

  QPlainTextEdit* Memo1 = nullptr;
  QLabel* Label13 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QPushButton* SpeedButton5 = nullptr;
  QPushButton* SpeedButton2 = nullptr;
  QPushButton* SpeedButton4 = nullptr;
  QPushButton* RzBitBtn3 = nullptr;
  QPushButton* SpeedButton6 = nullptr;
  QPushButton* SpeedButton7 = nullptr;
  QPushButton* SpeedButton8 = nullptr;
  QPushButton* SpeedButton9 = nullptr;

 private:
  void SelectLine();
  void Request(std::span<const uint8_t> bytes);

  PageContext context_;
  std::function<uint8_t()> random_;
};

}  // namespace kq
