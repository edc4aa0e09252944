#include "ui/tfm_progress.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/firmware.h"
#include "core/frame.h"
#include "core/language.h"
#include "ui/firmware_texts.h"

namespace kq {
namespace {
QString U(const char* text) { return QString::fromUtf8(text); }
}  // namespace

TfmProgress::TfmProgress(std::vector<uint8_t> image, uint32_t size, uint32_t serial,
                         int language_index, Sender send, BlockKey key, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint),
      image_(std::move(image)),
      size_(size),
      serial_(serial),
      language_index_(language_index),
      send_(std::move(send)),
      key_(std::move(key)),
      offset_(kFirstSentOffset) {
  setObjectName(QStringLiteral("TfmProgress"));
  setWindowTitle(U(firmware_texts::kDesignCaption));
  setFixedSize(694, 148);
  auto* layout = new QVBoxLayout(this);
  lbUpdate = new QLabel(U(firmware_texts::kDesignNote), this);
  lbUpdate->setObjectName(QStringLiteral("lbUpdate"));
  layout->addWidget(lbUpdate);
  spSkinGauge1 = new QProgressBar(this);
  spSkinGauge1->setObjectName(QStringLiteral("spSkinGauge1"));
  spSkinGauge1->setFormat(QStringLiteral("Progress..."));
  spSkinGauge1->setTextVisible(true);
  layout->addWidget(spSkinGauge1);
}

void TfmProgress::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!started_) {
    started_ = true;
    FormShow();
  }
}

void TfmProgress::FormShow() {
  setWindowTitle(QString::fromStdString(SelectLanguageText(
      language_index_, firmware_texts::kCaption0, firmware_texts::kCaption1,
      firmware_texts::kCaption2)));
  lbUpdate->setText(U(firmware_texts::kProgressNote));
  // The gauge counts bytes from 0x4000 (an image too large for an int is shown to scale).
  spSkinGauge1->setRange(int(kFirstSentOffset), int(size_));
  spSkinGauge1->setValue(int(kFirstSentOffset));
  // The instrument restarts into its update mode before the first block.
  QTimer::singleShot(1000, this, [this] { SendNextBlock(); });
}

void TfmProgress::SendNextBlock() {
  if (offset_ >= size_) {
    const uint8_t end[] = {0};
    Finish(send_(cmdFirmwareEnd, end));
    return;
  }
  spSkinGauge1->setValue(int(offset_));
  const auto payload = FirmwareBlockPayload(image_, offset_, size_, key_(), serial_);
  if (!send_(cmdFirmwareBlock, payload)) {
    Finish(false);
    return;
  }
  offset_ += kFirmwareBlockSize;
  // One block per turn of the event loop: frames, paints and input are handled in between.
  QTimer::singleShot(0, this, [this] { SendNextBlock(); });
}

void TfmProgress::Finish(bool whole) {
  if (whole) spSkinGauge1->setValue(int(size_));
  image_ = {};
  // Closed first: what the operator is told next must not open under this window.
  done(whole ? QDialog::Accepted : QDialog::Rejected);
  emit TransferEnded(whole);
}

}  // namespace kq
