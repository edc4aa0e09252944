// Inbound reports as the main window handles them: a dispatch assembler fed report by report (as
// the link's notice handler feeds it), each whole frame handed to TfmMain::HandleFrame, with the
// real pages, result grid, record window and the day's serial log in a scratch station folder.
// The after-test outputs (label, marking program, serial output) are off; no instrument is
// plugged in, so nothing runs on another thread.
//
// The input is a sequence of operations: a raw report, a whole frame (its code one of the
// instrument's or any), a test result frame built from the input (so that a result reaches the
// grid and the records often), a gap (the frame under reassembly dropped).
//
// Properties: every text the window shows after a frame (the result grid, the verdict, the
// cable type, the record list, the engineering and self-test memos, the messages) is valid
// UTF-16 without NULs; a result adds one record exactly when it has a result and no instrument
// fault (never more, none lost); the serial log holds what was logged.
#include <fuzzer/FuzzedDataProvider.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/frame.h"
#include "core/test_result.h"
#include "fuzz_support.h"
#include "sim/sim_bus.h"
#include "ui/app_windows.h"
#include "ui/dialogs.h"
#include "ui/station.h"
#include "ui/tfm_main.h"
#include "ui/tfm_record.h"

namespace {

struct Window {
  std::unique_ptr<QApplication> app;
  std::unique_ptr<QTemporaryDir> station;
  kq::RecordingDialogs* dialogs = nullptr;
  std::unique_ptr<kq::AppWindows> windows;
  kq::TfmMain* main = nullptr;
  QTableWidget* grid = nullptr;
  QLabel* verdict = nullptr;
  QLabel* cable_type = nullptr;
};

Window* window = nullptr;

bool Shown(const QString& text) { return text.isValidUtf16() && !text.contains(QChar(0)); }

void CheckTexts() {
  for (int r = 0; r < window->grid->rowCount(); ++r) {
    for (int c = 0; c < window->grid->columnCount(); ++c) {
      if (const QTableWidgetItem* item = window->grid->item(r, c)) FUZZ_CHECK(Shown(item->text()));
    }
  }
  FUZZ_CHECK(Shown(window->verdict->text()));
  FUZZ_CHECK(Shown(window->cable_type->text()));
  if (auto* view = window->windows->record->findChild<QTableView*>(QStringLiteral("dgRecord"))) {
    const QAbstractItemModel* model = view->model();
    for (int r = 0; r < model->rowCount(); ++r) {
      for (int c = 0; c < model->columnCount(); ++c) {
        FUZZ_CHECK(Shown(model->data(model->index(r, c)).toString()));
      }
    }
  }
  for (const QPlainTextEdit* memo : window->main->findChildren<QPlainTextEdit*>()) {
    FUZZ_CHECK(Shown(memo->toPlainText()));
  }
  for (const QString& message : window->dialogs->messages) FUZZ_CHECK(Shown(message));
}

void Handle(kq::FrameAssembler& assembler, const uint8_t* body) {
  kq::FeedReport(assembler, body);
  if (!assembler.Ready.load(std::memory_order_acquire)) return;
  assembler.Ready.store(false, std::memory_order_relaxed);
  const uint32_t code = assembler.Command;
  const std::vector<uint8_t> payload(assembler.Data.begin(),
                                     assembler.Data.begin() + assembler.Length);
  const size_t records = window->windows->record->store().count();
  const size_t serials = window->main->serial_log().lines().size();
  const bool result = code == kq::rspTestResult && kq::IsAcceptableResultPayload(payload);
  window->main->HandleFrame(code, payload.data(), static_cast<uint32_t>(payload.size()));
  const size_t records_after = window->windows->record->store().count();
  const size_t serials_after = window->main->serial_log().lines().size();
  if (result) {
    const kq::TestResult r = kq::DecodeTestResult(std::span(payload).first<kq::kTestResultSize>());
    const bool recorded = r.HasResult != 0 && r.InstrumentFault == 0;
    // One more record, or the same count when it replaced the same cable's record.
    FUZZ_CHECK(records_after == records + (recorded ? 1 : 0) ||
               (recorded && records_after == records && records > 0));
    FUZZ_CHECK(serials_after == serials || serials_after == serials + 1);
  } else {
    FUZZ_CHECK(records_after == records);
    FUZZ_CHECK(serials_after == serials);
  }
  CheckTexts();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  window = new Window;
  window->app = std::make_unique<QApplication>(*argc, *argv);
  window->station = std::make_unique<QTemporaryDir>();
  auto dialogs = std::make_unique<kq::RecordingDialogs>();
  window->dialogs = dialogs.get();
  kq::Dialogs::Set(std::move(dialogs));
  kq::StartOptions options;
  options.station_folder = window->station->path();
  options.firmware_store = window->station->filePath(QStringLiteral("none.fw"));
  // A bus without an instrument: the link finds nothing and starts no reader.
  kq::HidEnvironment hid;
  hid.controller = std::make_unique<kq::SimUsbBus>();
  window->windows = kq::CreateWindows(options, std::move(hid));
  window->main = window->windows->main.get();
  window->main->SetPasteKeystroke([] { return kq::PasteOutcome::kDone; });
  for (const char* name : {"cbPrintBarcode", "cbPrintAsn", "cbOutputMsnAsn"}) {
    if (auto* box = window->main->findChild<QCheckBox*>(QString::fromLatin1(name))) {
      box->setChecked(false);
    }
  }
  window->grid = window->main->findChild<QTableWidget*>(QStringLiteral("dgResult"));
  window->verdict = window->main->findChild<QLabel*>(QStringLiteral("lbResult"));
  window->cable_type = window->main->findChild<QLabel*>(QStringLiteral("lbCableType"));
  if (window->grid == nullptr || window->verdict == nullptr || window->cable_type == nullptr) {
    std::fprintf(stderr, "the main window's controls were not found\n");
    std::abort();
  }
  QCoreApplication::processEvents();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  kq::FrameAssembler assembler;
  static constexpr uint32_t kCodes[] = {
      kq::rspEngineeringText, kq::rspTestResult,     kq::rspIdBusReply,  kq::rspMeasurement,
      kq::rspSettingsBlock,   kq::rspCalLoadReading, kq::rspIdBusSent,   kq::rspIdBusReceived,
      kq::rspTestStarted,     kq::rspSelfTestLine,   kq::rspInstrumentInfo, kq::rspCalibration};
  for (int ops = 0; ops < 64 && in.remaining_bytes() > 0; ++ops) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: {  // a raw report
        uint8_t body[kq::kReportBodySize] = {};
        const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(kq::kReportBodySize);
        std::copy(bytes.begin(), bytes.end(), body);
        Handle(assembler, body);
        break;
      }
      case 1:    // a whole frame
      case 2: {  // a test result
        const bool result = in.ConsumeBool();
        uint32_t code = result ? kq::rspTestResult
                               : (in.ConsumeBool() ? kCodes[in.ConsumeIntegralInRange<size_t>(
                                                         0, std::size(kCodes) - 1)]
                                                   : in.ConsumeIntegral<uint32_t>());
        const size_t length = result ? kq::kTestResultSize
                                     : in.ConsumeIntegralInRange<size_t>(0, 600);
        std::vector<uint8_t> payload = in.ConsumeBytes<uint8_t>(length);
        payload.resize(length);
        if (result && in.ConsumeIntegralInRange<int>(0, 7) != 0) {
          payload[0] = static_cast<uint8_t>(kq::kTestResultTag);
          payload[1] = static_cast<uint8_t>(kq::kTestResultTag >> 8);
        }
        for (const kq::Report& report : kq::BuildInboundReports(code, payload)) {
          Handle(assembler, report.data() + 1);
        }
        break;
      }
      case 3:  // a gap: the frame under reassembly is dropped
        kq::ResetAssembler(assembler);
        break;
    }
  }
  // Each input starts from an empty record list and serial log, so that memory stays flat.
  window->windows->record->NewRecordFile();
  window->main->CloseSerialLog();
  std::error_code ec;
  std::filesystem::remove(window->main->serial_log().path(), ec);
  window->main->OpenSerialLog();
  window->dialogs->messages.clear();
  window->dialogs->dialogs.clear();
  QCoreApplication::processEvents();
  return 0;
}
