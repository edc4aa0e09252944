// Host-side cost of the instrument link.
//
// ReportPipeline: reports go device → reader thread → ring → notice → FeedReport → frame handler,
// with the handling side on the benchmark's thread (standing in for the user-interface thread).
// The instrument's full-speed link carries at most 1000 reports/s.
//
// SettingsExchange: a 9484-byte settings block read from the simulated instrument, and the time
// from the reader taking the reply's last report to WaitReply returning.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/bytes.h"
#include "link/instrument_link.h"
#include "link/tests/fake_hid.h"
#include "sim/sim_bus.h"
#include "sim/sim_instrument.h"

namespace kq {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<Report> TrafficOfTests(int tests) {
  std::vector<Report> reports;
  std::vector<uint8_t> measurement(32);
  PutU16(measurement.data(), 32);
  std::vector<uint8_t> result(2748, 0x5A);
  for (int i = 0; i < tests; ++i) {
    for (int m = 0; m < 10; ++m) {
      auto r = BuildInboundReports(rspMeasurement, measurement);
      reports.insert(reports.end(), r.begin(), r.end());
    }
    auto r = BuildInboundReports(rspTestResult, result);
    reports.insert(reports.end(), r.begin(), r.end());
  }
  return reports;
}

void BM_ReportPipeline(benchmark::State& state) {
  testing::FakeController controller;
  auto* device = controller.Add(std::make_shared<testing::FakeDevice>());
  testing::NoticeQueue queue;
  InstrumentLink link(&controller, nullptr, [&](const ReportNotice& n) { queue.Post(n); });
  size_t frames = 0;
  link.SetFrameHandler([&](uint32_t, const uint8_t*, uint32_t) { ++frames; });
  link.HidCtlDeviceChange();
  const std::vector<Report> traffic = TrafficOfTests(50);  // 3300 reports

  size_t reports = 0;
  for (auto _ : state) {
    device->Push(traffic);
    if (queue.Drain(link, traffic.size()) != traffic.size()) {
      state.SkipWithError("a report did not arrive");
      return;
    }
    reports += traffic.size();
  }
  state.counters["reports/s"] =
      benchmark::Counter(static_cast<double>(reports), benchmark::Counter::kIsRate);
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["overruns"] = static_cast<double>(link.ring().overruns());
}
BENCHMARK(BM_ReportPipeline)->UseRealTime()->Unit(benchmark::kMillisecond);

// The handling side alone: notice → FeedReport → frame handler, without the reader thread.
void BM_DispatchOnly(benchmark::State& state) {
  auto assembler = std::make_unique<FrameAssembler>();
  const std::vector<Report> traffic = TrafficOfTests(50);
  size_t frames = 0;
  for (auto _ : state) {
    for (const Report& r : traffic) {
      FeedReport(*assembler, r.data() + 1);
      if (assembler->Ready.load(std::memory_order_acquire)) {
        assembler->Ready.store(false, std::memory_order_relaxed);
        ++frames;
      }
    }
  }
  benchmark::DoNotOptimize(frames);
  state.counters["reports/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * traffic.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DispatchOnly);

// Time from the reply's last report leaving the device to the exchange returning.
void BM_ReplyHandOver(benchmark::State& state) {
  testing::FakeController controller;
  auto* device = controller.Add(std::make_shared<testing::FakeDevice>());
  InstrumentLink link(&controller, nullptr, [](const ReportNotice&) {});
  link.HidCtlDeviceChange();
  const auto reply = BuildInboundReports(rspSettingsBlock, std::vector<uint8_t>(9484, 7));
  device->on_write_ = [&](testing::FakeDevice& d, const Report&) { d.PushLocked(reply); };
  std::vector<uint8_t> block(9484);
  const uint8_t request[] = {0x20};
  double total_us = 0;
  for (auto _ : state) {
    if (!link.Exchange(cmdReadSettings, request, rspSettingsBlock, block).ok) {
      state.SkipWithError("exchange failed");
      return;
    }
    const auto returned = Clock::now();
    total_us +=
        std::chrono::duration<double, std::micro>(returned - device->last_read_time()).count();
  }
  state.counters["handover_us"] = total_us / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReplyHandOver)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The whole settings exchange with the simulated instrument.
void BM_SettingsExchangeWithSimulator(benchmark::State& state) {
  SimUsbBus bus;
  auto instrument = std::make_shared<SimInstrument>();
  bus.Plug(instrument);
  InstrumentLink link(&bus, nullptr, [](const ReportNotice&) {});
  link.HidCtlDeviceChange();
  std::vector<uint8_t> block(9484);
  const uint8_t request[] = {0x20};
  for (auto _ : state) {
    if (!link.Exchange(cmdReadSettings, request, rspSettingsBlock, block).ok) {
      state.SkipWithError("exchange failed");
      return;
    }
  }
  link.Teardown();
}
BENCHMARK(BM_SettingsExchangeWithSimulator)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kq

BENCHMARK_MAIN();
