// Window "正在更新固件": the firmware going to the instrument block by block, with its gauge. The
// transfer runs from the event loop one block per step, so the window, the frames from the
// instrument and the rest of the program stay live between blocks; it stops at the first block
// that cannot be sent.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class QLabel;
class QProgressBar;

namespace kq {

class TfmProgress : public QDialog {
  Q_OBJECT
 public:
  // Sends one frame to the instrument; false when it could not be sent.
  using Sender = std::function<bool(uint8_t command, std::span<const uint8_t> payload)>;
  // A fresh key per block.
  using BlockKey = std::function<uint32_t()>;

  // `image`: the whole image, of which the bytes from 0x4000 up to `size` are sent; `serial`:
  // the instrument's serial number, part of the blocks' coding.
  TfmProgress(std::vector<uint8_t> image, uint32_t size, uint32_t serial, int language_index,
              Sender send, BlockKey key, QWidget* parent = nullptr);

  QLabel* lbUpdate = nullptr;
  QProgressBar* spSkinGauge1 = nullptr;

 signals:
  // The transfer has ended, whole or not; the window closes right after.
  void TransferEnded(bool whole);

 protected:
  void showEvent(QShowEvent* e) override;
  // The operator cannot close the window while blocks go out: an instrument left half-written
  // must be restarted with its keys.
  void reject() override {}

 private:
  void FormShow();
  void SendNextBlock();
  void Finish(bool whole);

  std::vector<uint8_t> image_;
  const uint32_t size_;
  const uint32_t serial_;
  const int language_index_;
  Sender send_;
  BlockKey key_;
  uint32_t offset_ = 0;
  bool started_ = false;
};

}  // namespace kq
