// Every file the operator opens, at the program's size limit with the worst content known for its
// reader, gives what it holds; one byte more is refused with the limit's message. The time of
// each is in bench/limits_bench.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/tests/test_support.h"
#include "core/tests/worst_files.h"

namespace kq::worst {
namespace {

namespace fs = std::filesystem;

struct Case {
  Kind kind;
  Shape shape;
};

// Every shape for the batch file, whose reader reads the most (30 sections); for the others the
// shapes that touch what their reader takes: the value read huge, the key read repeated, and a
// sea of lines after it.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (int shape = 0; shape < kShapes; ++shape) cases.push_back({kBatch, Shape(shape)});
  for (Kind kind : {kTestFile, kTemplate, kOptions}) {
    for (Shape shape : {kOneValue, kRepeatedKey, kCarriageReturns}) cases.push_back({kind, shape});
  }
  return cases;
}

TEST(FilesAtTheLimit, ProfileFilesReadWhatTheyHold) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(std::string(kKindNames[c.kind]) + ", " + kShapeNames[c.shape]);
    const std::string bytes = WorstProfile(c.kind, c.shape, ProfileFile::kMaxFileSize);
    ASSERT_EQ(bytes.size(), ProfileFile::kMaxFileSize);
    const ProfileFile file = ProfileFile::Parse(bytes);
    // The value of the huge line: all of it where the reader keeps texts whole.
    const size_t huge = bytes.size() - bytes.rfind('=') - 1;
    switch (c.kind) {
      case kTestFile:
      case kBatch: {
        const bool single = c.kind == kTestFile;
        EXPECT_EQ(
            CheckTestFileHeader(file, single ? kSingleTestFileType : kBatchTestFileType).status,
            HeaderStatus::kOk);
        const int count = single ? 1 : BatchTestFileCount(file);
        ASSERT_EQ(count, single ? 1 : int(kTestFileCount));
        for (int n = 0; n < count; ++n) {
          TestFile record;
          ReadTestFile(file, single ? kSingleTestFileSection : BatchSectionName(n), record);
          TestFile expected = DefaultTestFile();
          if (!single) SetText(expected.Name, "File " + std::to_string(n + 1));
          // A remark is cut at 100 bytes, whatever the file holds.
          if (c.shape == kOneValue && n == count - 1) SetText(expected.Memo, std::string(100, 'x'));
          EXPECT_EQ(record, expected) << "test file " << n;
        }
        break;
      }
      case kTemplate: {
        PrintSettings expected;
        if (c.shape == kOneValue) expected.edFixText = std::string(huge, 'x');
        EXPECT_TRUE(ReadPrintSettings(file) == expected);
        break;
      }
      case kOptions: {
        TSystemSettings expected;
        if (c.shape == kOneValue) expected.Tail = std::string(huge, 'x');
        EXPECT_TRUE(ReadOptions(file) == expected);
        EXPECT_TRUE(ReadPrintSettings(file) == PrintSettings{});
        break;
      }
    }
  }
}

// Through the loader every window calls: the limit itself is read, one byte more is refused with
// the message that names the file and says why, and the object holds nothing of it.
TEST(FilesAtTheLimit, OneByteOverTheProfileLimitIsRefused) {
  const fs::path dir =
      fs::temp_directory_path() / ("kq742-limits-" + std::to_string(testing::ProcessId()));
  fs::create_directories(dir);
  const fs::path path = dir / "large.BTF742";
  const std::string bytes = WorstProfile(kBatch, kBlankLines, ProfileFile::kMaxFileSize);
  { std::ofstream(path, std::ios::binary) << bytes; }
  ProfileFile file;
  ASSERT_TRUE(file.Load(path).ok);
  EXPECT_EQ(BatchTestFileCount(file), int(kTestFileCount));
  { std::ofstream(path, std::ios::binary | std::ios::app) << '\n'; }
  const ProfileFile::LoadResult over = file.Load(path);
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.error, "无法读取文件 " + path.string() + "（文件过大）");
  EXPECT_EQ(BatchTestFileCount(file), 0);
  testing::RemoveScratchFolder(dir);
}

// The record scan's worst shapes, smaller than the limit (the load of 2 GiB is timed by the
// benchmark): what each gives back.
TEST(FilesAtTheLimit, RecordFilesOfTheWorstShapes) {
  constexpr size_t kSize = 8u << 20;
  const size_t record = kChunkHeaderSize + kTestRecordSize;
  const size_t first = kRecordHeaderSize + kChunkHeaderSize + kTestFileSize;  // after the test file
  struct Expected {
    RecordShape shape;
    size_t records;
    size_t damaged;
  };
  const size_t units = (kSize - first) / (2 * record);
  const Expected cases[] = {
      {kRecords, (kSize - first) / record, 0},
      // Empty chunks: thousands in a row are no file's own, so all of them are damage.
      {kZeros, 0, kSize - first},
      // No chunk header can be read: all of it is damage.
      {kHeaderLike, 0, kSize - first},
      // Every hidden record comes back; the trusted records around them are damage.
      {kHiddenInTrustedRun, units, record * units - 462},
      // The first header follows the test file in step and is taken as one; no other is, and
      // the rest is damage (read in a few milliseconds: each header used to walk the whole run).
      {kTestFilesIntoEmptyRun, 0, kSize - first - (kChunkHeaderSize + kTestFileSize)},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(kRecordShapeNames[c.shape]);
    RecordStore store;
    const RecordStore::LoadResult result = store.Load(WorstRecordFile(c.shape, kSize));
    EXPECT_EQ(result.status, RecordStore::LoadStatus::kLoaded);
    EXPECT_EQ(store.count(), c.records);
    EXPECT_EQ(result.damaged_bytes, c.damaged);
  }
}

}  // namespace
}  // namespace kq::worst
