// Test record files (.TRF732): a 48-byte header and tagged chunks holding test files (tag 2) and
// test records (tag 1). The record window keeps its records in memory as exactly this image, so a
// save writes the image unchanged and a load takes a file whole and indexes its chunks.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/test_file.h"
#include "core/test_result.h"

namespace kq {

inline constexpr char kRecordFileMagic[] = "KQ-732 Test Record File";  // 23 chars + NUL = 24
inline constexpr size_t kRecordHeaderSize = 48;
inline constexpr int32_t kRecordFileVersion = 200;
inline constexpr size_t kTestRecordSize = 472;
inline constexpr size_t kChunkHeaderSize = 5;  // int32 length, uint8 tag
inline constexpr uint8_t kRecordChunkTag = 1;
inline constexpr uint8_t kTestFileChunkTag = 2;
// The tag a damaged chunk header is rewritten with before records are appended behind it: a tag
// that is neither a record nor a test file, so every reader of the format skips the chunk.
inline constexpr uint8_t kUnreadableChunkTag = 0xFE;

// A 472-byte test record.
struct TestRecord {
  int32_t TestFileOffset = 0;  // offset of the data of its test-file chunk in the file
  double Time = 0;             // OLE date: days since 1899-12-30 00:00, local time
  uint8_t Passed = 0;
  int16_t Word18 = 0;  // the int16 at offset 2 of the TestResult
  SideResult DSide;
  SideResult USide;
  // Reserved bytes (4..7, 17, 436..471) as read, written back unchanged.
  std::array<uint8_t, 4> Reserved4{};
  uint8_t Reserved17 = 0;
  std::array<uint8_t, 36> Reserved436{};

  bool operator==(const TestRecord&) const = default;
};
TestRecord DecodeTestRecord(std::span<const uint8_t, kTestRecordSize> bytes);
void EncodeTestRecord(const TestRecord& record, std::span<uint8_t, kTestRecordSize> bytes);

// Local calendar time ↔ OLE date (days since 1899-12-30 with the time of day as the fraction).
struct LocalDateTime {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, millisecond = 0;
  bool operator==(const LocalDateTime&) const = default;
};
double ToOleDate(const LocalDateTime& t);
LocalDateTime FromOleDate(double ole);
// "yyyy-mm-dd hh:mm:ss" of an OLE date, the text of the time column.
std::string RecordTimeText(double ole);

// The 48-byte header: magic, version 200, the writer's build date text ("2019.01.23"), 316, 472.
std::array<uint8_t, kRecordHeaderSize> MakeRecordHeader(const std::string& build_date_text);

// The records of one record file, as its byte image plus an index of the record chunks.
class RecordStore {
 public:
  RecordStore();  // an empty store with a header written by MakeRecordHeader("")

  // An empty image with a fresh header.
  void New(const std::string& build_date_text);

  enum class LoadStatus {
    kLoaded,         // records replaced
    kNotRecordFile,  // "文件格式错误！": nothing changed
    kNewerVersion,  // "这是新版本软件生成的记录文件，请用新版本打开！": nothing changed
  };
  struct LoadResult {
    LoadStatus status = LoadStatus::kLoaded;
    // Loaded, but the test file or record size in the header is not 316/472: the writer date
    // text of the header for "这是另外一个版本(…)的软件生成的文件，用这个版本打开可能出错！".
    std::optional<std::string> other_version_date;
    // Chunks left out of the index although their length could be trusted: a record chunk whose
    // test-file offset does not point at the data of an earlier valid test-file chunk, or a
    // record or test-file chunk of the size that the header of another version declares. They
    // stay in the image.
    size_t skipped_chunks = 0;
    // Bytes passed over because chunk headers were damaged: a length that is negative or runs
    // past the end, a record or test-file chunk of a length that cannot be one, or chunks taken
    // on trust (unknown tags, empty chunks) that hide a valid chunk, as a damaged header inside a
    // record or a block of zeros reads. The scan goes on at the next valid chunk, so the records
    // there still load; a record or test file whose header alone was hit comes back whole and
    // costs nothing. DamagedBytesText(damaged_bytes) tells the operator.
    size_t damaged_bytes = 0;
  };
  // Replaces the records by those of `bytes` (a whole file) unless refused. The header is kept
  // as read and the image is `bytes` unchanged until the next Add. Chunks of length 0 and of
  // unknown tags are skipped and kept. A damaged chunk header is passed over up to the next valid
  // chunk: a record chunk of 472 bytes whose test file is an earlier valid test-file chunk, or a
  // test-file chunk of 316 bytes followed by a record or test-file chunk or by the end. A chunk
  // header cut short at the end (fewer than 5 bytes) ends the scan silently.
  LoadResult Load(std::vector<uint8_t> bytes);

  // What adding a result did to the image, so a copy of the image can follow it.
  struct AddResult {
    bool added = false;         // false when nothing changed
    bool replaced = false;      // the last record was overwritten in place
    size_t changed_offset = 0;  // first byte of the image that changed (appended or overwritten)
    bool full = false;          // refused: the image cannot grow any more (offsets are int32)
  };
  // Adds a result as a record made at `time` (OLE date). Before the image changes, the damaged
  // chunk headers found by the load are rewritten in place: a record or test file whose header
  // alone was hit gets its header back, and the rest becomes chunks of kUnreadableChunkTag that
  // reach to the next valid chunk (or the end); a cut last header is padded to an empty chunk of
  // that tag. So the appended chunks and the records behind the damage can be read by every
  // reader. No byte is inserted or removed: records find their test file by its offset.
  // With `replace_same_cable`, a result of the same cable in the same position (both orientations,
  // the D side's MSN and ASN reply bytes and texts) as the last record, tested with the same test
  // file, overwrites that record in place.
  AddResult Add(const TestResult& result, double time, bool replace_same_cable);
  // The largest image Add makes (offsets in the file are int32). Tests lower it to reach the
  // limit without gigabytes of records. Returns the limit it replaces.
  static size_t SetMaxImageSize(size_t size);

  size_t count() const { return positions_.size(); }
  size_t good() const { return count() - bad_; }
  size_t bad() const { return bad_; }
  // "0.0" picture of good × 100 ÷ max(total, 1), with "%".
  std::string YieldText() const;

  // Record i (0-based, display order) and the test file it was tested with.
  TestRecord Record(size_t i) const;
  TestFile RecordTestFile(size_t i) const;
  uint8_t RecordPassed(size_t i) const;
  // The result shown again from record i (curve points zero, TestFileIndex 0).
  TestResult Rebuild(size_t i) const;

  const std::vector<uint8_t>& image() const { return image_; }
  const std::vector<size_t>& positions() const { return positions_; }  // offsets of record data
  int64_t current_test_file_pos() const { return current_test_file_pos_; }

 private:
  std::vector<uint8_t> image_;
  std::vector<size_t> positions_;
  int64_t current_test_file_pos_ = -1;
  size_t bad_ = 0;
  // Chunk headers the load found damaged, to be rewritten in place before the image changes: at
  // `at`, a chunk of `chunk_size` bytes (header included) with `tag`.
  struct HeaderRepair {
    size_t at;
    size_t chunk_size;
    uint8_t tag;
  };
  std::vector<HeaderRepair> repairs_;
  // Offset of a last chunk header cut short (1 to 4 bytes at the end), not yet padded.
  std::optional<size_t> cut_header_;

  // Rewrites what the load found damaged so that the image reads whole; returns the first offset
  // changed, or the image size when nothing was.
  size_t RepairDamage();
};

// The operator's message for a refused load ("文件格式错误！", "这是新版本软件…"); empty for
// kLoaded.
const char* LoadRefusalText(RecordStore::LoadStatus status);
// "这是另外一个版本(" + date + ")的软件生成的文件，用这个版本打开可能出错！"
std::string OtherVersionText(const std::string& writer_date);
// "文件已损坏，有N字节无法读取，已跳过。" for LoadResult::damaged_bytes.
std::string DamagedBytesText(size_t damaged_bytes);
// "文件中有N个记录无法读取，已跳过。" for LoadResult::skipped_chunks.
std::string SkippedChunksText(size_t skipped_chunks);

// The recently used record files: at most 20 paths, most recent first.
class RecentFiles {
 public:
  static constexpr size_t kMaxEntries = 20;
  // One path per line; a missing file gives an empty list. Paths of files that no longer exist are
  // dropped (from the last entry to the first).
  void Load(const std::filesystem::path& list_file);
  std::string Save(const std::filesystem::path& list_file) const;  // empty text or a message
  // Moves `path` to the top, removing an equal entry (without regard to letter case where the
  // file system ignores it: `case_insensitive`), and drops entries past 20.
  void Add(const std::string& path, bool case_insensitive);
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
};

// A copy of the unsaved records kept in the station folder while they are unsaved, so a crash
// loses nothing: the image (a valid record file) and, beside it, the name of the file the records
// belong to (empty for a new file).
class RecoveryCopy {
 public:
  explicit RecoveryCopy(std::filesystem::path image_path);

  // Brings the copy up to date after the store changed from `changed_offset` on (appended bytes
  // are appended, an overwritten record is overwritten in place; anything else rewrites it).
  std::string Update(const RecordStore& store, size_t changed_offset, const std::string& file_name);
  // Writes the copy whole, replacing the file in one step: for a store that is not the one the
  // copy followed until now.
  std::string Replace(const RecordStore& store, const std::string& file_name);
  // The records are saved or given up: the copy goes.
  void Remove();

  bool Exists() const;
  // The copy left behind by a run that ended without saving.
  enum class FoundStatus {
    kNone,        // there is no copy
    kRead,        // `image` and `file_name` hold it
    kUnreadable,  // there is a file, but it cannot be read (an I/O error, or it is larger than
                  // any record image can be)
  };
  struct Found {
    FoundStatus status = FoundStatus::kNone;
    std::vector<uint8_t> image;
    std::string file_name;
  };
  Found Read() const;
  // Takes the copy as `found` read it for the one later updates continue: records added from
  // now on are appended to it on disk instead of replacing it, so they join the earlier run's
  // records there until the operator decides what to keep.
  void Adopt(const Found& found);
  // Moves a copy that cannot be used out of the way, to the first free name "<stem>-N<ext>" in
  // its folder (its name file goes along), so that nothing overwrites it. Returns the new path,
  // or an empty path and a UTF-8 message in `error`.
  struct SetAsideResult {
    std::filesystem::path path;
    std::string error;
  };
  SetAsideResult SetAside();

  const std::filesystem::path& path() const { return image_path_; }
  const std::filesystem::path& name_path() const { return name_path_; }

 private:
  std::filesystem::path image_path_;
  std::filesystem::path name_path_;
  uintmax_t written_size_ = 0;  // size of the copy as we last left it; 0: unknown, rewrite
  std::optional<std::string> written_name_;  // the name file as we last wrote it
};

}  // namespace kq
