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

#include "core/bytes.h"
#include "core/options.h"
#include "core/print_settings.h"
#include "core/profile.h"
#include "core/record_file.h"
#include "core/test_file_format.h"

namespace kq {
namespace {

enum Kind { kTestFile, kBatch, kTemplate, kOptions };
enum Shape {
  kBlankLines,
  kCarriageReturns,
  kNuls,
  kOneValue,
  kSections,
  kKeys,
  kRepeatedKey,
  kRepeatedSection,
  kOpenBrackets,
  kShapes
};
const char* const kKindNames[] = {"test file", "batch", "template", "options"};
const char* const kShapeNames[] = {"blank lines",  "CRs",          "NULs",
                                   "one value",    "sections",     "keys",
                                   "repeated key", "repeated section", "["};

// The file as the program writes it, with the section the worst lines go into last.
std::string Body(Kind kind, std::string* section) {
  ProfileFile file;
  switch (kind) {
    case kTestFile:
      WriteSingleTestFileHeader(file);
      WriteTestFile(file, kSingleTestFileSection, DefaultTestFile());
      *section = kSingleTestFileSection;
      break;
    case kBatch:
      WriteBatchTestFileHeader(file);
      for (int n = 0; n < int(kTestFileCount); ++n) {
        TestFile record = DefaultTestFile();
        SetText(record.Name, "File " + std::to_string(n + 1));
        WriteTestFile(file, BatchSectionName(n), record);
      }
      *section = BatchSectionName(int(kTestFileCount) - 1);
      break;
    case kTemplate:
      WritePrintSettings(PrintSettings{}, file);
      *section = kPrintSection;
      break;
    case kOptions:
      WritePrintSettings(PrintSettings{}, file);
      WriteOptions(TSystemSettings{}, file);
      *section = kOptionsSection;
      break;
  }
  return file.Serialize();
}

// The key of the section read whose value a reader takes whole.
const char* TextKey(Kind kind) {
  switch (kind) {
    case kTestFile:
    case kBatch:
      return "Memo";
    case kTemplate:
      return "edFixText";
    case kOptions:
      return "Tail";
  }
  return "";
}

std::string WorstProfile(Kind kind, Shape shape, size_t size) {
  std::string section;
  std::string text = Body(kind, &section);
  auto fill = [&](const std::string& line) {
    while (text.size() + line.size() <= size) text += line;
  };
  int n = 0;
  switch (shape) {
    case kBlankLines:
      text.resize(size, '\n');
      break;
    case kCarriageReturns:
      text.resize(size, '\r');
      break;
    case kNuls:
      text.resize(size, '\0');
      break;
    case kOneValue:
      text += std::string(TextKey(kind)) + "=";
      text.resize(size, 'x');
      break;
    case kSections:
      while (text.size() + 16 <= size) text += "[s" + std::to_string(n++) + "]\r\n";
      break;
    case kKeys:
      while (text.size() + 16 <= size) text += "k" + std::to_string(n++) + "=1\r\n";
      break;
    case kRepeatedKey:
      fill(std::string(TextKey(kind)) + "=y\r\n");
      break;
    case kRepeatedSection:
      fill("[" + section + "]\r\n");
      break;
    case kOpenBrackets:
      text.resize(size, '[');
      break;
    case kShapes:
      break;
  }
  text.resize(size, '\n');
  return text;
}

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

enum RecordShape { kRecords, kZeros, kHeaderLike, kHiddenInTrustedRun, kRecordShapes };
const char* const kRecordShapeNames[] = {"records", "zeros", "header-like bytes",
                                         "records hidden in a trusted run"};
constexpr size_t kRecordFileLimit = size_t{1} << 31;  // what the record window reads

std::vector<uint8_t> WorstRecordFile(RecordShape shape, size_t size) {
  RecordStore store;
  std::vector<uint8_t> b = store.image();
  b.reserve(size);
  const size_t file = b.size() + kChunkHeaderSize;
  b.resize(file + kTestFileSize);
  PutI32(&b[file - kChunkHeaderSize], kTestFileSize);
  b[file - 1] = kTestFileChunkTag;
  const size_t record = kChunkHeaderSize + kTestRecordSize;
  switch (shape) {
    case kRecords:
      while (b.size() + record <= size) {
        const size_t at = b.size();
        b.resize(at + record);
        PutI32(&b[at], kTestRecordSize);
        b[at + 4] = kRecordChunkTag;
        PutI32(&b[at + kChunkHeaderSize], static_cast<int32_t>(file));
        b[at + kChunkHeaderSize + 16] = 1;
      }
      break;
    case kZeros:
      break;
    case kHeaderLike:
      b.resize(size, 0x01);
      break;
    case kHiddenInTrustedRun:
      // Two trusted records (of no test file) a unit: the first hides a record of the test file
      // reaching into the second, and an unknown chunk leads from its end back in step.
      while (b.size() + 2 * record <= size) {
        const size_t first = b.size();
        b.resize(first + 2 * record);
        for (size_t r : {first, first + record}) {
          PutI32(&b[r], kTestRecordSize);
          b[r + 4] = kRecordChunkTag;
        }
        const size_t hidden = first + kChunkHeaderSize + 10;
        PutI32(&b[hidden], kTestRecordSize);
        b[hidden + 4] = kRecordChunkTag;
        PutI32(&b[hidden + kChunkHeaderSize], static_cast<int32_t>(file));
        const size_t filler = hidden + record;
        PutI32(&b[filler], static_cast<int32_t>(b.size() - filler - kChunkHeaderSize));
        b[filler + 4] = 7;
      }
      break;
    case kRecordShapes:
      break;
  }
  b.resize(size, 0);
  return b;
}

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
}  // namespace kq

BENCHMARK_MAIN();
