// The firmware transfer as the operator sees it: a full 512 KiB image (248 blocks of 33 reports)
// through the main window to the simulated instrument, whose link is paced like the real one
// (1 ms a report each way). Reports the time from the first block to the end command, which the
// link's pace puts at 8.2 s, and from the operator's Yes to the instrument back on the bus with
// the new firmware (the 300 ms and 1000 ms pauses and the restart included).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

#include "core/file_io.h"
#include "core/firmware.h"
#include "core/lzhuf.h"
#include "sim/sim_firmware.h"
#include "sim/sim_instrument.h"
#include "ui/app_windows.h"
#include "ui/dialogs.h"
#include "ui/tfm_main.h"

namespace kq {
namespace {

// A main image filling the whole capacity: 0x80000 bytes from 0x08000000.
std::string FullMainImageHex() {
  std::string hex;
  auto record = [&](uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
    uint8_t sum = uint8_t(data.size()) + uint8_t(address >> 8) + uint8_t(address) + type;
    char head[16];
    std::snprintf(head, sizeof head, ":%02X%04X%02X", unsigned(data.size()), address, type);
    hex += head;
    for (uint8_t b : data) {
      char two[3];
      std::snprintf(two, sizeof two, "%02X", b);
      hex += two;
      sum = uint8_t(sum + b);
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, "%02X\r\n", uint8_t(-sum));
    hex += tail;
  };
  uint32_t seed = 0x742;
  for (uint32_t offset = 0; offset < kMainImageCapacity; offset += 32) {
    if (offset % 0x10000 == 0) {
      const uint32_t upper = (kMainImageBase + offset) >> 16;
      record(4, 0, {uint8_t(upper >> 8), uint8_t(upper)});
    }
    std::vector<uint8_t> data(32);
    for (uint8_t& b : data) {
      seed = seed * 1103515245u + 12345u;
      b = uint8_t(seed >> 16);
    }
    record(0, uint16_t(offset), data);
  }
  record(1, 0, {});
  return hex;
}

void BM_FirmwareTransfer(benchmark::State& state) {
  QTemporaryDir dir;
  const std::string main_hex = FullMainImageHex();
  const std::string aux_hex = SimAuxFirmwareHex(1);
  const std::vector<uint8_t> store = BuildStore(std::vector<std::vector<uint8_t>>{
      {}, {}, {}, LzhufEncode(std::vector<uint8_t>(main_hex.begin(), main_hex.end())),
      LzhufEncode(std::vector<uint8_t>(aux_hex.begin(), aux_hex.end()))});
  const QString store_path = dir.path() + QStringLiteral("/bench.fw");
  WriteFileReplacing(store_path.toStdString(), store);

  auto dialogs = std::make_unique<RecordingDialogs>();
  RecordingDialogs* recorder = dialogs.get();
  auto previous = Dialogs::Set(std::move(dialogs));
  for (auto _ : state) {
    StartOptions options;
    options.simulate = true;
    options.station_folder = dir.path() + QStringLiteral("/station");
    options.firmware_store = store_path;
    HidEnvironment hid = MakeHidEnvironment(true, options.station_folder);
    SimInstrument* sim = hid.sim_instrument.get();
    sim->SetWriteInterval(std::chrono::milliseconds(1));
    sim->SetReportInterval(std::chrono::milliseconds(1));
    std::unique_ptr<AppWindows> windows = CreateWindows(options, std::move(hid));
    TfmMain& main = *windows->main;
    while (!main.link().connected()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    QElapsedTimer clock;
    qint64 yes = -1, first = -1, end = -1, back = -1;
    bool restarting = false;  // the instrument has left the bus after the end command
    recorder->answer = QMessageBox::Yes;
    recorder->on_question = [&] {
      clock.start();
      yes = 0;
    };
    main.Timer2Timer();
    while (back < 0) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      if (first < 0 && sim->FirmwareBlocksTaken() > 0) first = clock.elapsed();
      if (end < 0 && sim->FirmwareUpdatesDone() > 0) end = clock.elapsed();
      if (end >= 0 && !main.link().connected()) restarting = true;
      if (restarting && main.link().connected()) back = clock.elapsed();
      if (clock.isValid() && clock.elapsed() > 120000) break;
    }
    state.SetIterationTime(double(end - first) / 1000.0);
    state.counters["first_block_to_end_s"] = double(end - first) / 1000.0;
    state.counters["yes_to_restarted_s"] = double(back - yes) / 1000.0;
    state.counters["blocks"] = sim->FirmwareBlocksTaken();
  }
  Dialogs::Set(std::move(previous));
}
BENCHMARK(BM_FirmwareTransfer)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kq
