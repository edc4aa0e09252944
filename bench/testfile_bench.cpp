// Importing a batch test file at the largest size the editor accepts, through the editor's own
// "批量导入" handler. Two shapes of file: the 30 test files behind a header and a sea of blank
// lines, and a file full of sections and keys (the 30 test files followed by thousands of sections
// the import never reads). The counter peak_heap_MB is the most heap the import held at once beyond
// what was in use before it (everything allocated through operator new: the file's bytes and its
// index).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "core/profile.h"
#include "core/test_file_format.h"
#include "ui/dialogs.h"
#include "ui/tfm_settings.h"

namespace {

std::atomic<size_t> g_heap_in_use{0};
std::atomic<size_t> g_heap_peak{0};

void* Allocate(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const size_t now = g_heap_in_use += malloc_usable_size(p);
  size_t peak = g_heap_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  g_heap_in_use -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace kq {
namespace {

enum FileShape { kBlankLines = 0, kManySections = 1 };

// A batch file of exactly ProfileFile::kMaxFileSize bytes, written to `path`.
void WriteLargeBatchFile(const std::string& path, FileShape shape) {
  ProfileFile batch;
  WriteBatchTestFileHeader(batch);
  std::string header = batch.Serialize();
  ProfileFile sections;
  for (int n = 0; n < int(kTestFileCount); ++n) {
    TestFile record = DefaultTestFile();
    SetText(record.Name, "File " + std::to_string(n + 1));
    WriteTestFile(sections, BatchSectionName(n), record);
  }
  const std::string body = sections.Serialize();
  const size_t size = ProfileFile::kMaxFileSize;
  std::ofstream out(path, std::ios::binary);
  if (shape == kBlankLines) {
    out << header;
    size_t left = size - header.size() - body.size();
    const std::string blank_lines(64 * 1024, '\n');
    while (left > 0) {
      const size_t n = std::min(left, blank_lines.size());
      out.write(blank_lines.data(), std::streamsize(n));
      left -= n;
    }
    out << body;
  } else {
    out << header << body;
    size_t written = header.size() + body.size();
    TestFile record = DefaultTestFile();
    for (int n = int(kTestFileCount); written < size; ++n) {
      ProfileFile extra;
      WriteTestFile(extra, BatchSectionName(n), record);
      std::string text = extra.Serialize();
      text.resize(std::min(text.size(), size - written), '\n');
      out << text;
      written += text.size();
    }
  }
}

void BM_BatchImport16MiB(benchmark::State& state) {
  const auto shape = FileShape(state.range(0));
  QTemporaryDir dir;
  const QString path = dir.path() + "/large.BTF742";
  WriteLargeBatchFile(path.toStdString(), shape);
  auto dialogs = std::make_unique<RecordingDialogs>();
  RecordingDialogs* recording = dialogs.get();
  Dialogs::Set(std::move(dialogs));
  TfmSettings editor;
  editor.ShowTestFileList();

  double peak_mb = 0;
  for (auto _ : state) {
    recording->open_file_names << path;
    const size_t before = g_heap_in_use.load();
    g_heap_peak = before;
    editor.btnImportClick();
    peak_mb = std::max(peak_mb, double(g_heap_peak.load() - before) / (1 << 20));
    if (!recording->messages.isEmpty() || GetText(editor.Block.TestFiles[29].Name) != "File 30") {
      state.SkipWithError("the file was not imported");
      break;
    }
  }
  state.counters["file_MB"] = double(ProfileFile::kMaxFileSize) / (1 << 20);
  state.counters["peak_heap_MB"] = peak_mb;
  state.SetLabel(shape == kBlankLines ? "blank lines" : "many sections");
}
BENCHMARK(BM_BatchImport16MiB)->Arg(kBlankLines)->Arg(kManySections)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kq
