// The record file with a long shift of records: loading 100 000 records (whole and damaged),
// adding one, and the record window painting its visible rows with 100 000 records behind them,
// also with all of them selected.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTableView>
#include <QTemporaryDir>

#include "core/bytes.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "ui/app_windows.h"
#include "ui/dialogs.h"
#include "ui/tfm_record.h"

namespace kq {
namespace {

TestResult SampleResult(int n) {
  TestResult r;
  r.ResultSize = kTestResultTag;
  r.HasResult = 1;
  r.Passed = n % 7 != 0;
  r.File = DefaultTestFile();
  r.File.OutputVoltage = int16_t(5000 + (n / 1000) % 3);  // a new test file now and then
  for (SideResult* s : {&r.DSide, &r.USide}) {
    s->Present = 1;
    s->AsnReply = kAsnReplyOk;
    SetText(s->AsnText, "C4H73920A" + std::to_string(10000000 + n));
  }
  return r;
}

const RecordStore& Store100k() {
  static const RecordStore store = [] {
    RecordStore s;
    for (int n = 0; n < 100000; ++n) s.Add(SampleResult(n), 45000.5 + n / 86400.0, false);
    return s;
  }();
  return store;
}

// Loads `image` once per iteration; `check` says what is wrong with a load, or nothing.
template <typename Check>
void LoadLoop(benchmark::State& state, const std::vector<uint8_t>& image, Check check) {
  for (auto _ : state) {
    RecordStore store;
    const auto result = store.Load(image);
    benchmark::DoNotOptimize(result);
    if (const char* wrong = check(store, result)) state.SkipWithError(wrong);
  }
  state.counters["MB"] = double(image.size()) / 1e6;
}
const auto kAnyLoad = [](const RecordStore&, const RecordStore::LoadResult&) -> const char* {
  return nullptr;
};

void BM_Load100kRecords(benchmark::State& state) {
  const std::vector<uint8_t> image = Store100k().image();
  LoadLoop(state, image,
           [&](const RecordStore& store, const RecordStore::LoadResult&) -> const char* {
             return store.count() != 100000 ? "records lost" : nullptr;
           });
}
BENCHMARK(BM_Load100kRecords)->Unit(benchmark::kMillisecond);

// A damaged chunk header costs a search for the next valid chunk. The length of the third record
// runs past the end: the search finds the fourth record at once and the rest loads as usual.
void BM_Load100kDamagedNearTheStart(benchmark::State& state) {
  std::vector<uint8_t> image = Store100k().image();
  const size_t third = Store100k().positions()[2] - kChunkHeaderSize;
  image[third + 3] = 0x40;                     // its length runs past the end
  image[third + kChunkHeaderSize + 3] = 0x40;  // and its test file is gone: it cannot come back
  LoadLoop(state, image,
           [&](const RecordStore& store, const RecordStore::LoadResult&) -> const char* {
             return store.count() != 99999 ? "records lost" : nullptr;
           });
}
BENCHMARK(BM_Load100kDamagedNearTheStart)->Unit(benchmark::kMillisecond);

// The longest search: the only test-file chunk of a 100 000-record file is damaged and no record
// names it any more, so no record behind it can be read and the whole file is searched.
void BM_Load100kNothingValidBehindTheDamage(benchmark::State& state) {
  static const std::vector<uint8_t> image = [] {
    RecordStore s;
    for (int n = 0; n < 100000; ++n) s.Add(SampleResult(500), 45000.5, false);
    std::vector<uint8_t> bytes = s.image();
    bytes[kRecordHeaderSize + 3] = 0x80;              // negative length
    for (size_t pos : s.positions()) bytes[pos] = 0;  // test file offsets 53 → 0
    return bytes;
  }();
  LoadLoop(state, image,
           [&](const RecordStore&, const RecordStore::LoadResult& result) -> const char* {
             return result.damaged_bytes != image.size() - kRecordHeaderSize ? "scan" : nullptr;
           });
}
BENCHMARK(BM_Load100kNothingValidBehindTheDamage)->Unit(benchmark::kMillisecond);

// The same search over bytes that look like the start of a header at every offset.
void BM_LoadDamagedHeaderLikeBytes(benchmark::State& state) {
  std::vector<uint8_t> image(RecordStore().image());
  image.resize(47'000'000, 0x01);
  LoadLoop(state, image, kAnyLoad);
}
BENCHMARK(BM_LoadDamagedHeaderLikeBytes)->Unit(benchmark::kMillisecond);

// Zeros read as empty chunks, five bytes each, all taken on trust and then searched for hidden
// chunks: a file whose records were all wiped.
void BM_LoadZeros(benchmark::State& state) {
  std::vector<uint8_t> image(RecordStore().image());
  image.resize(47'000'000, 0);
  LoadLoop(state, image, kAnyLoad);
}
BENCHMARK(BM_LoadZeros)->Unit(benchmark::kMillisecond);

// A thousand unknown chunks that each hide a record at their end, then zeros to 47 MB and a
// record: every hidden record found must not send the scan over the zeros again.
void BM_LoadHiddenRecordsBeforeZeros(benchmark::State& state) {
  static const std::vector<uint8_t> image = [] {
    RecordStore s;
    s.Add(SampleResult(1), 45000.5, false);
    std::vector<uint8_t> bytes = s.image();
    const size_t record = s.positions()[0] - kChunkHeaderSize;
    const std::vector<uint8_t> chunk(bytes.begin() + static_cast<std::ptrdiff_t>(record),
                                     bytes.end());
    for (int i = 0; i < 1000; ++i) {
      const size_t at = bytes.size();
      bytes.resize(at + kChunkHeaderSize + 100);
      bytes.insert(bytes.end(), chunk.begin(), chunk.end());
      PutI32(&bytes[at], static_cast<int32_t>(100 + chunk.size()));
      bytes[at + 4] = 7;
    }
    bytes.resize(47'000'000, 0);
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    return bytes;
  }();
  LoadLoop(state, image,
           [&](const RecordStore& store, const RecordStore::LoadResult&) -> const char* {
             return store.count() != 1002 ? "records lost" : nullptr;
           });
}
BENCHMARK(BM_LoadHiddenRecordsBeforeZeros)->Unit(benchmark::kMillisecond);

void BM_AddRecordTo100k(benchmark::State& state) {
  RecordStore store;
  store.Load(Store100k().image());
  int n = 0;
  for (auto _ : state) store.Add(SampleResult(n++), 46000.0, false);
}
BENCHMARK(BM_AddRecordTo100k);

// The record window with the 100 000 records loaded, shown and scrolled to the end.
class RecordWindow100k {
 public:
  RecordWindow100k() {
    Dialogs::Set(std::make_unique<RecordingDialogs>());
    StartOptions options;
    options.station_folder = dir_.path();
    windows_ = CreateWindows(options, MakeHidEnvironment(false, dir_.path()));
    const QString path = dir_.path() + "/big.TRF732";
    WriteFileReplacing(path.toStdString(), Store100k().image());
    record().LoadRecordFile(path);
    record().show();
    record().dgRecord->scrollToBottom();
    QCoreApplication::processEvents();
  }
  TfmRecord& record() { return *windows_->record; }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<AppWindows> windows_;
};

void BM_RecordWindowPaint100k(benchmark::State& state) {
  RecordWindow100k window;
  for (auto _ : state) window.record().dgRecord->viewport()->repaint();
  state.counters["records"] = double(window.record().store().count());
}
BENCHMARK(BM_RecordWindowPaint100k)->Unit(benchmark::kMillisecond);

// Ctrl+A over 100 000 records: every visible cell asks whether its row is the top selected one.
// Goal: under 16 ms, one frame.
void BM_RecordWindowPaint100kAllSelected(benchmark::State& state) {
  RecordWindow100k window;
  window.record().dgRecord->selectAll();
  QCoreApplication::processEvents();
  if (window.record().dgRecord->selectionModel()->selection().isEmpty()) {
    state.SkipWithError("nothing selected");
  }
  for (auto _ : state) window.record().dgRecord->viewport()->repaint();
  state.counters["records"] = double(window.record().store().count());
}
BENCHMARK(BM_RecordWindowPaint100kAllSelected)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kq
