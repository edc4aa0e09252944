// The host's work for one test result on the user-interface thread.
//
// HandleResultFrame: from the complete frame to the end of its hand-offs (decode, verdict, header,
// grid repaint requested, load curve window filled with a full 501-point scan, serial written to
// the day's file).
// ShowTestResult: the display part alone.
// GridPaint: the grid's next paint (offscreen).
// ReportToPaintedVerdict: from the arrival of a result frame's last input report at the host to
// the verdict and the result grid painted, through the reader thread, the posted notice and the
// frame dispatch, as the program runs it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <functional>
#include <string>

#include "core/frame.h"
#include "core/test_result.h"
#include "link/tests/fake_hid.h"
#include "ui/app_windows.h"
#include "ui/dialogs.h"
#include "ui/tfm_data.h"
#include "ui/pages/production_page.h"
#include "ui/tfm_main.h"

namespace kq {
namespace {

TestResult FullResult(int n) {
  TestResult r;
  r.ResultSize = kTestResultTag;
  r.HasResult = 1;
  r.Passed = 1;
  r.File = DefaultTestFile();
  r.File.CheckOverCurrent = 1;
  r.File.MinScanCurrent = 0;
  r.File.MaxScanCurrent = 5000;
  r.File.ScanStep = 0;  // 10 mA: every one of the 501 points
  for (SideResult* s : {&r.DSide, &r.USide}) {
    s->Present = 1;
    s->AsnReply = kAsnReplyOk;
    SetText(s->AsnText, "C4H73920A1BHJ" + std::to_string(1000 + n % 9000));
    s->DpConnection = 10;
    s->DpResistance = 123;
    // Measured values differ from cable to cable, as on a production line.
    s->OpenVoltage = int16_t(4990 + n % 23);
    s->QuiescentCurrent = int16_t(30 + n % 17);
    s->LowLoadVoltage = int16_t(4900 + n % 31);
    s->HighLoadVoltage = int16_t(4700 + n % 37);
    s->StandbyVoltage = int16_t(4600 + n % 41);
    s->DQLowLevel = int16_t(120 + n % 13);
    s->DmConnection = 10;
    s->DmResistance = 110 + n % 19;
    s->ChipIdReply = kChipIdReplyOk;
    s->ChipId = {uint8_t(n), uint8_t(n >> 8), 0x29, 0xA6, 0xB8, 0x7C};
  }
  for (size_t i = 0; i < kCurvePoints; ++i) {
    r.CurveCurrent[i] = int16_t(i * 10);
    r.CurveVoltage[i] = int16_t(5000 - i * 2);
  }
  return r;
}

struct Fixture {
  Fixture() {
    Dialogs::Set(std::make_unique<RecordingDialogs>());
    StartOptions options;
    options.station_folder = dir.path();
    windows = CreateWindows(options, MakeHidEnvironment(true, dir.path()));
    windows->main->show();
    windows->main->resize(1297, 622);
    QCoreApplication::processEvents();
  }
  QTemporaryDir dir;
  std::unique_ptr<AppWindows> windows;
};

void BM_HandleResultFrame(benchmark::State& state) {
  Fixture f;
  const auto bytes = EncodeTestResult(FullResult(0));
  for (auto _ : state) {
    f.windows->main->HandleFrame(rspTestResult, bytes.data(), uint32_t(bytes.size()));
  }
  QCoreApplication::processEvents();
}
BENCHMARK(BM_HandleResultFrame)->Unit(benchmark::kMillisecond);

void BM_ShowTestResult(benchmark::State& state) {
  Fixture f;
  const TestResult r = FullResult(0);
  for (auto _ : state) f.windows->main->ShowTestResult(r);
  QCoreApplication::processEvents();
}
BENCHMARK(BM_ShowTestResult)->Unit(benchmark::kMillisecond);

void BM_LoadCurveFill(benchmark::State& state) {
  Fixture f;
  const TestResult r = FullResult(0);
  for (auto _ : state) f.windows->data->Fill(r);
  QCoreApplication::processEvents();
}
BENCHMARK(BM_LoadCurveFill)->Unit(benchmark::kMillisecond);

void BM_GridPaint(benchmark::State& state) {
  Fixture f;
  f.windows->main->ShowTestResult(FullResult(0));
  QWidget* viewport = f.windows->main->production_page->dgResult->viewport();
  for (auto _ : state) viewport->repaint();
}
BENCHMARK(BM_GridPaint)->Unit(benchmark::kMillisecond);

// The program's application object, told when a paint of the verdict label or of the grid has
// finished.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* e) override {
    const bool paint = e->type() == QEvent::Paint;
    const bool handled = QApplication::notify(receiver, e);
    if (paint && on_painted) on_painted(receiver);
    return handled;
  }
  std::function<void(QObject*)> on_painted;
};

void BM_ReportToPaintedVerdict(benchmark::State& state) {
  Dialogs::Set(std::make_unique<RecordingDialogs>());
  QTemporaryDir dir;
  StartOptions options;
  options.station_folder = dir.path();
  HidEnvironment hid;
  auto controller = std::make_unique<testing::FakeController>();
  testing::FakeDevice* device = controller->Add(std::make_shared<testing::FakeDevice>());
  hid.controller = std::move(controller);
  std::unique_ptr<AppWindows> windows = CreateWindows(options, std::move(hid));
  TfmMain& main = *windows->main;
  main.show();
  main.resize(1297, 622);
  QElapsedTimer wait;
  wait.start();
  while (!main.link().connected() && wait.elapsed() < 5000) QCoreApplication::processEvents();
  QCoreApplication::processEvents();

  auto* app = static_cast<TimedApplication*>(QCoreApplication::instance());
  QElapsedTimer clock;
  qint64 verdict_painted = -1;
  qint64 grid_painted = -1;
  app->on_painted = [&](QObject* receiver) {
    if (receiver == main.production_page->lbResult) verdict_painted = clock.nsecsElapsed();
    if (receiver == main.production_page->dgResult->viewport()) grid_painted = clock.nsecsElapsed();
  };
  bool handed_off_after_paint = true;
  qint64 frame_at = 0;
  double frame_total = 0;
  main.SetHandOffTrace([&](const char* step) {
    if (std::string(step) == "ShowTestResult") {
      frame_at = clock.nsecsElapsed();
    } else if (std::string(step) == "AddTestRecord") {  // the first hand-off after the display
      handed_off_after_paint = handed_off_after_paint && verdict_painted >= 0 && grid_painted >= 0;
    }
  });

  int n = 0;
  for (auto _ : state) {
    const auto bytes = EncodeTestResult(FullResult(n++));
    std::vector<Report> reports =
        BuildInboundReports(rspTestResult, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    const Report last = reports.back();
    reports.pop_back();
    device->Push(reports);
    device->WaitDrained();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 5) QCoreApplication::processEvents();
    verdict_painted = grid_painted = -1;

    clock.start();
    device->Push({last});
    while (verdict_painted < 0 || grid_painted < 0) QCoreApplication::processEvents();
    state.SetIterationTime(static_cast<double>(std::max(verdict_painted, grid_painted)) / 1e9);
    frame_total += static_cast<double>(frame_at);
    settle.start();
    while (settle.elapsed() < 2) QCoreApplication::processEvents();
  }
  // 1 when the verdict and the grid were on the screen before the record copy and the serial log
  // were written.
  state.counters["painted_first"] = handed_off_after_paint ? 1 : 0;
  // Of which: from the last report to the decoded frame reaching the display (ms).
  state.counters["to_frame_ms"] = frame_total / 1e6 / static_cast<double>(state.iterations());
  app->on_painted = nullptr;
  main.SetHandOffTrace(nullptr);
  QCoreApplication::processEvents();
}
BENCHMARK(BM_ReportToPaintedVerdict)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kq

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  kq::TimedApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
