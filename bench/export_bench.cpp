// The spreadsheet export of a long production run: 100 000 records (a few days of one station)
// written as a workbook. Besides the time it reports the export's peak resident memory (the peak
// is reset just before the export, so the records themselves count only as far as they are
// resident) and the size of the file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/record_file.h"
#include "core/test_file.h"
#include "core/test_result.h"
#include "export/record_export.h"

namespace kq {
namespace {

namespace fs = std::filesystem;

constexpr size_t kRecords = 100000;

TestResult Result(size_t n) {
  TestResult r;
  r.ResultSize = kTestResultTag;
  r.HasResult = 1;
  r.Passed = n % 17 == 0 ? 0 : 1;
  r.File = DefaultTestFile();
  SetText(r.File.Name, "USB-L 1m");
  for (SideResult* s : {&r.DSide, &r.USide}) {
    s->Present = 1;
    s->Orientation = 1 + n % 2;
    s->OpenVoltage = static_cast<int16_t>(5000 + n % 40);
    s->LowLoadVoltage = static_cast<int16_t>(4950 - n % 30);
    s->LowLoadResistance = 0.12f;
    s->HighLoadVoltage = static_cast<int16_t>(4800 - n % 50);
    s->HighLoadResistance = 0.2f;
    s->DpConnection = 10;
    s->DpResistance = 123;
    s->DpSecondResistance = 52;
    s->DpSecondResistanceKind = 2;
    s->DmConnection = 8;
    s->DmVoltage = 2400;
    s->HostShield = 3;
    s->ClientShield = 10;
    s->ChipIdReply = kChipIdReplyOk;
    s->ChipInfoReply = kChipInfoReplyOk;
    s->MsnReply = kMsnReplyOk;
    SetText(s->MsnText, "C4H" + std::to_string(1000000 + n));
    s->AsnReply = kAsnReplyOk;
    SetText(s->AsnText, "F0T" + std::to_string(2000000 + n));
    s->IDResistance = 510;
    s->QuiescentCurrent = 12;
  }
  if (r.Passed == 0) r.USide.OpenVoltageStatus = kStatusOutOfLimits;
  return r;
}

// Resident memory from /proc/self/status ("VmRSS" now, "VmHWM" at the peak), in MiB.
double StatusMiB(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(line.find(':') + 1)) / 1024;
  }
  return 0;
}

void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_Export100kRecords(benchmark::State& state) {
  RecordStore store;
  for (size_t n = 0; n < kRecords; ++n) store.Add(Result(n), 45000 + n / 2000.0, false);
  const fs::path dir =
      fs::temp_directory_path() / ("kq742-export-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const fs::path path = dir / "records.xlsx";

  const double rss_before = StatusMiB("VmRSS");
  ResetPeakRss();
  for (auto _ : state) {
    const std::string error = ExportRecordsXlsx(store, path, nullptr, &RecordTimeText);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.counters["records"] = static_cast<double>(kRecords);
  state.counters["rss_before_MiB"] = rss_before;
  state.counters["peak_rss_MiB"] = StatusMiB("VmHWM");
  std::error_code ec;
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(path, ec)) / (1 << 20);
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_Export100kRecords)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace kq

BENCHMARK_MAIN();
