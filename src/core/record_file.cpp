#include "core/record_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/bytes.h"
#include "core/file_io.h"
#include "core/result_text.h"

namespace kq {
namespace fs = std::filesystem;

namespace {

// ---- Layout -------------------------------------------------------------------------------------

constexpr size_t kMagicSize = 24;
constexpr size_t kVersionOffset = 24;
constexpr size_t kDateOffset = 28;
constexpr size_t kDateSize = 12;
constexpr size_t kTestFileSizeOffset = 40;
constexpr size_t kRecordSizeOffset = 44;

// Offsets inside a test record.
constexpr size_t kRecFileOffset = 0;
constexpr size_t kRecReserved4 = 4;
constexpr size_t kRecTime = 8;
constexpr size_t kRecPassed = 16;
constexpr size_t kRecReserved17 = 17;
constexpr size_t kRecWord18 = 18;
constexpr size_t kRecDSide = 20;
constexpr size_t kRecUSide = 228;
constexpr size_t kRecReserved436 = 436;
static_assert(kRecReserved436 + 36 == kTestRecordSize);
static_assert(kRecUSide + kSideResultSize == kRecReserved436);

// Offsets inside a side block that decide whether a result is the same cable as the last record.
constexpr size_t kSideOrientation = 1;
constexpr size_t kSideMsnReply = 126;
constexpr size_t kSideAsnReply = 150;
constexpr size_t kSerialBytes = 24;  // reply byte and 23 text bytes

constexpr size_t kTestFileChunkSize = kChunkHeaderSize + kTestFileSize;
constexpr size_t kRecordChunkSize = kChunkHeaderSize + kTestRecordSize;
// Unknown or empty chunks in a row that a file of ours can hold; more are taken for damage.
constexpr size_t kMaxUnknownChunksInARow = 4096;

// The text of `bytes` from `offset` up to its NUL, at most `max` bytes and never past the end.
std::string BoundedText(std::span<const uint8_t> bytes, size_t offset, size_t max) {
  if (offset >= bytes.size()) return {};
  const size_t limit = std::min(max, bytes.size() - offset);
  size_t n = 0;
  while (n < limit && bytes[offset + n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(bytes.data() + offset), n);
}

void PutChunkHeader(uint8_t* p, size_t length, uint8_t tag) {
  PutI32(p, static_cast<int32_t>(length));
  p[4] = tag;
}

// ---- Chunk scan ---------------------------------------------------------------------------------

// Whether a whole record chunk starts at `at` whose test file is the data of a valid test-file
// chunk before it: one of `test_files` (ascending) or `also_test_file`.
// With `header_known_good` false only the data is looked at (the header is known to be hit).
bool IsRecordChunkAt(std::span<const uint8_t> bytes, size_t at,
                     const std::vector<size_t>& test_files, size_t also_test_file = 0,
                     bool header_known_good = true) {
  if (bytes.size() - at < kRecordChunkSize) return false;
  const uint8_t* h = &bytes[at];
  if (header_known_good &&
      (GetI32(h) != static_cast<int32_t>(kTestRecordSize) || h[4] != kRecordChunkTag)) {
    return false;
  }
  const int32_t file_offset = GetI32(h + kChunkHeaderSize + kRecFileOffset);
  if (file_offset <= 0) return false;
  const size_t target = static_cast<size_t>(file_offset);
  return target == also_test_file ||
         std::binary_search(test_files.begin(), test_files.end(), target);
}

bool IsTestFileChunkAt(std::span<const uint8_t> bytes, size_t at) {
  if (bytes.size() - at < kTestFileChunkSize) return false;
  return GetI32(&bytes[at]) == static_cast<int32_t>(kTestFileSize) &&
         bytes[at + 4] == kTestFileChunkTag;
}

// Runs of empty chunks that the walks of LeadsToChunk cross, each walked once however many walks
// cross it: a crafted file can send every one of millions of test-file headers into the same run
// of thousands of empty chunks. A position counts when its chunk is empty (four zero bytes and a
// tag that is neither a record's nor a test file's) and the chunk behind it is empty too, so that
// nothing at it could end a walk (see LeadsToChunk); a walk steps over such positions one chunk
// at a time, and over a run of them at once.
class EmptyRuns {
 public:
  explicit EmptyRuns(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool Skippable(size_t at) const {
    if (bytes_.size() - at < 2 * kChunkHeaderSize) return false;
    const uint8_t tag = bytes_[at + 4];
    return GetU32(&bytes_[at]) == 0 && tag != kRecordChunkTag && tag != kTestFileChunkTag &&
           GetU32(&bytes_[at + kChunkHeaderSize]) == 0;
  }

  // The last skippable position of the run `at` (skippable) is in, stepping from `at` on.
  size_t LastOf(size_t at) {
    std::map<size_t, size_t>& runs = runs_[at % kChunkHeaderSize];
    if (auto it = runs.upper_bound(at); it != runs.begin()) {
      --it;
      if (it->first <= at && at <= it->second) return it->second;
    }
    size_t last = at;
    for (size_t next = at + kChunkHeaderSize; Skippable(next); next += kChunkHeaderSize) {
      if (auto known = runs.find(next); known != runs.end()) {
        last = known->second;
        runs.erase(known);
        break;
      }
      last = next;
    }
    runs[at] = last;
    return last;
  }

 private:
  std::span<const uint8_t> bytes_;
  std::map<size_t, size_t> runs_[kChunkHeaderSize];  // by position modulo 5: first → last
};

// Whether the chunks from `at` on lead to a chunk that proves itself, or to the end: a record of
// a test file in `test_files` or of `new_test_file`, a test-file chunk, or a few unknown chunks
// and any run of empty ones that lead there in turn. A test file is only believed where this
// holds: out of step with the chunks, its five header bytes could be measured values.
//
// Empty chunks are not counted among the few: the end of a file may be a run of them (zeros),
// and the next add puts an empty chunk (the header cut short, padded) and its own chunks behind
// them. A test file believed because the walk reached the end must still be believed then, or the
// records that name it would be lost at the next load.
bool LeadsToChunk(std::span<const uint8_t> bytes, size_t at, const std::vector<size_t>& test_files,
                  size_t new_test_file, EmptyRuns& runs) {
  const size_t size = bytes.size();
  size_t empty = 0;
  for (int hops = 0; hops < 8;) {
    if (size - at < kChunkHeaderSize) return true;
    if (runs.Skippable(at)) {
      const size_t last = runs.LastOf(at);
      empty += (last - at) / kChunkHeaderSize + 1;
      if (empty > kMaxUnknownChunksInARow) return false;
      at = last + kChunkHeaderSize;
      continue;
    }
    if (IsTestFileChunkAt(bytes, at) || IsRecordChunkAt(bytes, at, test_files, new_test_file)) {
      return true;
    }
    // A record whose header was hit but whose data names the new test file still vouches for
    // it: else a test file all of whose records lost their headers would go with them.
    if (new_test_file != 0 && size - at >= kRecordChunkSize &&
        GetI32(&bytes[at + kChunkHeaderSize + kRecFileOffset]) ==
            static_cast<int64_t>(new_test_file)) {
      return true;
    }
    const int32_t length = GetI32(&bytes[at]);
    const uint8_t tag = bytes[at + 4];
    if (tag == kRecordChunkTag || tag == kTestFileChunkTag || length < 0 ||
        static_cast<size_t>(length) > size - at - kChunkHeaderSize) {
      return false;
    }
    if (length == 0) {
      // As many as the scan itself steps over before it takes them for damage.
      if (++empty > kMaxUnknownChunksInARow) return false;
    } else {
      ++hops;
    }
    at += kChunkHeaderSize + static_cast<size_t>(length);
  }
  return false;
}

// Where a search for the next valid chunk stopped: the chunk's offset (or the end of the
// bytes), and the data offset of a test file whose own header was damaged but which the record
// found there points at (0 when none).
struct FoundChunk {
  size_t at = 0;
  size_t test_file = 0;
};

// The first offset from `region + 5` on where a valid chunk starts, or the end of `bytes`;
// `region` is where the damaged chunks begin. Called after a damaged chunk header, so it may walk
// the whole file: the check at each offset must stay a compare or two.
//
// With `named_only`, a test file counts only when the record right behind it names it: that is
// the search inside chunks that were taken on trust, where the bytes may be an unknown chunk's
// own data, and where what lies behind the span cannot vouch for anything.
FoundChunk FindNextValidChunk(std::span<const uint8_t> bytes, size_t region,
                              const std::vector<size_t>& test_files, EmptyRuns& runs,
                              bool named_only = false) {
  const size_t size = bytes.size();
  const size_t from = region + kChunkHeaderSize;
  if (from >= size) return {size, 0};
  // Both lengths, 472 (D8 01 00 00) and 316 (3C 01 00 00), end in 01 00 00: one compare of a
  // word rejects nearly every offset, and only a header that matches looks further.
  static_assert((kTestRecordSize >> 8) == 1 && (kTestFileSize >> 8) == 1);
  const uint8_t* const base = bytes.data();
  for (size_t at = from; size - at >= kChunkHeaderSize; ++at) {
    const uint32_t length = GetU32(base + at);
    if ((length & 0xFFFFFF00u) != 0x100u) continue;
    const uint8_t tag = base[at + 4];
    if (length == kTestRecordSize && tag == kRecordChunkTag) {
      if (IsRecordChunkAt(bytes, at, test_files)) return {at, 0};
      // A record of a test file inside the damage whose header was hit but whose data was not:
      // the test file is taken back with its records when the rewritten headers around it
      // still fit.
      if (bytes.size() - at < kRecordChunkSize) continue;
      const int32_t target = GetI32(base + at + kChunkHeaderSize + kRecFileOffset);
      if (target < static_cast<int32_t>(from)) continue;
      const size_t file = static_cast<size_t>(target);
      const size_t header = file - kChunkHeaderSize;
      if (file + kTestFileSize > at) continue;
      const size_t before = header - region;
      const size_t after = at - (file + kTestFileSize);
      if ((before == 0 || before >= kChunkHeaderSize) &&
          (after == 0 || after >= kChunkHeaderSize)) {
        return {at, file};
      }
    } else if (length == kTestFileSize && tag == kTestFileChunkTag) {
      const size_t data = at + kChunkHeaderSize;
      const size_t next = data + kTestFileSize;
      if (next > size) continue;
      if (named_only ? IsRecordChunkAt(bytes, next, {}, data)
                     : LeadsToChunk(bytes, next, test_files, data, runs)) {
        return {at, 0};
      }
    }
  }
  return {size, 0};
}

// The start of a record or test file inside the record chunk at `chunk` that leads on to a valid
// chunk, or 0: a record whose data names a test file and with a valid chunk right behind it, or
// a test file with a record behind it that names it. Damage right behind a record may mean that
// record was out of step: a copy of a record from elsewhere in the file (a stale block written
// to the wrong place) reaching into the real chunk after it, which is then the one to keep.
size_t RealChunkInside(std::span<const uint8_t> bytes, size_t chunk,
                       const std::vector<size_t>& test_files) {
  const size_t end = chunk + kRecordChunkSize;
  for (size_t r = chunk + kChunkHeaderSize; r < end; ++r) {
    // The chunk behind first: a compare or two rejects nearly every offset.
    const size_t record_behind = r + kRecordChunkSize;
    if (record_behind < bytes.size() &&
        (IsTestFileChunkAt(bytes, record_behind) ||
         IsRecordChunkAt(bytes, record_behind, test_files)) &&
        IsRecordChunkAt(bytes, r, test_files, 0, /*header_known_good=*/false)) {
      return r;
    }
    const size_t file_behind = r + kTestFileChunkSize;
    if (IsTestFileChunkAt(bytes, r) &&
        IsRecordChunkAt(bytes, file_behind, {}, r + kChunkHeaderSize)) {
      return r;
    }
  }
  return 0;
}

// The first record or test-file header from `region + 5` on whose chunk runs past the end of
// `bytes`, or the end.
size_t FindCutChunk(std::span<const uint8_t> bytes, size_t region) {
  const size_t size = bytes.size();
  const size_t from = std::max(region + kChunkHeaderSize,
                               size > kRecordChunkSize ? size - kRecordChunkSize + 1 : size_t{0});
  for (size_t at = from; at + kChunkHeaderSize <= size; ++at) {
    const int32_t length = GetI32(&bytes[at]);
    const uint8_t tag = bytes[at + 4];
    if (length == static_cast<int32_t>(kTestFileSize) && tag == kTestFileChunkTag &&
        at + kTestFileChunkSize > size) {
      return at;
    }
    // Its test file is not looked at: it may be one whose own header was hit.
    if (length == static_cast<int32_t>(kTestRecordSize) && tag == kRecordChunkTag &&
        at + kRecordChunkSize > size) {
      return at;
    }
  }
  return size;
}

// The steps of runs of chunks taken on trust that were walked to their end. When such a run hides
// a valid chunk, the scan goes back to that chunk and walks on from it; once back in step it would
// take the very steps it took before, up to the same chunk that ended the run, and a file of many
// such hidden chunks would be walked again for each of them (minutes for a few megabytes). A walk
// that reaches a step walked before jumps to that end instead, with the counts the steps would
// have added, and the chunk there is looked at anew. The steps are the same while no test file
// they name was added since (a record naming it is no longer taken on trust) and while the count
// of unknown chunks stays within the limit all the way, so both are checked first.
class WalkedRuns {
 public:
  struct Jump {
    size_t to = 0;       // the chunk that ended the run
    size_t skipped = 0;  // record and test-file chunks among the steps jumped over
    size_t unknown = 0;  // unknown and empty chunks among them
  };

  // A step of the run being walked: the chunk at `at`, whether it counts among the skipped and
  // among the unknown chunks, and the test file its data names when it has a record's length.
  void Step(size_t at, bool skipped, bool unknown, size_t names) {
    if (at > UINT32_MAX || names > UINT32_MAX) {
      too_far_ = true;
      return;
    }
    run_.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(names), skipped, unknown});
  }

  // Where the run being walked, at the chunk `at` with `unknown` unknown chunks so far, may jump.
  // Its steps so far lead to the same end, and count as walked to it.
  std::optional<Jump> Join(size_t at, size_t unknown, const std::vector<size_t>& test_files) {
    if (walked_.empty()) return std::nullopt;
    Forget(test_files);
    const auto found = walked_.find(at);
    if (found == walked_.end()) return std::nullopt;
    const Walked walked = found->second;
    if (unknown + walked.unknown_left > kMaxUnknownChunksInARow) return std::nullopt;
    Keep(walked.end, walked.skipped_left, walked.unknown_left);
    return Jump{walked.end, walked.skipped_left, walked.unknown_left};
  }

  // The run being walked ended at the chunk `at`; `test_files` are those its steps were taken
  // with. The scan goes on at `resume`: only the steps from there to `at` can be walked again.
  void End(size_t at, const std::vector<size_t>& test_files, size_t resume) {
    if (resume < at) {
      Forget(test_files);
      Keep(at, 0, 0, resume);
    }
    run_.clear();
    too_far_ = false;
  }

 private:
  struct Walked {
    size_t end;
    size_t skipped_left;  // counts of the steps from this one to `end`
    size_t unknown_left;
  };
  // Offsets of 32 bits keep a long run small; a run with an offset beyond (no file of ours is
  // that large) is not kept.
  struct RunStep {
    uint32_t at;
    uint32_t names;
    uint8_t skipped;
    uint8_t unknown;
  };

  // Forgets the walked steps when a test file added since they were taken is one they may name.
  void Forget(const std::vector<size_t>& test_files) {
    if (walked_.empty()) tests_ = test_files.size();
    for (; tests_ < test_files.size(); ++tests_) {
      if (names_.count(test_files[tests_]) != 0) walked_.clear();
    }
  }

  // The steps of the run so far reach `end` with those counts still to come.
  void Keep(size_t end, size_t skipped, size_t unknown, size_t from = 0) {
    if (too_far_) run_.clear();
    for (auto step = run_.rbegin(); step != run_.rend() && step->at >= from; ++step) {
      skipped += step->skipped;
      unknown += step->unknown;
      walked_[step->at] = {end, skipped, unknown};
      if (step->names != 0) names_.insert(step->names);
    }
    run_.clear();
    too_far_ = false;
  }

  std::unordered_map<size_t, Walked> walked_;
  size_t tests_ = 0;  // test files the walked steps were taken with
  // Test files named by walked steps of a record's length; those of forgotten steps stay, which
  // can only cost a walk again.
  std::unordered_set<size_t> names_;
  std::vector<RunStep> run_;
  bool too_far_ = false;  // a step of the run is missing from run_
};

// ---- Calendar -----------------------------------------------------------------------------------

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, LocalDateTime& t) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  t.year = static_cast<int>(yoe + era * 400 + (m <= 2));
  t.month = static_cast<int>(m);
  t.day = static_cast<int>(d);
}

constexpr int64_t kMsPerDay = 86'400'000;
const int64_t kOleEpochDays = DaysFromCivil(1899, 12, 30);
// The dates an OLE date can hold: 0100-01-01 to 9999-12-31. Anything outside (a damaged record)
// is clamped so that the arithmetic below stays in range.
constexpr double kMinOleDate = -657434.0;
constexpr double kMaxOleDate = 2958465.0 + (kMsPerDay - 1) / static_cast<double>(kMsPerDay);

// ---- Files --------------------------------------------------------------------------------------

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path PathFromUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

// ---- Test record --------------------------------------------------------------------------------

TestRecord DecodeTestRecord(std::span<const uint8_t, kTestRecordSize> b) {
  TestRecord r;
  r.TestFileOffset = GetI32(&b[kRecFileOffset]);
  std::copy_n(&b[kRecReserved4], r.Reserved4.size(), r.Reserved4.begin());
  r.Time = GetF64(&b[kRecTime]);
  r.Passed = b[kRecPassed];
  r.Reserved17 = b[kRecReserved17];
  r.Word18 = GetI16(&b[kRecWord18]);
  r.DSide = DecodeSideResult(b.subspan<kRecDSide, kSideResultSize>());
  r.USide = DecodeSideResult(b.subspan<kRecUSide, kSideResultSize>());
  std::copy_n(&b[kRecReserved436], r.Reserved436.size(), r.Reserved436.begin());
  return r;
}

void EncodeTestRecord(const TestRecord& r, std::span<uint8_t, kTestRecordSize> b) {
  PutI32(&b[kRecFileOffset], r.TestFileOffset);
  std::copy(r.Reserved4.begin(), r.Reserved4.end(), &b[kRecReserved4]);
  PutF64(&b[kRecTime], r.Time);
  b[kRecPassed] = r.Passed;
  b[kRecReserved17] = r.Reserved17;
  PutI16(&b[kRecWord18], r.Word18);
  EncodeSideResult(r.DSide, b.subspan<kRecDSide, kSideResultSize>());
  EncodeSideResult(r.USide, b.subspan<kRecUSide, kSideResultSize>());
  std::copy(r.Reserved436.begin(), r.Reserved436.end(), &b[kRecReserved436]);
}

// ---- OLE dates ----------------------------------------------------------------------------------

// Dates before 1899-12-30 follow the OLE convention: the integer part counts days backwards and
// the fraction is still the time of day forwards (-1.25 is 1899-12-29 06:00), so the value is
// not monotonic there. Records never hold such dates; they are handled only so that a damaged
// record shows some date instead of failing.
double ToOleDate(const LocalDateTime& t) {
  const int64_t days = DaysFromCivil(t.year, t.month, t.day) - kOleEpochDays;
  const int64_t ms =
      ((static_cast<int64_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 1000 + t.millisecond;
  // One division of exact integers: the nearest double to the exact value.
  const int64_t magnitude = (days < 0 ? -days : days) * kMsPerDay + ms;
  const double value = static_cast<double>(magnitude) / static_cast<double>(kMsPerDay);
  return days < 0 ? -value : value;
}

LocalDateTime FromOleDate(double ole) {
  LocalDateTime t;
  if (!std::isfinite(ole)) return t;
  ole = std::clamp(ole, kMinOleDate, kMaxOleDate);
  int64_t days = 0;
  int64_t ms = 0;
  // Rounded to the nearest millisecond: a time of day is rarely a whole binary fraction, so
  // 12:34:56 is stored a hair below or above and must come back as 12:34:56.
  if (ole >= 0) {
    const int64_t total = std::llround(ole * static_cast<double>(kMsPerDay));
    days = total / kMsPerDay;
    ms = total % kMsPerDay;
  } else {
    const double whole = std::trunc(ole);
    days = static_cast<int64_t>(whole);
    ms = std::llround((whole - ole) * static_cast<double>(kMsPerDay));
    // The fraction counts forwards from the day, so rounding up to midnight is the next day:
    // -1.9999999999 is 1899-12-29 23:59:59.99999 and shows 1899-12-30 00:00:00.
    if (ms >= kMsPerDay) {
      days += 1;
      ms -= kMsPerDay;
    }
  }
  CivilFromDays(days + kOleEpochDays, t);
  t.hour = static_cast<int>(ms / 3'600'000);
  t.minute = static_cast<int>(ms / 60'000 % 60);
  t.second = static_cast<int>(ms / 1000 % 60);
  t.millisecond = static_cast<int>(ms % 1000);
  return t;
}

std::string RecordTimeText(double ole) {
  const LocalDateTime t = FromOleDate(ole);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

// ---- Header -------------------------------------------------------------------------------------

std::array<uint8_t, kRecordHeaderSize> MakeRecordHeader(const std::string& build_date_text) {
  static_assert(sizeof kRecordFileMagic == kMagicSize);
  std::array<uint8_t, kRecordHeaderSize> h{};
  std::memcpy(h.data(), kRecordFileMagic, kMagicSize);
  PutI32(&h[kVersionOffset], kRecordFileVersion);
  // Ten characters ("2019.01.23") and at least one NUL; the last byte is left 0.
  const size_t n = std::min<size_t>(build_date_text.size(), kDateSize - 2);
  std::memcpy(&h[kDateOffset], build_date_text.data(), n);
  PutI32(&h[kTestFileSizeOffset], static_cast<int32_t>(kTestFileSize));
  PutI32(&h[kRecordSizeOffset], static_cast<int32_t>(kTestRecordSize));
  return h;
}

// ---- RecordStore --------------------------------------------------------------------------------

namespace {
size_t max_image_size = static_cast<size_t>(INT32_MAX);
}  // namespace

size_t RecordStore::SetMaxImageSize(size_t size) { return std::exchange(max_image_size, size); }

RecordStore::RecordStore() { New(""); }

void RecordStore::New(const std::string& build_date_text) {
  const auto header = MakeRecordHeader(build_date_text);
  image_.assign(header.begin(), header.end());
  positions_.clear();
  current_test_file_pos_ = -1;
  bad_ = 0;
  repairs_.clear();
  cut_header_.reset();
}

RecordStore::LoadResult RecordStore::Load(std::vector<uint8_t> bytes) {
  LoadResult result;
  if (bytes.size() < kRecordHeaderSize ||
      BoundedText(bytes, 0, kMagicSize) != std::string_view(kRecordFileMagic)) {
    result.status = LoadStatus::kNotRecordFile;
    return result;
  }
  if (GetI32(&bytes[kVersionOffset]) > kRecordFileVersion) {
    result.status = LoadStatus::kNewerVersion;
    return result;
  }
  if (GetI32(&bytes[kTestFileSizeOffset]) != static_cast<int32_t>(kTestFileSize) ||
      GetI32(&bytes[kRecordSizeOffset]) != static_cast<int32_t>(kTestRecordSize)) {
    result.other_version_date = BoundedText(bytes, kDateOffset, kDateSize);
  }

  // Only chunks that can be read whole go into the index, so every later read of a record or
  // its test file stays inside the image whatever the file held.
  const int32_t declared_file_size = GetI32(&bytes[kTestFileSizeOffset]);
  const int32_t declared_record_size = GetI32(&bytes[kRecordSizeOffset]);
  std::vector<size_t> positions;
  std::vector<size_t> test_files;  // data offsets of valid test-file chunks, ascending
  std::vector<HeaderRepair> repairs;
  int64_t current = -1;
  size_t bad = 0;
  size_t offset = kRecordHeaderSize;
  const size_t size = bytes.size();
  EmptyRuns empty_runs(bytes);
  // Chunks whose length we could only take on trust (unknown tags, empty chunks, records that
  // cannot be shown, chunks of another version) since the last chunk that proved itself. A
  // damaged header can read as such a chunk and put the scan out of step with the chunks, and
  // out of step even zeros read as a run of empty chunks. So they stand only when no valid chunk
  // lies hidden inside them; otherwise the damage starts where they start.
  size_t trusted_from = SIZE_MAX;
  size_t trusted_skipped = 0;
  size_t trusted_unknown = 0;     // unknown and empty chunks among them
  size_t last_record = SIZE_MAX;  // chunk of the record proven last, when nothing followed it yet
  WalkedRuns walked;
  const auto add_test_file = [&](size_t data) {
    test_files.push_back(data);
    current = static_cast<int64_t>(data);
  };
  const auto add_record = [&](size_t data) {
    positions.push_back(data);
    if (bytes[data + kRecPassed] == 0) ++bad;
  };
  // Records whose headers alone were hit, one after the other from `from` and one before the other
  // back from `to`: their data still names a test file before them, so they come back whole.
  // What is left between them becomes one unreadable chunk; returns its size.
  const auto take_back_records = [&](size_t from, size_t to) {
    // A gap of 1 to 4 bytes cannot hold the header of the unreadable chunk.
    const auto fits = [](size_t gap) { return gap == 0 || gap >= kChunkHeaderSize; };
    size_t at = from;
    while (to - at >= kRecordChunkSize && fits(to - at - kRecordChunkSize) &&
           IsRecordChunkAt(bytes, at, test_files, 0, /*header_known_good=*/false)) {
      repairs.push_back({at, kRecordChunkSize, kRecordChunkTag});
      add_record(at + kChunkHeaderSize);
      at += kRecordChunkSize;
    }
    size_t back = to;
    while (back - at >= kRecordChunkSize && fits(back - kRecordChunkSize - at) &&
           IsRecordChunkAt(bytes, back - kRecordChunkSize, test_files, 0,
                           /*header_known_good=*/false)) {
      back -= kRecordChunkSize;
    }
    if (back > at) repairs.push_back({at, back - at, kUnreadableChunkTag});
    for (size_t record = back; record < to; record += kRecordChunkSize) {
      repairs.push_back({record, kRecordChunkSize, kRecordChunkTag});
      add_record(record + kChunkHeaderSize);
    }
    return back - at;
  };
  // The chunks from `region` to the valid chunk `found` are damaged: their headers are rewritten
  // at the next add, giving back the records and the test file whose headers alone were hit.
  const auto damage = [&](size_t region, const FoundChunk& found) {
    walked.End(offset, test_files, found.at);
    trusted_from = SIZE_MAX;
    trusted_skipped = 0;
    trusted_unknown = 0;
    if (found.test_file != 0) {
      const size_t header = found.test_file - kChunkHeaderSize;
      result.damaged_bytes += take_back_records(region, header);
      repairs.push_back({header, kTestFileChunkSize, kTestFileChunkTag});
      add_test_file(found.test_file);
      result.damaged_bytes += take_back_records(found.test_file + kTestFileSize, found.at);
    } else {
      result.damaged_bytes += take_back_records(region, found.at);
    }
    offset = found.at;
  };
  // The chunks taken on trust end at `end` (a chunk that proved itself, or the end): they stand
  // unless a valid chunk hides inside them.
  const auto trusted_stand = [&](size_t end) {
    // A chunk hidden inside them ends where they end at the latest, as chunks do not overlap;
    // what lies behind `end` cannot vouch for it.
    FoundChunk found = FindNextValidChunk(std::span<const uint8_t>(bytes).first(end), trusted_from,
                                          test_files, empty_runs, /*named_only=*/true);
    if (found.at >= end && end == size) {
      // At the end of the file, a record or test file cut short counts as hidden too: the next
      // add would complete it with bytes of its own.
      found.at = FindCutChunk(bytes, trusted_from);
    }
    // A record whose header alone was hit can read as such a chunk: then they do not stand either
    // (unless the chunk is one this program wrote over bytes it had given up on). At the end of
    // the file such a record counts also when it is cut short, as one with a whole header does.
    const auto record_at_start = [&] {
      if (bytes[trusted_from + 4] == kUnreadableChunkTag) return false;
      if (IsRecordChunkAt(std::span<const uint8_t>(bytes).first(end), trusted_from, test_files, 0,
                          /*header_known_good=*/false)) {
        return true;
      }
      if (end != size || size - trusted_from < kChunkHeaderSize + 4) return false;
      const int32_t file = GetI32(&bytes[trusted_from + kChunkHeaderSize + kRecFileOffset]);
      return file > 0 &&
             std::binary_search(test_files.begin(), test_files.end(), static_cast<size_t>(file));
    };
    if (found.at >= end && !record_at_start()) {
      walked.End(offset, test_files, offset);
      result.skipped_chunks += trusted_skipped;
      trusted_from = SIZE_MAX;
      trusted_skipped = 0;
      trusted_unknown = 0;
      return true;
    }
    damage(trusted_from, found.at < end ? found : FoundChunk{end, 0});
    return false;
  };

  for (;;) {
    if (size - offset < kChunkHeaderSize) {
      // The end, or a last header cut short, which is silent when the chunks before it stand.
      if (trusted_from != SIZE_MAX && !trusted_stand(size)) continue;
      break;
    }
    if (trusted_from != SIZE_MAX) {
      if (const auto jump = walked.Join(offset, trusted_unknown, test_files)) {
        trusted_skipped += jump->skipped;
        trusted_unknown += jump->unknown;
        offset = jump->to;
        continue;
      }
    }
    const int32_t length = GetI32(&bytes[offset]);
    const uint8_t tag = bytes[offset + 4];
    const size_t data = offset + kChunkHeaderSize;
    const bool fits = length >= 0 && static_cast<size_t>(length) <= size - data;
    const size_t next = fits ? data + static_cast<size_t>(length) : 0;
    // A chunk this program wrote over bytes it had given up on ends the chunks taken on trust
    // before it: the load that gave them up judged those chunks with the damage as their end, so
    // nothing hidden in them may reach into it now either. Judged with a longer end, a record
    // hidden across the two would be taken, and the chunks after it lost.
    if (fits && tag == kUnreadableChunkTag && trusted_from != SIZE_MAX && !trusted_stand(offset)) {
      continue;
    }
    enum { kProven, kTrusted, kDamaged } kind = kDamaged;
    uint8_t retag = 0;  // the tag a proven chunk gets back, when its own was hit
    bool unknown_chunk = false;
    if (!fits) {
      kind = kDamaged;
    } else if (tag == kRecordChunkTag) {
      if (IsRecordChunkAt(bytes, offset, test_files)) {
        kind = kProven;
      } else if (length == static_cast<int32_t>(kTestRecordSize) ||
                 length == declared_record_size) {
        kind = kTrusted;  // a record whose test file is not an earlier one, or another version's
      }
      // Any other length cannot be a record: a damaged length, not a chunk to step over.
    } else if (tag == kTestFileChunkTag) {
      if (length == static_cast<int32_t>(kTestFileSize)) {
        // Behind chunks taken on trust the scan may be out of step with the chunks.
        const bool believed =
            trusted_from == SIZE_MAX || LeadsToChunk(bytes, next, test_files, data, empty_runs);
        kind = believed ? kProven : kDamaged;
      } else if (length == declared_file_size) {
        kind = kTrusted;
      }
    } else if (length == static_cast<int32_t>(kTestRecordSize) &&
               IsRecordChunkAt(bytes, offset, test_files, 0, /*header_known_good=*/false)) {
      // A record whose tag alone was hit: its data names a test file before it.
      kind = kProven;
      retag = kRecordChunkTag;
    } else if (length == static_cast<int32_t>(kTestFileSize) &&
               IsRecordChunkAt(bytes, next, {}, data)) {
      // A test file whose tag alone was hit: the record behind it names it.
      kind = kProven;
      retag = kTestFileChunkTag;
    } else if (trusted_unknown < kMaxUnknownChunksInARow) {
      // An unknown tag or an empty chunk: skipped, and kept in the image. Thousands of them in a
      // row are no file's own (zeros read so) and count as damaged, so the search for what hides
      // in them starts there instead of at their end, again for every chunk found inside.
      kind = kTrusted;
      ++trusted_unknown;
      unknown_chunk = true;
    }

    if (kind == kProven) {
      if (trusted_from != SIZE_MAX && !trusted_stand(offset)) continue;
      const uint8_t proven_tag = retag != 0 ? retag : tag;
      if (retag != 0) repairs.push_back({offset, kChunkHeaderSize + size_t(length), retag});
      if (proven_tag == kRecordChunkTag) {
        add_record(data);
        last_record = retag == 0 ? offset : SIZE_MAX;
      } else {
        add_test_file(data);
        last_record = SIZE_MAX;
      }
      offset = next;
    } else if (kind == kTrusted) {
      if (trusted_from == SIZE_MAX) trusted_from = offset;
      const bool skipped = tag == kRecordChunkTag || tag == kTestFileChunkTag;
      if (skipped) ++trusted_skipped;
      // Only a chunk of a record's length can come to be read as a record once more test files
      // are known.
      const int32_t names = length == static_cast<int32_t>(kTestRecordSize)
                                ? GetI32(&bytes[data + kRecFileOffset])
                                : 0;
      walked.Step(offset, skipped, unknown_chunk, names > 0 ? static_cast<size_t>(names) : 0);
      offset = next;
    } else {
      // Damage right behind a record: it may have been a copy reaching into the real one.
      const size_t region = trusted_from != SIZE_MAX ? trusted_from : offset;
      const size_t copied = std::exchange(last_record, SIZE_MAX);
      if (copied != SIZE_MAX && copied + kRecordChunkSize == region) {
        if (const size_t real = RealChunkInside(bytes, copied, test_files); real != 0) {
          positions.pop_back();
          if (bytes[copied + kChunkHeaderSize + kRecPassed] == 0) --bad;
          damage(copied, FoundChunk{real, 0});
          continue;
        }
      }
      damage(region, FindNextValidChunk(bytes, region, test_files, empty_runs));
    }
  }

  image_ = std::move(bytes);
  positions_ = std::move(positions);
  current_test_file_pos_ = current;
  bad_ = bad;
  repairs_ = std::move(repairs);
  cut_header_.reset();
  if (offset < size) cut_header_ = offset;
  return result;
}

size_t RecordStore::RepairDamage() {
  size_t first = image_.size();
  for (const HeaderRepair& r : repairs_) {
    PutChunkHeader(&image_[r.at], r.chunk_size - kChunkHeaderSize, r.tag);
    first = std::min(first, r.at);
  }
  repairs_.clear();
  if (cut_header_) {
    // Padded to a whole empty chunk; left as it was, its length would swallow the next chunk.
    image_.resize(*cut_header_ + kChunkHeaderSize);
    PutChunkHeader(&image_[*cut_header_], 0, kUnreadableChunkTag);
    first = std::min(first, *cut_header_);
    cut_header_.reset();
  }
  return first;
}

RecordStore::AddResult RecordStore::Add(const TestResult& result, double time,
                                        bool replace_same_cable) {
  std::array<uint8_t, kTestFileSize> file_bytes;
  EncodeTestFile(result.File, file_bytes);
  TestRecord record;
  record.Time = time;
  record.Passed = result.Passed;
  record.Word18 = result.Word2;
  record.DSide = result.DSide;
  record.USide = result.USide;
  std::array<uint8_t, kTestRecordSize> record_bytes;

  const bool new_test_file = current_test_file_pos_ < 0 ||
                             std::memcmp(&image_[static_cast<size_t>(current_test_file_pos_)],
                                         file_bytes.data(), kTestFileSize) != 0;

  bool replace = false;
  if (replace_same_cable && !positions_.empty() && !new_test_file) {
    const uint8_t* last = &image_[positions_.back()];
    EncodeTestRecord(record, record_bytes);
    const uint8_t* d_new = &record_bytes[kRecDSide];
    const uint8_t* d_old = last + kRecDSide;
    // The last record must also belong to the current test-file chunk: after a load the
    // current chunk may lie after it, and a record must never point forwards.
    replace = GetI32(last + kRecFileOffset) == current_test_file_pos_ &&
              last[kRecUSide + kSideOrientation] == record_bytes[kRecUSide + kSideOrientation] &&
              d_old[kSideOrientation] == d_new[kSideOrientation] &&
              std::memcmp(d_old + kSideMsnReply, d_new + kSideMsnReply, kSerialBytes) == 0 &&
              std::memcmp(d_old + kSideAsnReply, d_new + kSideAsnReply, kSerialBytes) == 0;
  }

  // Offsets of test-file data are int32 in the file, so the image must stay below 2 GiB.
  const size_t padding = cut_header_ ? kChunkHeaderSize - (image_.size() - *cut_header_) : 0;
  const size_t grown = image_.size() + padding +
                       (replace ? 0 : (new_test_file ? kTestFileChunkSize : 0) + kRecordChunkSize);
  AddResult added;
  if (grown > max_image_size) {
    added.full = true;
    return added;
  }
  const size_t repaired = RepairDamage();

  if (replace) {
    record.TestFileOffset = static_cast<int32_t>(current_test_file_pos_);
    EncodeTestRecord(record, record_bytes);
    const size_t data = positions_.back();
    if (image_[data + kRecPassed] == 0) --bad_;
    if (record.Passed == 0) ++bad_;
    PutChunkHeader(&image_[data - kChunkHeaderSize], kTestRecordSize, kRecordChunkTag);
    std::copy(record_bytes.begin(), record_bytes.end(), image_.begin() + data);
    added.added = true;
    added.replaced = true;
    added.changed_offset = std::min(repaired, data - kChunkHeaderSize);
    return added;
  }

  const size_t start = image_.size();
  if (new_test_file) {
    image_.resize(start + kTestFileChunkSize);
    PutChunkHeader(&image_[start], kTestFileSize, kTestFileChunkTag);
    std::copy(file_bytes.begin(), file_bytes.end(), image_.begin() + start + kChunkHeaderSize);
    current_test_file_pos_ = static_cast<int64_t>(start + kChunkHeaderSize);
  }
  record.TestFileOffset = static_cast<int32_t>(current_test_file_pos_);
  EncodeTestRecord(record, record_bytes);
  const size_t chunk = image_.size();
  image_.resize(chunk + kRecordChunkSize);
  PutChunkHeader(&image_[chunk], kTestRecordSize, kRecordChunkTag);
  std::copy(record_bytes.begin(), record_bytes.end(), image_.begin() + chunk + kChunkHeaderSize);
  positions_.push_back(chunk + kChunkHeaderSize);
  if (record.Passed == 0) ++bad_;
  added.added = true;
  added.changed_offset = std::min(repaired, start);
  return added;
}

std::string RecordStore::YieldText() const {
  const double total = static_cast<double>(std::max<size_t>(count(), 1));
  return FormatPicture(static_cast<double>(good()) * 100.0 / total, "0.0") + "%";
}

TestRecord RecordStore::Record(size_t i) const {
  if (i >= positions_.size()) return {};
  return DecodeTestRecord(
      std::span<const uint8_t, kTestRecordSize>(image_.data() + positions_[i], kTestRecordSize));
}

TestFile RecordStore::RecordTestFile(size_t i) const {
  if (i >= positions_.size()) return {};
  const int32_t offset = GetI32(&image_[positions_[i] + kRecFileOffset]);
  if (offset < 0 || static_cast<size_t>(offset) > image_.size() - kTestFileSize) return {};
  return DecodeTestFile(
      std::span<const uint8_t, kTestFileSize>(image_.data() + offset, kTestFileSize));
}

uint8_t RecordStore::RecordPassed(size_t i) const {
  return i < positions_.size() ? image_[positions_[i] + kRecPassed] : 0;
}

TestResult RecordStore::Rebuild(size_t i) const {
  const TestRecord r = Record(i);
  return RebuildTestResult(r.Passed, r.Word18, RecordTestFile(i), r.DSide, r.USide);
}

const char* LoadRefusalText(RecordStore::LoadStatus status) {
  switch (status) {
    case RecordStore::LoadStatus::kNotRecordFile:
      return "文件格式错误！";
    case RecordStore::LoadStatus::kNewerVersion:
      return "这是新版本软件生成的记录文件，请用新版本打开！";
    case RecordStore::LoadStatus::kLoaded:
      break;
  }
  return "";
}

std::string OtherVersionText(const std::string& writer_date) {
  return "这是另外一个版本(" + writer_date + ")的软件生成的文件，用这个版本打开可能出错！";
}

std::string DamagedBytesText(size_t damaged_bytes) {
  return "文件已损坏，有" + std::to_string(damaged_bytes) + "字节无法读取，已跳过。";
}

std::string SkippedChunksText(size_t skipped_chunks) {
  return "文件中有" + std::to_string(skipped_chunks) + "个记录无法读取，已跳过。";
}

// ---- Recent files -------------------------------------------------------------------------------

namespace {

constexpr uintmax_t kMaxListFileSize = 1 << 20;

bool EqualPaths(const std::string& a, const std::string& b, bool case_insensitive) {
  if (!case_insensitive) return a == b;
  // ASCII letters only: enough for the drive letters and folder names of a station, and a
  // multi-byte UTF-8 sequence is never changed by it.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

void RecentFiles::Load(const fs::path& list_file) {
  entries_.clear();
  const auto data = ReadWholeFile(list_file, kMaxListFileSize);
  if (!data) return;
  std::string line;
  auto finish_line = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) entries_.push_back(line);
    line.clear();
  };
  for (uint8_t byte : *data) {
    if (byte == '\n') {
      finish_line();
    } else {
      line.push_back(static_cast<char>(byte));
    }
  }
  finish_line();
  for (size_t i = entries_.size(); i-- > 0;) {
    std::error_code ec;
    if (!fs::exists(PathFromUtf8(entries_[i]), ec)) entries_.erase(entries_.begin() + i);
  }
  if (entries_.size() > kMaxEntries) entries_.resize(kMaxEntries);
}

std::string RecentFiles::Save(const fs::path& list_file) const {
  std::string text;
  for (const auto& entry : entries_) text += entry + "\r\n";
  return WriteFileReplacing(list_file,
                            std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void RecentFiles::Add(const std::string& path, bool case_insensitive) {
  std::erase_if(entries_,
                [&](const std::string& e) { return EqualPaths(e, path, case_insensitive); });
  entries_.insert(entries_.begin(), path);
  if (entries_.size() > kMaxEntries) entries_.resize(kMaxEntries);
}

// ---- Recovery copy ------------------------------------------------------------------------------

namespace {

// The largest image a store can hold (offsets are int32), and a file opened at the opener's
// limit of 2 GiB: whatever a run could have copied, the next run reads.
constexpr uintmax_t kMaxRecoverySize = uintmax_t{1} << 31;

fs::path WithSuffix(fs::path path, const char* suffix) {
  path += suffix;
  return path;
}

}  // namespace

RecoveryCopy::RecoveryCopy(fs::path image_path)
    : image_path_(std::move(image_path)), name_path_(WithSuffix(image_path_, ".name")) {}

std::string RecoveryCopy::Update(const RecordStore& store, size_t changed_offset,
                                 const std::string& file_name) {
  const std::vector<uint8_t>& image = store.image();
  // Patch only a copy that is exactly as we left it; a copy that shrank, grew or vanished behind
  // our back, or whose last write failed, is written whole.
  bool patch = false;
  if (written_size_ != 0 && changed_offset <= written_size_ && image.size() >= written_size_) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(image_path_, ec);
    patch = !ec && size == written_size_;
  }

  // The records matter more than the name of their file: a name that cannot be written does not
  // keep the records from their copy, and is tried again with the next record.
  std::string name_message;
  if (!patch || written_name_ != file_name) {
    name_message = WriteFileReplacing(
        name_path_,
        std::span(reinterpret_cast<const uint8_t*>(file_name.data()), file_name.size()));
    if (name_message.empty()) {
      written_name_ = file_name;
    } else {
      written_name_.reset();
    }
  }

  written_size_ = 0;  // until the write below is known to be complete
  if (patch && PatchFile(image_path_, changed_offset, std::span(image).subspan(changed_offset))) {
    written_size_ = image.size();
    return name_message;
  }
  std::string message = WriteFileReplacing(image_path_, image);
  if (message.empty()) written_size_ = image.size();
  return message.empty() ? name_message : message;
}

std::string RecoveryCopy::Replace(const RecordStore& store, const std::string& file_name) {
  written_size_ = 0;  // never patched: the file holds other records
  return Update(store, 0, file_name);
}

void RecoveryCopy::Remove() {
  std::error_code ec;
  fs::remove(image_path_, ec);
  fs::remove(name_path_, ec);
  written_size_ = 0;
  written_name_.reset();
}

bool RecoveryCopy::Exists() const {
  std::error_code ec;
  return fs::exists(image_path_, ec);
}

RecoveryCopy::Found RecoveryCopy::Read() const {
  Found found;
  std::error_code ec;
  const fs::file_status status = fs::status(image_path_, ec);
  if (status.type() == fs::file_type::not_found) return found;
  // A probe that fails is not "no copy": the copy may be there and must not be overwritten.
  auto image = ec ? std::nullopt : ReadWholeFile(image_path_, kMaxRecoverySize);
  if (!image) {
    found.status = FoundStatus::kUnreadable;
    return found;
  }
  found.status = FoundStatus::kRead;
  found.image = std::move(*image);
  if (auto name = ReadWholeFile(name_path_, kMaxListFileSize)) {
    found.file_name.assign(name->begin(), name->end());
  }
  return found;
}

void RecoveryCopy::Adopt(const Found& found) {
  if (found.status != FoundStatus::kRead) return;
  written_size_ = found.image.size();
  written_name_ = found.file_name;
}

RecoveryCopy::SetAsideResult RecoveryCopy::SetAside() {
  written_size_ = 0;
  written_name_.reset();
  SetAsideResult result;
  const fs::path folder = image_path_.parent_path();
  const fs::path stem = image_path_.stem();
  const fs::path extension = image_path_.extension();
  for (int n = 1; n <= 9999; ++n) {
    fs::path target = folder / stem;
    target += "-" + std::to_string(n);
    target += extension;
    std::error_code ec;
    if (fs::exists(target, ec) || fs::exists(WithSuffix(target, ".name"), ec) || ec) continue;
    fs::rename(image_path_, target, ec);
    if (ec) {
      result.error = "无法改名 " + Utf8(image_path_) + ": " + ec.message();
      return result;
    }
    fs::rename(name_path_, WithSuffix(target, ".name"), ec);  // a missing name file is fine
    SyncFolderOf(target);
    result.path = target;
    return result;
  }
  result.error = "无法改名 " + Utf8(image_path_);
  return result;
}

}  // namespace kq
