// Every file the operator opens, at the largest size the program reads, filled with the worst
// content known for its reader: the time of one load, through the code the window uses.
//
// Profile files (single and batch test files, label templates, the options file): 16 MiB, the
// reader's limit, as blank lines, lone CRs, NULs (one line), one value of the whole size, the most
// sections, the most keys of the section read, one key repeated, one section repeated, and "["
// without its "]". Record files: 2 GiB, the record window's limit, as records, zeros (empty
// chunks), bytes that look like a chunk header at every offset, and records hidden in a run of
// chunks taken on trust (the scan goes back for each of them).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/tests/worst_files.h"

namespace kq::worst {
namespace {

// The reader of each kind as its window calls it, after the file's bytes are in memory.
void ReadAs(Kind kind, const ProfileFile& file) {
  switch (kind) {
    case kTestFile: {
      TestFile record = DefaultTestFile();
      benchmark::DoNotOptimize(CheckTestFileHeader(file, kSingleTestFileType));
      ReadTestFile(file, kSingleTestFileSection, record);
      benchmark::DoNotOptimize(record);
      break;
    }
    case kBatch: {
      benchmark::DoNotOptimize(CheckTestFileHeader(file, kBatchTestFileType));
      TestFile record = DefaultTestFile();
      for (int n = 0; n < BatchTestFileCount(file); ++n) {
        ReadTestFile(file, BatchSectionName(n), record);
      }
      benchmark::DoNotOptimize(record);
      break;
    }
    case kTemplate:
      benchmark::DoNotOptimize(ReadPrintSettings(file));
      break;
    case kOptions:
      benchmark::DoNotOptimize(ReadOptions(file));
      benchmark::DoNotOptimize(ReadPrintSettings(file));
      break;
  }
}

void BM_ProfileAtTheLimit(benchmark::State& state) {
  const auto kind = Kind(state.range(0));
  const auto shape = Shape(state.range(1));
  const std::string bytes = WorstProfile(kind, shape, ProfileFile::kMaxFileSize);
  for (auto _ : state) {
    const ProfileFile file = ProfileFile::Parse(bytes);
    ReadAs(kind, file);
  }
  state.SetLabel(std::string(kKindNames[kind]) + ", " + kShapeNames[shape]);
  state.counters["MiB"] = double(bytes.size()) / (1 << 20);
}
void ProfileCases(benchmark::internal::Benchmark* b) {
  for (int kind = kTestFile; kind <= kOptions; ++kind) {
    for (int shape = 0; shape < kShapes; ++shape) b->Args({kind, shape});
  }
}
BENCHMARK(BM_ProfileAtTheLimit)->Apply(ProfileCases)->Unit(benchmark::kMillisecond);

// ---- Record files -------------------------------------------------------------------------------

// One load of the largest file the record window opens. The image is made once; each load takes
// a copy of it (as the window hands the file's bytes over), which is part of the time.
void BM_RecordFileAtTheLimit(benchmark::State& state) {
  const auto shape = RecordShape(state.range(0));
  const size_t size = size_t(state.range(1));
  const std::vector<uint8_t> image = WorstRecordFile(shape, size);
  size_t records = 0, damaged = 0;
  for (auto _ : state) {
    RecordStore store;
    const RecordStore::LoadResult result = store.Load(image);
    records = store.count();
    damaged = result.damaged_bytes;
  }
  state.SetLabel(kRecordShapeNames[shape]);
  state.counters["MiB"] = double(size) / (1 << 20);
  state.counters["records"] = double(records);
  state.counters["damaged_MiB"] = double(damaged) / (1 << 20);
}
void RecordCases(benchmark::internal::Benchmark* b) {
  for (int shape = 0; shape < kRecordShapes; ++shape) {
    b->Args({shape, int64_t(kRecordFileLimit)});
  }
}
BENCHMARK(BM_RecordFileAtTheLimit)
    ->Apply(RecordCases)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
}  // namespace kq::worst

BENCHMARK_MAIN();
