// Files at the program's size limits with the worst content known for their readers, made in
// memory: shared by the tests that check what a load of them gives and the benchmark that times
// it (bench/limits_bench.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/options.h"
#include "core/print_settings.h"
#include "core/profile.h"
#include "core/record_file.h"
#include "core/test_file_format.h"

namespace kq::worst {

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
inline const char* const kKindNames[] = {"test file", "batch", "template", "options"};
inline const char* const kShapeNames[] = {
    "blank lines",      "CRs", "NULs", "one value", "sections", "keys", "repeated key",
    "repeated section", "["};

// The file as the program writes it, with the section the worst lines go into last.
inline std::string Body(Kind kind, std::string* section) {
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
inline const char* TextKey(Kind kind) {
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

inline std::string WorstProfile(Kind kind, Shape shape, size_t size) {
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
    case kOneValue: {
      // The key read is the huge one: the first of its name in the section.
      ProfileFile file = ProfileFile::Parse(text);
      file.DeleteKey(section, TextKey(kind));
      text = file.Serialize() + TextKey(kind) + "=";
      text.resize(size, 'x');
      break;
    }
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

enum RecordShape {
  kRecords,
  kZeros,
  kHeaderLike,
  kHiddenInTrustedRun,
  kTestFilesIntoEmptyRun,
  kRecordShapes
};
inline const char* const kRecordShapeNames[] = {
    "records", "zeros", "header-like bytes", "records hidden in a trusted run",
    "test-file headers leading into one run of empty chunks"};
inline constexpr size_t kRecordFileLimit = size_t{1} << 31;  // what the record window reads

inline std::vector<uint8_t> WorstRecordFile(RecordShape shape, size_t size) {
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
    case kTestFilesIntoEmptyRun: {
      // A test-file header every 79 bytes (a quarter of a test file), each followed by an
      // unknown chunk that jumps into one run of more empty chunks than a file of ours holds:
      // the chunk behind every header is the jump of the fourth header after it, so each header
      // sends a walk through the whole run before it is refused.
      constexpr size_t kUnit = kTestFileSize / 4;
      constexpr size_t kRun = kChunkHeaderSize * 4200;
      const size_t start = b.size();
      if (size < start + kRun + 16 * kUnit) break;
      const size_t units = (size - start - kRun - kChunkHeaderSize) / kUnit - 8;
      // The run and its end at the end of the file: zeros before them join the run.
      const size_t run = size - kRun - kChunkHeaderSize;
      b.resize(size, 0);
      for (size_t k = 0; k < units + 4; ++k) {
        const size_t header = start + kUnit * k;
        PutI32(&b[header], kTestFileSize);
        b[header + 4] = kTestFileChunkTag;
        const size_t jump = header + kChunkHeaderSize;
        PutI32(&b[jump], static_cast<int32_t>(run - (jump + kChunkHeaderSize)));
        b[jump + 4] = 7;
      }
      PutI32(&b[run + kRun], INT32_MAX);  // a damaged header ends the run
      b[run + kRun + 4] = 9;
      break;
    }
    case kRecordShapes:
      break;
  }
  b.resize(size, 0);
  return b;
}

}  // namespace kq::worst
