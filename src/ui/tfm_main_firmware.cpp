// The main window's part of the firmware update: the automatic check after a connection, the
// menu item, and the transfer handed to TfmProgress.
#include <QRandomGenerator>
#include <QTimer>

#include "core/file_io.h"
#include "core/firmware.h"
#include "core/frame.h"
#include "core/language.h"
#include "ui/clock.h"
#include "ui/dialogs.h"
#include "ui/firmware_texts.h"
#include "ui/paths.h"
#include "ui/tfm_main.h"
#include "ui/tfm_progress.h"

namespace kq {
namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// A store is a few hundred KiB; anything far larger is not one.
constexpr uintmax_t kMaxStoreSize = 64u << 20;

// The pause between the two enter-update commands, and the one before the first block.
constexpr int kEnterUpdatePauseMs = 300;

}  // namespace

void TfmMain::Timer2Timer() {
  if (firmware_updating_ || !link_->connected()) return;
  if (link_->instrument_info().SerialNumber() != 0) return;
  // The identity read waits for the result of a test under way, which it would swallow.
  if (TestUnderWay()) return;
  if (ReadInstrumentInfo()) menuUpdataFirmwareClick(false);
}

void TfmMain::menuUpdataFirmwareClick(bool from_menu) {
  if (firmware_updating_) return;
  if (!link_->connected()) return;
  if (link_->instrument_info().SerialNumber() == 0 && !ReadInstrumentInfo()) return;
  const auto tell = [this, from_menu](const char* text) {
    if (from_menu) ShowInfoMessage(U(text));
  };

  // Only an instrument whose identity we can read is compared and updated: the simulated one,
  // or a real one when the build carries the instrument maker's key. A garbage identity could
  // even read as "no firmware" and start a transfer without a question.
  if (hid_.sim_bus == nullptr && !kInstrumentInfoKeyIsReal) {
    tell(firmware_texts::kNoFirmware);
    return;
  }
  // A program delivered without firmware has nothing to bring the instrument up to.
  const std::optional<std::vector<uint8_t>> store =
      ReadWholeFile(ToPath(FirmwareStorePath(options_)), kMaxStoreSize);
  // The simulated instrument's test firmware is no firmware for a real one.
  if (!store || !StoreEntryCount(*store) ||
      (hid_.sim_bus == nullptr && StoreIsSimulatedOnly(*store))) {
    tell(firmware_texts::kNoFirmware);
    return;
  }
  const InstrumentInfo info = link_->instrument_info();
  const std::optional<std::string> aux = ReadStoreText(*store, kStoreAuxEntry);
  const std::optional<std::string> main = ReadStoreText(*store, kStoreMainEntry);
  FirmwareImage image;
  if (!aux) {
    image.error = FirmwareImageError::kAux;
  } else if (!main) {
    image.error = FirmwareImageError::kMain;
  } else {
    image = BuildFirmwareImage(*aux, *main, info);
  }
  if (image.error == FirmwareImageError::kAux) {
    ShowInfoMessage(U(firmware_texts::kAuxLoadFailed));
    return;
  }
  if (image.error == FirmwareImageError::kMain) {
    ShowInfoMessage(U(firmware_texts::kMainLoadFailed));
    return;
  }

  if (info.FirmwareChecksum() != 0) {
    if (info.FirmwareChecksum() == image.checksum) {
      tell(firmware_texts::kUpToDate);
      return;
    }
    // Once per connection: an operator who said No is not asked again every second.
    if (!from_menu && firmware_asked_) return;
    firmware_asked_ = true;
    firmware_updating_ = true;  // the question is open: nothing else starts an update
    const QMessageBox::StandardButton answer = Dialogs::Get().Question(
        this,
        QString::fromStdString(SelectLanguageText(LanguageIndex, firmware_texts::kQuestion0,
                                                  firmware_texts::kQuestion1,
                                                  firmware_texts::kQuestion2)),
        QMessageBox::Yes | QMessageBox::No);
    firmware_updating_ = false;
    if (answer != QMessageBox::Yes) return;
  }
  // An instrument without firmware is updated without a question.

  firmware_updating_ = true;
  // The image is made for this instrument (its identifier, and its serial number codes the
  // blocks): a different connection by the time it goes out fails as one that cannot be reached.
  const uint32_t connection = link_->connections();
  const uint8_t enter[] = {0};
  link_->SendFrame(cmdEnterUpdate, enter);
  // The instrument restarts into its update mode; the second command follows after a pause in
  // which the window stays live.
  auto shared = std::make_shared<FirmwareImage>(std::move(image));
  QTimer::singleShot(kEnterUpdatePauseMs, this, [this, shared, connection, info] {
    const uint8_t again[] = {0};
    if (link_->connections() != connection || !link_->SendFrame(cmdEnterUpdate, again)) {
      firmware_updating_ = false;
      ShowInfoMessage(U(firmware_texts::kConnectFailed));
      return;
    }
    StartFirmwareTransfer(std::move(shared->image), shared->size, info.SerialNumber());
  });
}

void TfmMain::StartFirmwareTransfer(std::vector<uint8_t> image, uint32_t size, uint32_t serial) {
  auto* progress = new TfmProgress(
      std::move(image), size, serial, LanguageIndex,
      [this](uint8_t command, std::span<const uint8_t> payload) {
        return link_->SendFrame(command, payload);
      },
      [] { return QRandomGenerator::global()->generate() + Clock::Get().TickCount(); }, this);
  progress->setAttribute(Qt::WA_DeleteOnClose);
  firmware_progress_ = progress;
  connect(progress, &TfmProgress::TransferEnded, this, [this](bool whole) {
    firmware_updating_ = false;
    // The operator must know the instrument holds no whole firmware now, and how to restart.
    if (!whole) ShowInfoMessage(U(firmware_texts::kTransferFailed));
  });
  // Window-modal, and not a nested event loop: the transfer runs from the program's own loop.
  progress->setWindowModality(Qt::WindowModal);
  progress->open();
}

}  // namespace kq
