// A long continuous run against the simulated instrument, time-scaled: how long each frame's
// handling takes on the user-interface thread at the worst, and how much the program grows.
//
//   build/release/bench/kq742_soak [TESTS]        (default 10000)
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <string>

#include "resident_memory.h"
#include "sim/sim_instrument.h"
#include "ui/app_windows.h"
#include "ui/dialogs.h"
#include "ui/tfm_main.h"

namespace {

using kq::bench::ResidentKiB;

// Handles the reader's notices itself, so that each one can be timed.
class FrameTimer : public QObject {
 public:
  explicit FrameTimer(kq::TfmMain* main) : main_(main) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != kq::CommNotifyEvent::kType) return false;
    QElapsedTimer timer;
    timer.start();
    main_->WMCommNotify(static_cast<kq::CommNotifyEvent*>(e)->notice());
    const qint64 ns = timer.nsecsElapsed();
    if (ns > worst_ns) worst_ns = ns;
    ++reports;
    return true;
  }
  qint64 worst_ns = 0;
  long reports = 0;

 private:
  kq::TfmMain* main_;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int tests = argc > 1 ? std::atoi(argv[1]) : 10000;
  kq::Dialogs::Set(std::make_unique<kq::RecordingDialogs>());
  QTemporaryDir dir;
  kq::StartOptions options;
  options.station_folder = dir.path();
  auto windows = kq::CreateWindows(options, kq::MakeHidEnvironment(true, dir.path()));
  kq::TfmMain* main = windows->main.get();
  FrameTimer timer(main);
  main->installEventFilter(&timer);
  main->show();

  int results = 0;
  main->SetHandOffTrace([&](const char* step) {
    if (std::string(step) == "ShowTestResult") ++results;
  });
  while (!main->link().connected()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  kq::SimInstrument& instrument = *main->sim_instrument();
  // About 60 ms a test: the 50 reports of a test take 50 ms on the 1 ms link.
  instrument.SetTimeScale(0.02);
  instrument.InsertCable("apple-data");
  main->N7Click();

  QElapsedTimer wall;
  wall.start();
  long rss_warm = -1;
  qint64 last_report = 0;
  while (results < tests) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (wall.elapsed() - last_report > 5000) {
      last_report = wall.elapsed();
      std::printf("… %d tests, %ld reports, instrument count %llu, running %d\n", results,
                  timer.reports, (unsigned long long)instrument.TestCount(),
                  int(instrument.ContinuousTesting()));
      std::fflush(stdout);
    }
    if (rss_warm < 0 && results >= 200) {
      rss_warm = ResidentKiB();
      timer.worst_ns = 0;  // the first paints and allocations are not the steady state
    }
  }
  main->N8Click();
  const long rss_end = ResidentKiB();
  std::printf("tests: %d in %.1f s, reports handled: %ld\n", results, wall.elapsed() / 1000.0,
              timer.reports);
  std::printf("worst frame handling after warm-up: %.2f ms\n", timer.worst_ns / 1e6);
  std::printf("resident memory: %ld KiB after 200 tests, %ld KiB at the end (+%ld KiB)\n", rss_warm,
              rss_end, rss_end - rss_warm);
  std::printf("serial log lines held: %zu\n", main->serial_log().lines().size());
  windows.reset();
  return 0;
}
