// The host's work for one test result on the user-interface thread.
//
// HandleResultFrame: from the complete frame to the end of its hand-offs (decode, verdict, header,
// grid repaint requested, load curve window filled with a full 501-point scan, serial written to
// the day's file).
// ShowTestResult: the display part alone.
// GridPaint: the grid's next paint (offscreen).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableWidget>
#include <QTemporaryDir>

#include "core/test_result.h"
#include "ui/app_windows.h"
#include "ui/dialogs.h"
#include "ui/tfm_data.h"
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
  QWidget* viewport = f.windows->main->dgResult->viewport();
  for (auto _ : state) viewport->repaint();
}
BENCHMARK(BM_GridPaint)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kq

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
