// The report road as the program runs it: reader thread → ring → posted Qt event → the
// receiver's event handler → FeedReport → frame handler, all handling on the Qt thread.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include "core/bytes.h"
#include "link/instrument_link.h"
#include "link/tests/fake_hid.h"
#include "ui/tfm_main.h"

namespace kq {
namespace {

// Runs on the Qt thread: each posted CommNotifyEvent is passed to the link's WMCommNotify and
// counted in handled, which the benchmark loop waits on.
class Receiver : public QObject {
 public:
  explicit Receiver(InstrumentLink* link) : link_(link) {}
  bool event(QEvent* e) override {
    if (e->type() == CommNotifyEvent::kType) {
      link_->WMCommNotify(static_cast<CommNotifyEvent*>(e)->notice());
      ++handled;
      return true;
    }
    // Any other event type gets QObject's default handling.
    return QObject::event(e);
  }
  size_t handled = 0;

 private:
  InstrumentLink* link_;
};

void BM_PostedEventPipeline(benchmark::State& state) {
  testing::FakeController controller;
  auto* device = controller.Add(std::make_shared<testing::FakeDevice>());
  // The posting lambda reads receiver by reference, so it only has to be set before
  // HidCtlDeviceChange and the first Push.
  Receiver* receiver = nullptr;
  InstrumentLink link(&controller, nullptr, [&](const ReportNotice& n) {
    QCoreApplication::postEvent(receiver, new CommNotifyEvent(n));
  });
  Receiver r(&link);
  receiver = &r;
  size_t frames = 0;
  link.SetFrameHandler([&](uint32_t, const uint8_t*, uint32_t) { ++frames; });
  link.HidCtlDeviceChange();

  std::vector<Report> traffic;
  std::vector<uint8_t> measurement(32);
  PutU16(measurement.data(), 32);
  // 50 tests, each ten 32-byte measurement frames followed by one 2748-byte test result frame.
  for (int i = 0; i < 50; ++i) {
    for (int m = 0; m < 10; ++m) {
      auto f = BuildInboundReports(rspMeasurement, measurement);
      traffic.insert(traffic.end(), f.begin(), f.end());
    }
    auto f = BuildInboundReports(rspTestResult, std::vector<uint8_t>(2748, 1));
    traffic.insert(traffic.end(), f.begin(), f.end());
  }

  size_t reports = 0;
  for (auto _ : state) {
    // Waits for one handled notice per pushed report, counted from where the previous iteration
    // left off.
    const size_t target = r.handled + traffic.size();
    device->Push(traffic);
    while (r.handled < target) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    reports += traffic.size();
  }
  link.Teardown();
  // Delivers any events still posted to r after Teardown, while r is still alive.
  QCoreApplication::processEvents();
  state.counters["reports/s"] =
      benchmark::Counter(static_cast<double>(reports), benchmark::Counter::kIsRate);
  state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_PostedEventPipeline)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kq

int main(int argc, char** argv) {
  // The application object gives postEvent a receiver thread and processEvents an event loop.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
