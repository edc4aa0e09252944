#include "core/record_file.h"
#include "core/file_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/bytes.h"
#include "core/tests/test_support.h"

namespace kq {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr size_t kTestFileChunk = kChunkHeaderSize + kTestFileSize;  // 321
constexpr size_t kRecordChunk = kChunkHeaderSize + kTestRecordSize;  // 477

// A result of one cable: its serials, orientations and verdict.
struct Cable {
  std::string msn = "MSN-0001";
  std::string asn = "ASN-0001";
  uint8_t d_orientation = 1;
  uint8_t u_orientation = 2;
};

TestFile MakeTestFile(const std::string& name) {
  TestFile f;
  SetText(f.Name, name);
  f.ProductType = 1;
  f.MinOpenVoltage = 4750;
  return f;
}

TestResult MakeResult(uint8_t passed, const Cable& cable = {}, const std::string& file = "F1") {
  TestResult r;
  r.ResultSize = kTestResultTag;
  r.Word2 = -1234;
  r.HasResult = 1;
  r.Passed = passed;
  r.TestFileIndex = 7;
  r.File = MakeTestFile(file);
  r.DSide.Present = 1;
  r.DSide.Orientation = cable.d_orientation;
  r.DSide.OpenVoltage = 5012;
  r.DSide.MsnReply = kMsnReplyOk;
  SetText(r.DSide.MsnText, cable.msn);
  r.DSide.AsnReply = kAsnReplyOk;
  SetText(r.DSide.AsnText, cable.asn);
  r.DSide.Unused[3] = 0x5A;  // bytes the host does not read still travel with the record
  r.USide.Present = 1;
  r.USide.Orientation = cable.u_orientation;
  r.USide.OpenVoltage = 4999;
  r.CurveCurrent[10] = 100;
  r.CurveVoltage[10] = 5000;
  return r;
}

Bytes Header(int32_t version = kRecordFileVersion, int32_t file_size = 316,
             int32_t record_size = 472, const std::string& date = "2019.01.23") {
  const auto h = MakeRecordHeader(date);
  Bytes b(h.begin(), h.end());
  PutI32(&b[24], version);
  PutI32(&b[40], file_size);
  PutI32(&b[44], record_size);
  return b;
}

// Appends a chunk and returns the offset of its data.
size_t Chunk(Bytes& b, int32_t length, uint8_t tag, const Bytes& data = {}) {
  const size_t at = b.size();
  b.resize(at + kChunkHeaderSize);
  PutI32(&b[at], length);
  b[at + 4] = tag;
  b.insert(b.end(), data.begin(), data.end());
  return at + kChunkHeaderSize;
}

size_t TestFileChunk(Bytes& b, const std::string& name = "F1") {
  Bytes data(kTestFileSize);
  EncodeTestFile(MakeTestFile(name), std::span<uint8_t, kTestFileSize>(data));
  return Chunk(b, kTestFileSize, kTestFileChunkTag, data);
}

size_t RecordChunk(Bytes& b, int64_t file_offset, uint8_t passed = 1,
                   size_t length = kTestRecordSize) {
  Bytes data(std::max(length, kTestRecordSize));
  TestRecord r;
  r.TestFileOffset = static_cast<int32_t>(file_offset);
  r.Passed = passed;
  r.Time = 43488.5;
  EncodeTestRecord(r, std::span<uint8_t, kTestRecordSize>(data.data(), kTestRecordSize));
  data.resize(length);
  return Chunk(b, static_cast<int32_t>(length), kRecordChunkTag, data);
}

// ---- Layout -------------------------------------------------------------------------------------

TEST(TestRecordLayout, FieldsSitAtTheirOffsetsAndReservedBytesSurvive) {
  Bytes bytes(kTestRecordSize);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  PutI32(&bytes[0], 369);
  PutF64(&bytes[8], 43488.25);
  bytes[16] = 0;
  PutI16(&bytes[18], -2);
  const auto span = std::span<const uint8_t, kTestRecordSize>(bytes);
  const TestRecord r = DecodeTestRecord(span);
  EXPECT_EQ(r.TestFileOffset, 369);
  EXPECT_EQ(r.Time, 43488.25);
  EXPECT_EQ(r.Passed, 0);
  EXPECT_EQ(r.Word18, -2);
  EXPECT_EQ(r.DSide.Present, bytes[20]);
  EXPECT_EQ(r.DSide.Orientation, bytes[21]);
  EXPECT_EQ(r.USide.Present, bytes[228]);
  EXPECT_EQ(r.USide.SideVoltage, GetI16(&bytes[228 + 206]));
  EXPECT_EQ(r.Reserved4[0], bytes[4]);
  EXPECT_EQ(r.Reserved17, bytes[17]);
  EXPECT_EQ(r.Reserved436[35], bytes[471]);

  Bytes again(kTestRecordSize, 0xEE);
  EncodeTestRecord(r, std::span<uint8_t, kTestRecordSize>(again));
  EXPECT_EQ(again, bytes);
}

TEST(RecordHeader, HoldsMagicVersionDateAndSizes) {
  const auto h = MakeRecordHeader("2019.01.23");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.data())), "KQ-732 Test Record File");
  EXPECT_EQ(h[23], 0);
  EXPECT_EQ(GetI32(&h[24]), 200);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h[28]), 10), "2019.01.23");
  EXPECT_EQ(h[38], 0);
  EXPECT_EQ(h[39], 0);
  EXPECT_EQ(GetI32(&h[40]), 316);
  EXPECT_EQ(GetI32(&h[44]), 472);
  // A longer text never fills the date field to the last byte.
  const auto long_date = MakeRecordHeader("2019.01.23 extra");
  EXPECT_EQ(long_date[38], 0);
  EXPECT_EQ(GetI32(&long_date[40]), 316);
}

// ---- OLE dates ----------------------------------------------------------------------------------

TEST(OleDate, KnownValues) {
  const struct {
    LocalDateTime t;
    double ole;
  } cases[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0.0},      {{1899, 12, 31, 0, 0, 0, 0}, 1.0},
      {{1900, 1, 1, 0, 0, 0, 0}, 2.0},        {{1900, 3, 1, 0, 0, 0, 0}, 61.0},
      {{2000, 1, 1, 0, 0, 0, 0}, 36526.0},    {{2019, 1, 23, 12, 0, 0, 0}, 43488.5},
      {{2019, 1, 23, 18, 0, 0, 0}, 43488.75}, {{2024, 2, 29, 6, 0, 0, 0}, 45351.25},
      {{1899, 12, 29, 6, 0, 0, 0}, -1.25},  // before the epoch the fraction still counts forwards
      {{1899, 12, 30, 6, 0, 0, 0}, 0.25},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToOleDate(c.t), c.ole) << c.ole;
    EXPECT_EQ(FromOleDate(c.ole), c.t) << c.ole;
  }
  EXPECT_EQ(RecordTimeText(43488.5), "2019-01-23 12:00:00");
}

TEST(OleDate, RoundTripsToTheMillisecond) {
  const LocalDateTime cases[] = {
      {2019, 1, 23, 12, 34, 56, 0},    {2019, 1, 23, 23, 59, 59, 999},  {2019, 1, 23, 0, 0, 0, 1},
      {1999, 12, 31, 23, 59, 59, 500}, {9999, 12, 31, 23, 59, 59, 999}, {1900, 2, 28, 7, 8, 9, 10},
      {1850, 6, 15, 13, 14, 15, 16},   {100, 1, 1, 0, 0, 0, 0},
  };
  for (const auto& t : cases) EXPECT_EQ(FromOleDate(ToOleDate(t)), t) << ToOleDate(t);
  EXPECT_EQ(RecordTimeText(ToOleDate({2019, 1, 23, 12, 34, 56, 0})), "2019-01-23 12:34:56");
  // Just below midnight rounds up into the next day, not to 24:00.
  EXPECT_EQ(FromOleDate(43489.0 - 1e-10), (LocalDateTime{2019, 1, 24, 0, 0, 0, 0}));
}

TEST(OleDate, BeforeTheEpochRoundsUpIntoTheNextDay) {
  // Before 1899-12-30 the fraction still counts forwards from the day, so a time that rounds up
  // to midnight is the following day.
  const struct {
    double ole;
    const char* text;
  } cases[] = {
      {-1.9999999999, "1899-12-30 00:00:00"},
      {-0.9999999999, "1899-12-31 00:00:00"},
      {-2.5, "1899-12-28 12:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(RecordTimeText(c.ole), c.text) << c.ole;
}

TEST(OleDate, DamagedValuesGiveSomeDate) {
  const double cases[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(), -1e300, 1e300, -0.0};
  for (double ole : cases) {
    const LocalDateTime t = FromOleDate(ole);
    EXPECT_GE(t.year, 100) << ole;
    EXPECT_LE(t.year, 9999) << ole;
    EXPECT_EQ(RecordTimeText(ole).size(), 19u) << ole;
  }
}

// ---- Adding records -----------------------------------------------------------------------------

TEST(RecordStore, FileSizesGrowByChunk) {
  RecordStore store;
  store.New("2019.01.23");
  EXPECT_EQ(store.image().size(), 48u);
  EXPECT_EQ(store.count(), 0u);
  EXPECT_EQ(store.current_test_file_pos(), -1);
  for (int i = 0; i < 3; ++i) store.Add(MakeResult(1), 43488.5 + i, false);
  EXPECT_EQ(store.image().size(), 1800u);  // 48 + 321 + 3 × 477
  EXPECT_EQ(store.current_test_file_pos(), 53);
  EXPECT_EQ(store.positions(), (std::vector<size_t>{374, 851, 1328}));

  const auto added = store.Add(MakeResult(0, {}, "F2"), 43490.0, false);
  EXPECT_TRUE(added.added);
  EXPECT_FALSE(added.replaced);
  EXPECT_EQ(added.changed_offset, 1800u);
  EXPECT_EQ(store.image().size(), 1800u + kTestFileChunk + kRecordChunk);
  EXPECT_EQ(store.current_test_file_pos(), 1805);
  EXPECT_EQ(store.Record(3).TestFileOffset, 1805);
  EXPECT_EQ(store.Record(2).TestFileOffset, 53);
  EXPECT_EQ(GetText(store.RecordTestFile(3).Name), "F2");
  EXPECT_EQ(GetText(store.RecordTestFile(0).Name), "F1");

  // Every byte of a new record that carries nothing is zero.
  const TestRecord r = store.Record(1);
  EXPECT_EQ(r.Time, 43489.5);
  EXPECT_EQ(r.Word18, -1234);
  EXPECT_EQ(r.DSide, MakeResult(1).DSide);
  EXPECT_EQ(r.USide, MakeResult(1).USide);
  EXPECT_EQ(r.Reserved4, (std::array<uint8_t, 4>{}));
  EXPECT_EQ(r.Reserved17, 0);
  EXPECT_EQ(r.Reserved436, (std::array<uint8_t, 36>{}));

  // What was written reads back as the same records.
  RecordStore loaded;
  const auto result = loaded.Load(store.image());
  EXPECT_EQ(result.status, RecordStore::LoadStatus::kLoaded);
  EXPECT_EQ(result.skipped_chunks, 0u);
  EXPECT_EQ(loaded.positions(), store.positions());
  EXPECT_EQ(loaded.current_test_file_pos(), 1805);
  EXPECT_EQ(loaded.bad(), 1u);
}

TEST(RecordStore, ReplacesTheSameCableOnlyWhenAsked) {
  const Cable cable;
  Cable turned = cable;
  std::swap(turned.d_orientation, turned.u_orientation);
  Cable other_msn = cable;
  other_msn.msn = "MSN-0002";
  Cable other_asn = cable;
  other_asn.asn = "ASN-0002";
  const struct {
    const char* name;
    TestResult second;
    bool replace_same_cable;
    size_t rows;
  } cases[] = {
      {"same cable", MakeResult(0, cable), true, 1},
      {"option off", MakeResult(0, cable), false, 2},
      {"turned over", MakeResult(0, turned), true, 2},
      {"other MSN", MakeResult(0, other_msn), true, 2},
      {"other ASN", MakeResult(0, other_asn), true, 2},
      {"other test file", MakeResult(0, cable, "F2"), true, 2},
  };
  for (const auto& c : cases) {
    RecordStore store;
    store.Add(MakeResult(1, cable), 1.0, true);
    const size_t size = store.image().size();
    const auto added = store.Add(c.second, 2.0, c.replace_same_cable);
    EXPECT_TRUE(added.added) << c.name;
    EXPECT_EQ(store.count(), c.rows) << c.name;
    EXPECT_EQ(added.replaced, c.rows == 1) << c.name;
    EXPECT_EQ(store.bad(), 1u) << c.name;
    EXPECT_EQ(store.good(), c.rows - 1) << c.name;
    EXPECT_EQ(store.Record(c.rows - 1).Time, 2.0) << c.name;
    if (c.rows == 1) {
      EXPECT_EQ(store.image().size(), size) << c.name;
      EXPECT_EQ(added.changed_offset, store.positions()[0] - kChunkHeaderSize) << c.name;
    } else {
      EXPECT_EQ(added.changed_offset, size) << c.name;
    }
  }
}

TEST(RecordStore, ReplacementAdjustsTheCounts) {
  RecordStore store;
  store.Add(MakeResult(1, {}), 1.0, true);
  store.Add(MakeResult(0, {}), 2.0, true);
  EXPECT_EQ(store.count(), 1u);
  EXPECT_EQ(store.bad(), 1u);
  store.Add(MakeResult(0, {}), 3.0, true);
  EXPECT_EQ(store.bad(), 1u);
  store.Add(MakeResult(7, {}), 4.0, true);
  EXPECT_EQ(store.bad(), 0u);
  EXPECT_EQ(store.good(), 1u);
  EXPECT_EQ(store.RecordPassed(0), 7);
  EXPECT_EQ(store.image().size(), 48u + kTestFileChunk + kRecordChunk);
}

TEST(RecordStore, YieldText) {
  RecordStore store;
  EXPECT_EQ(store.YieldText(), "0.0%");
  const struct {
    uint8_t passed;
    const char* yield;
  } steps[] = {{1, "100.0%"}, {0, "50.0%"}, {1, "66.7%"}, {1, "75.0%"}, {0, "60.0%"}, {0, "50.0%"}};
  for (const auto& s : steps) {
    store.Add(MakeResult(s.passed), 1.0, false);
    EXPECT_EQ(store.YieldText(), s.yield) << store.count();
  }
  Cable cable;
  for (int i = 0; i < 2; ++i) {
    cable.msn = "M" + std::to_string(i);
    store.Add(MakeResult(i == 0 ? 0 : 1, cable), 1.0, false);
  }
  EXPECT_EQ(store.count(), 8u);
  EXPECT_EQ(store.YieldText(), "50.0%");  // 4 of 8
}

TEST(RecordStore, RebuildShowsTheRecordAgain) {
  RecordStore store;
  store.Add(MakeResult(1), 1.0, false);
  store.Add(MakeResult(0, {}, "F2"), 2.0, false);
  const TestResult original = MakeResult(0, {}, "F2");
  const TestResult r = store.Rebuild(1);
  EXPECT_EQ(r.ResultSize, kTestResultTag);
  EXPECT_EQ(r.HasResult, 1);
  EXPECT_EQ(r.InstrumentFault, 0);
  EXPECT_EQ(r.Passed, 0);
  EXPECT_EQ(r.Word2, -1234);
  EXPECT_EQ(r.TestFileIndex, 0);
  EXPECT_EQ(r.File, original.File);
  EXPECT_EQ(r.DSide, original.DSide);
  EXPECT_EQ(r.USide, original.USide);
  EXPECT_EQ(r.CurveCurrent, (std::array<int16_t, kCurvePoints>{}));
  EXPECT_EQ(r.CurveVoltage, (std::array<int16_t, kCurvePoints>{}));
  // Out of range asks give empty values, not reads past the image.
  EXPECT_EQ(store.Record(2), TestRecord{});
  EXPECT_EQ(store.RecordPassed(99), 0);
}

// ---- Loading ------------------------------------------------------------------------------------

TEST(RecordStoreLoad, IndexesOnlyChunksThatCanBeRead) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> build;  // appends chunks after the header
    size_t records;
    size_t skipped;
  };
  const Case cases[] = {
      {"record pointing inside a chunk",
       [](Bytes& b) {
         const size_t f = TestFileChunk(b);
         RecordChunk(b, f + 1);
         RecordChunk(b, f - kChunkHeaderSize);
         RecordChunk(b, -1);
         RecordChunk(b, f);
       },
       1, 3},
      {"record pointing at a later test file",
       [](Bytes& b) {
         TestFileChunk(b);
         const size_t later = b.size() + kRecordChunk + kChunkHeaderSize;
         RecordChunk(b, later);
         EXPECT_EQ(TestFileChunk(b, "F2"), later);
         RecordChunk(b, later);
       },
       1, 1},
      {"record pointing at a record",
       [](Bytes& b) {
         const size_t r = RecordChunk(b, TestFileChunk(b));
         RecordChunk(b, r);
       },
       1, 1},
      {"record before any test file", [](Bytes& b) { RecordChunk(b, 48); }, 0, 1},
  };
  for (const auto& c : cases) {
    Bytes file = Header();
    c.build(file);
    RecordStore store;
    const auto result = store.Load(file);
    ASSERT_EQ(result.status, RecordStore::LoadStatus::kLoaded) << c.name;
    EXPECT_FALSE(result.other_version_date) << c.name;
    EXPECT_EQ(store.count(), c.records) << c.name;
    EXPECT_EQ(result.skipped_chunks, c.skipped) << c.name;
    EXPECT_EQ(result.damaged_bytes, 0u) << c.name;
    EXPECT_EQ(store.image(), file) << c.name;  // everything is kept, so a save writes it back
  }
}

TEST(RecordStoreLoad, CountsBadRecordsAndTakesTheLastTestFile) {
  Bytes file = Header();
  const size_t f1 = TestFileChunk(file, "F1");
  RecordChunk(file, f1, 0);
  RecordChunk(file, f1, 1);
  const size_t f2 = TestFileChunk(file, "F2");
  RecordChunk(file, f2, 0);
  RecordChunk(file, f1, 0);  // an earlier test file is still a valid target
  RecordStore store;
  store.Load(file);
  EXPECT_EQ(store.count(), 4u);
  EXPECT_EQ(store.bad(), 3u);
  EXPECT_EQ(store.good(), 1u);
  EXPECT_EQ(store.YieldText(), "25.0%");
  EXPECT_EQ(store.current_test_file_pos(), static_cast<int64_t>(f2));
  EXPECT_EQ(GetText(store.RecordTestFile(3).Name), "F1");

  // A result of test file F2 needs no new chunk; one of F1 does.
  const size_t size = store.image().size();
  store.Add(MakeResult(1, {}, "F2"), 1.0, false);
  EXPECT_EQ(store.image().size(), size + kRecordChunk);
  store.Add(MakeResult(1, {}, "F1"), 1.0, false);
  EXPECT_EQ(store.image().size(), size + 2 * kRecordChunk + kTestFileChunk);
  EXPECT_EQ(store.bad(), 3u);
  EXPECT_EQ(store.count(), 6u);
}

TEST(RecordStoreLoad, RefusedFilesLeaveTheRecordsAlone) {
  Bytes good = Header();
  RecordChunk(good, TestFileChunk(good));

  Bytes newer = good;
  PutI32(&newer[24], 201);
  Bytes wrong_magic = good;
  wrong_magic[3] = '8';
  Bytes no_nul = good;
  no_nul[23] = 'X';
  Bytes short_magic = good;
  short_magic[22] = 0;  // "KQ-732 Test Record Fil"
  const Bytes short_file(good.begin(), good.begin() + 47);
  const Bytes magic_only(good.begin(), good.begin() + 24);
  const struct {
    const char* name;
    Bytes bytes;
    RecordStore::LoadStatus status;
  } cases[] = {
      {"version 201", newer, RecordStore::LoadStatus::kNewerVersion},
      {"wrong magic", wrong_magic, RecordStore::LoadStatus::kNotRecordFile},
      {"magic without NUL", no_nul, RecordStore::LoadStatus::kNotRecordFile},
      {"magic cut short", short_magic, RecordStore::LoadStatus::kNotRecordFile},
      {"47 bytes", short_file, RecordStore::LoadStatus::kNotRecordFile},
      {"magic alone", magic_only, RecordStore::LoadStatus::kNotRecordFile},
      {"empty", {}, RecordStore::LoadStatus::kNotRecordFile},
  };
  for (const auto& c : cases) {
    RecordStore store;
    for (int i = 0; i < 3; ++i) store.Add(MakeResult(i == 0 ? 0 : 1), 1.0, false);
    const Bytes before = store.image();
    EXPECT_EQ(store.Load(c.bytes).status, c.status) << c.name;
    EXPECT_EQ(store.image(), before) << c.name;
    EXPECT_EQ(store.count(), 3u) << c.name;
    EXPECT_EQ(store.bad(), 1u) << c.name;
  }

  // Older versions and the negative ones below them load.
  for (int32_t version : {199, 0, -5}) {
    Bytes older = good;
    PutI32(&older[24], version);
    RecordStore store;
    EXPECT_EQ(store.Load(older).status, RecordStore::LoadStatus::kLoaded) << version;
    EXPECT_EQ(store.count(), 1u) << version;
  }
}

TEST(RecordStoreLoad, OtherSizesWarnWithTheWriterDate) {
  const struct {
    int32_t file_size, record_size;
    std::string date;
    std::string expected;
  } cases[] = {
      {316, 480, "2018.05.06", "2018.05.06"},
      {300, 472, "2017.01.02", "2017.01.02"},
      {0, 0, "", ""},
  };
  for (const auto& c : cases) {
    Bytes file = Header(200, c.file_size, c.record_size, c.date);
    RecordChunk(file, TestFileChunk(file));
    RecordStore store;
    const auto result = store.Load(file);
    EXPECT_EQ(result.status, RecordStore::LoadStatus::kLoaded);
    ASSERT_TRUE(result.other_version_date);
    EXPECT_EQ(*result.other_version_date, c.expected);
    EXPECT_EQ(store.count(), 1u);
  }
  // A date that fills all 12 bytes is cut there.
  Bytes file = Header(200, 1, 1);
  std::memcpy(&file[28], "ABCDEFGHIJKLMNOP", 16);
  RecordStore store;
  EXPECT_EQ(store.Load(file).other_version_date, "ABCDEFGHIJKL");

  // Chunks of the sizes such a header declares are that version's records and test files: left
  // out of the index, but not damage, so nothing of them is ever rewritten.
  Bytes other = Header(200, 300, 480);
  const size_t f = TestFileChunk(other);
  Chunk(other, 300, kTestFileChunkTag, Bytes(300));
  RecordChunk(other, f, 1, 480);
  RecordChunk(other, f);
  const auto result = store.Load(other);
  EXPECT_EQ(result.skipped_chunks, 2u);
  EXPECT_EQ(result.damaged_bytes, 0u);
  EXPECT_EQ(store.count(), 1u);
}

TEST(RecordStoreLoad, SameCableAfterALaterTestFileChunkGetsANewRow) {
  // The current test file lies after the last record; overwriting that record with a pointer to
  // it would point forwards and be skipped on the next load.
  Bytes file = Header();
  RecordChunk(file, TestFileChunk(file, "F0"));
  TestFileChunk(file, "F1");
  RecordStore store;
  store.Load(file);
  const auto added = store.Add(MakeResult(1, {}, "F1"), 1.0, true);
  EXPECT_FALSE(added.replaced);
  EXPECT_EQ(store.count(), 2u);
  RecordStore reloaded;
  EXPECT_EQ(reloaded.Load(store.image()).skipped_chunks, 0u);
  EXPECT_EQ(reloaded.count(), 2u);
}

// ---- Damaged files ------------------------------------------------------------------------------

// The chunk headers that the simplest reader of the format walks: read a length and a tag, skip
// the data, stop at a length that is negative or runs past the end. `end` is where it stopped.
struct Walk {
  std::vector<size_t> headers;
  size_t end = 0;
};
Walk WalkChunks(const Bytes& b) {
  Walk walk;
  size_t at = kRecordHeaderSize;
  while (b.size() - at >= kChunkHeaderSize) {
    const int32_t length = GetI32(&b[at]);
    if (length < 0 || static_cast<size_t>(length) > b.size() - at - kChunkHeaderSize) break;
    walk.headers.push_back(at);
    at += kChunkHeaderSize + static_cast<size_t>(length);
  }
  walk.end = at;
  return walk;
}

// What an add after loading a damaged file must keep: `loaded` is the store right after loading
// `file`; it gets one result of a new test file. The image may not get shorter, changes no byte
// of the file except chunk headers (rewritten to the unreadable tag, or back to the record or
// test file whose header was hit) and the padding of a cut last header, reports the first changed
// byte, and reads back whole, with every record indexed before
// and the new one, by the loader and by the simplest reader.
void ExpectAddKeepsTheRecords(const Bytes& file, RecordStore& loaded, const std::string& name) {
  SCOPED_TRACE(name);
  const std::vector<size_t> indexed = loaded.positions();
  const auto added = loaded.Add(MakeResult(1, {}, "F9"), 2.0, false);
  ASSERT_TRUE(added.added);
  const Bytes& image = loaded.image();
  ASSERT_GE(image.size(), file.size() + kTestFileChunk + kRecordChunk);
  ASSERT_LE(image.size(), file.size() + kTestFileChunk + kRecordChunk + kChunkHeaderSize);

  const Walk walk = WalkChunks(image);
  ASSERT_EQ(walk.end, image.size());
  for (size_t i = 0; i < file.size(); ++i) {
    if (image[i] == file[i]) continue;
    ASSERT_GE(i, added.changed_offset) << "byte " << i;
    // Only chunk headers are rewritten (to the unreadable tag, or back to a record or test file).
    const auto h = std::upper_bound(walk.headers.begin(), walk.headers.end(), i);
    ASSERT_TRUE(h != walk.headers.begin() && i - *std::prev(h) < kChunkHeaderSize) << "byte " << i;
  }

  RecordStore reloaded;
  const auto result = reloaded.Load(image);
  ASSERT_EQ(result.status, RecordStore::LoadStatus::kLoaded);
  EXPECT_EQ(result.damaged_bytes, 0u);  // told once, at the first load
  std::vector<size_t> expected = indexed;
  expected.push_back(loaded.positions().back());
  EXPECT_EQ(reloaded.positions(), expected);
  EXPECT_EQ(reloaded.bad(), loaded.bad());
  EXPECT_EQ(GetText(reloaded.RecordTestFile(reloaded.count() - 1).Name), "F9");
}

TEST(RecordStoreLoad, DamagedChunksCostOnlyTheirOwnRecords) {
  // Each record carries its number as its time, so the table can say which records load.
  struct Builder {
    Bytes b = Header();
    double number = 0;
    size_t File(const std::string& name = "F1") { return TestFileChunk(b, name); }
    size_t Record(size_t file_data) {  // returns the offset of the chunk's header
      const size_t header = b.size();
      RecordChunk(b, static_cast<int64_t>(file_data));
      PutF64(&b[header + kChunkHeaderSize + 8], ++number);
      return header;
    }
    void Length(size_t header, int32_t length) { PutI32(&b[header], length); }
  };
  // A test-file header's five bytes inside the D side of a record, not followed by a chunk.
  const auto fake_test_file_header = [](Builder& f, size_t record_header) {
    uint8_t* p = &f.b[record_header + kChunkHeaderSize + 40];
    PutI32(p, kTestFileSize);
    p[4] = kTestFileChunkTag;
  };
  struct Case {
    const char* name;
    std::function<void(Builder&)> build;
    std::vector<double> records;  // numbers of the records indexed
    size_t damaged_bytes;
    const char* current_file;  // name of the current test file, nullptr for none
  };
  const Case cases[] = {
      {"length past the end in the middle",
       [](Builder& f) {
         const size_t t = f.File();
         f.Record(t);
         f.Record(t);
         f.Length(f.Record(t), 1 << 30);
         f.Record(t);
         f.Record(t);
       },
       {1, 2, 3, 4, 5},
       0,
       "F1"},
      {"negative length",
       [](Builder& f) {
         const size_t t = f.File();
         f.Record(t);
         f.Length(f.Record(t), -static_cast<int32_t>(kRecordChunk));
         f.Record(t);
       },
       {1, 2, 3},
       0,
       "F1"},
      {"length past the end in the last chunk",
       [](Builder& f) {
         const size_t t = f.File();
         f.Record(t);
         f.Length(f.Record(t), kTestRecordSize + 1);
       },
       {1, 2},
       0,
       "F1"},
      {"record of a wrong length",
       [](Builder& f) {
         const size_t t = f.File();
         f.Record(t);
         f.Length(f.Record(t), 400);  // trusted, the scan would go on inside the record
         f.Record(t);
       },
       {1, 2, 3},
       0,
       "F1"},
      {"record chunk of 471 bytes",
       [](Builder& f) {
         const size_t t = f.File();
         RecordChunk(f.b, static_cast<int64_t>(t), 1, 471);
         f.Record(t);
       },
       {1},
       kChunkHeaderSize + 471,
       "F1"},
      {"two damaged records",
       [](Builder& f) {
         const size_t t = f.File();
         f.Record(t);
         f.Length(f.Record(t), -1);
         f.Record(t);
         f.Length(f.Record(t), 0x7FFFFFFF);
         f.Record(t);
       },
       {1, 2, 3, 4, 5},
       0,
       "F1"},
      {"damaged test file: it comes back with its records",
       [](Builder& f) {
         f.Record(f.File("F1"));
         const size_t t2_header = f.b.size();
         const size_t t2 = f.File("F2");
         f.Length(t2_header, -static_cast<int32_t>(kTestFileChunk));
         f.Record(t2);
         f.Record(t2);
         f.Record(f.File("F3"));
       },
       {1, 2, 3, 4},
       0,
       "F3"},
      {"test file behind the damage, with its records",
       [](Builder& f) {
         const size_t t1 = f.File("F1");
         f.Length(f.Record(t1), -1);
         const size_t t2 = f.File("F2");
         f.Record(t2);
         f.Record(t1);  // an earlier test file
       },
       {1, 2, 3},
       0,
       "F2"},
      {"test file behind the damage at the end",
       [](Builder& f) {
         f.Length(f.Record(f.File("F1")), -1);
         f.File("F2");
       },
       {1},
       0,
       "F2"},
      {"test-file header bytes inside a damaged record",
       [&](Builder& f) {
         const size_t t = f.File();
         const size_t r = f.Record(t);
         fake_test_file_header(f, r);
         f.Length(r, -1);
         f.Record(t);
       },
       {1, 2},
       0,
       "F1"},
      {"315-byte test file",
       [](Builder& f) { f.Record(Chunk(f.b, 315, kTestFileChunkTag, Bytes(315))); },
       {},
       kChunkHeaderSize + 315 + kRecordChunk,
       nullptr},
      {"nothing valid behind the damage",
       [](Builder& f) {
         f.Length(f.Record(f.File()), -1);
         f.b.insert(f.b.end(), 1000, 0x01);
       },
       {1},
       1000,
       "F1"},
      {"record header read as an unknown chunk that fits",
       [](Builder& f) {
         const size_t t = f.File();
         f.Record(t);
         const size_t r = f.Record(t);
         f.Record(t);
         f.Record(t);
         f.Record(t);
         f.Length(r, 1296);
         f.b[r + 4] = 7;
       },
       {1, 2, 3, 4, 5},
       0,
       "F1"},
      {"record tag alone hit",
       [](Builder& f) {
         const size_t t = f.File();
         f.Record(t);
         f.b[f.Record(t) + 4] = 9;
         f.Record(t);
       },
       {1, 2, 3},
       0,
       "F1"},
      {"test file length one bit off: it comes back with its records",
       [](Builder& f) {
         f.Record(f.File("F1"));
         const size_t t2_header = f.b.size();
         const size_t t2 = f.File("F2");
         f.Length(t2_header, kTestFileSize + 1);
         f.Record(t2);
         f.Record(t2);
       },
       {1, 2, 3},
       0,
       "F2"},
      {"test file tag alone hit",
       [](Builder& f) {
         const size_t t1_header = f.b.size();
         const size_t t1 = f.File("F1");
         f.b[t1_header + 4] = 0;
         f.Record(t1);
         f.Record(t1);
       },
       {1, 2},
       0,
       "F1"},
      {"zeros over the end of one record and most of the next",
       [](Builder& f) {
         const size_t t = f.File();
         f.Record(t);
         const size_t r2 = f.Record(t);
         const size_t r3 = f.Record(t);
         f.Record(t);
         f.Record(t);
         std::fill(f.b.begin() + static_cast<std::ptrdiff_t>(r2 + 400),
                   f.b.begin() + static_cast<std::ptrdiff_t>(r3 + 400), 0);
       },
       {1, 2, 4, 5},
       kRecordChunk,
       "F1"},
      {"unknown chunk holding a test file's header bytes: a valid file",
       [](Builder& f) {
         const size_t t = f.File();
         f.Record(t);
         for (size_t before_end : {kTestFileChunk, kTestFileChunk + 2}) {
           const size_t data = Chunk(f.b, 600, 7, Bytes(600, 0x11));
           uint8_t* p = &f.b[data + 600 - before_end];
           PutI32(p, kTestFileSize);
           p[4] = kTestFileChunkTag;
           f.Record(t);
         }
       },
       {1, 2, 3},
       0,
       "F1"},
      {"a record's data whole at the end of the damage",
       [](Builder& f) {
         const size_t t = f.File();
         f.Record(t);
         const size_t r2 = f.Record(t);
         const size_t r3 = f.Record(t);
         f.Record(t);
         std::fill(f.b.begin() + static_cast<std::ptrdiff_t>(r2),
                   f.b.begin() + static_cast<std::ptrdiff_t>(r3 + 2), 0xFF);
       },
       {1, 3, 4},
       kRecordChunk,
       "F1"},
      {"a record whose header was hit, cut short at the end",
       [](Builder& f) {
         const size_t t = f.File();
         f.Record(t);
         const size_t r = f.Record(t);
         f.Length(r, 100);
         f.b[r + 4] = 9;
         f.b.pop_back();
       },
       {1},
       kRecordChunk - 1,
       "F1"},
      {"a copied record's start just before a real record, found behind damage",
       [](Builder& f) {
         const size_t t = f.File();
         f.Record(t);
         const size_t r2 = f.Record(t);
         const size_t r3 = f.Record(t);
         f.Record(t);
         f.Record(t);
         f.Length(r2, -1);
         // Nine bytes of a stale block: a record header and the test file it names. Read from
         // there, a "record" reaches into the real third one.
         uint8_t* p = &f.b[r3 - 9];
         PutI32(p, kTestRecordSize);
         p[4] = kRecordChunkTag;
         PutI32(p + 5, static_cast<int32_t>(t));
       },
       {1, 3, 4, 5},
       kRecordChunk,
       "F1"},
      {"zero-length chunk",
       [](Builder& f) {
         const size_t t = f.File();
         f.Record(t);
         f.Record(t);
         Chunk(f.b, 0, 7);
         f.Record(t);
         f.Record(t);
       },
       {1, 2, 3, 4},
       0,
       "F1"},
      {"zero-length record chunk",
       [](Builder& f) {
         const size_t t = f.File();
         f.Record(t);
         Chunk(f.b, 0, kRecordChunkTag);
         f.Record(t);
       },
       {1, 2},
       kChunkHeaderSize,
       "F1"},
      {"unknown tag",
       [](Builder& f) {
         const size_t t = f.File();
         f.Record(t);
         Chunk(f.b, 10, 7, Bytes(10, 0xAB));
         f.Record(t);
       },
       {1, 2},
       0,
       "F1"},
      {"last header cut after its length",
       [](Builder& f) {
         f.Record(f.File());
         f.b.insert(f.b.end(), {0xD8, 0x01, 0x00, 0x00});
       },
       {1},
       0,
       "F1"},
      {"test file behind the damage, then zeros to the end",
       [](Builder& f) {
         // It is believed because the empty chunks lead to the end; the add puts one more empty
         // chunk (the last byte, padded) and its own chunks behind them, and it must still be.
         f.Record(f.File("F1"));
         const size_t h = f.Record(0);
         f.Length(h, -1);
         PutI32(&f.b[h + kChunkHeaderSize], -1);  // its test file too: it cannot come back
         f.File("F2");
         f.b.resize(f.b.size() + 7 * kChunkHeaderSize + 1, 0);
       },
       {1},
       kRecordChunk,
       "F2"},
      {"last header cut inside its length",
       [](Builder& f) {
         f.Record(f.File());
         f.b.insert(f.b.end(), {0xD8});
       },
       {1},
       0,
       "F1"},
  };
  for (const auto& c : cases) {
    Builder f;
    c.build(f);
    RecordStore store;
    const auto result = store.Load(f.b);
    ASSERT_EQ(result.status, RecordStore::LoadStatus::kLoaded) << c.name;
    EXPECT_EQ(store.image(), f.b) << c.name;  // a save before any add writes the file back as read
    std::vector<double> records;
    for (size_t i = 0; i < store.count(); ++i) records.push_back(store.Record(i).Time);
    EXPECT_EQ(records, c.records) << c.name;
    EXPECT_EQ(result.damaged_bytes, c.damaged_bytes) << c.name;
    if (c.current_file == nullptr) {
      EXPECT_EQ(store.current_test_file_pos(), -1) << c.name;
    } else {
      ASSERT_GT(store.current_test_file_pos(), 0) << c.name;
      const auto at = static_cast<size_t>(store.current_test_file_pos());
      EXPECT_EQ(
          GetText(DecodeTestFile(std::span<const uint8_t, kTestFileSize>(&f.b[at], kTestFileSize))
                      .Name),
          c.current_file)
          << c.name;
    }
    ExpectAddKeepsTheRecords(f.b, store, c.name);
  }
}

// The record files the fuzzer found faults with (kept as its seeds): after an add, plain or
// replacing the last record, the file reads back with every record the load found, unchanged.
TEST(RecordStoreLoad, FilesTheFuzzerFoundKeepTheirRecordsThroughAnAdd) {
  const std::filesystem::path folder = KQ742_RECORD_FILE_SEEDS;
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << folder << " is not here";
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ++files;
    for (const bool replace : {false, true}) {
      SCOPED_TRACE(entry.path().filename().string() + (replace ? " replacing" : ""));
      RecordStore store;
      ASSERT_EQ(store.Load(file).status, RecordStore::LoadStatus::kLoaded);
      std::vector<Bytes> records;
      for (size_t i = 0; i < store.count(); ++i) {
        records.emplace_back(store.image().begin() + static_cast<ptrdiff_t>(store.positions()[i]),
                             store.image().begin() +
                                 static_cast<ptrdiff_t>(store.positions()[i] + kTestRecordSize));
      }
      TestResult result = store.count() > 0 ? store.Rebuild(store.count() - 1)
                                            : MakeResult(1, {}, "F9");
      result.DSide.OpenVoltage ^= 0x55;
      const auto added = store.Add(result, 2.0, replace);
      ASSERT_TRUE(added.added);
      RecordStore reloaded;
      const auto again = reloaded.Load(store.image());
      // A replacing add rewrites the damage too, but a damaged stretch at the very end can still
      // be told again at the next load (nothing is lost: only the warning comes back).
      if (!replace) {
        EXPECT_EQ(again.damaged_bytes, 0u);
      }
      for (size_t i = 0; i < records.size(); ++i) {
        if (added.replaced && i + 1 == records.size()) continue;
        const size_t at = store.positions()[i];
        const auto& found = reloaded.positions();
        ASSERT_NE(std::find(found.begin(), found.end(), at), found.end()) << "record at " << at;
        EXPECT_TRUE(std::equal(records[i].begin(), records[i].end(),
                               reloaded.image().begin() + static_cast<ptrdiff_t>(at)))
            << "record at " << at;
      }
      // The new record is there too. The reload may find more records than the load did: one
      // whose header was hit inside a damaged stretch shows once the add has rewritten it.
      const auto& found = reloaded.positions();
      EXPECT_NE(std::find(found.begin(), found.end(), store.positions().back()), found.end());
    }
  }
  EXPECT_GT(files, 0u);
}

TEST(RecordStoreLoad, ReplacingAfterADamagedLoadRewritesTheDamageToo) {
  RecordStore written;
  Cable cable;
  for (const char* msn : {"M1", "M2", "M3"}) {
    cable.msn = msn;
    written.Add(MakeResult(1, cable), 1.0, true);
  }
  Bytes file = written.image();
  const size_t damaged = written.positions()[1] - kChunkHeaderSize;
  PutI32(&file[damaged], -1);
  PutI32(&file[damaged + kChunkHeaderSize], -1);  // and its test file: it cannot come back
  RecordStore store;
  ASSERT_EQ(store.Load(file).damaged_bytes, kRecordChunk);
  const auto added = store.Add(MakeResult(0, cable), 2.0, true);
  ASSERT_TRUE(added.replaced);
  EXPECT_EQ(added.changed_offset, damaged);  // so a copy of the image that patches follows
  EXPECT_EQ(store.image().size(), file.size());
  EXPECT_EQ(GetI32(&store.image()[damaged]), static_cast<int32_t>(kTestRecordSize));
  EXPECT_EQ(store.image()[damaged + 4], kUnreadableChunkTag);
  RecordStore reloaded;
  EXPECT_EQ(reloaded.Load(store.image()).damaged_bytes, 0u);
  EXPECT_EQ(reloaded.count(), 2u);
  EXPECT_EQ(reloaded.bad(), 1u);
}

// Random files and random damage to a valid one: the load never reads outside the image, only
// indexes records that can be shown, and an add afterwards keeps every record it indexed.
TEST(RecordStoreLoad, SurvivesRandomAndDamagedFiles) {
  RecordStore valid;
  Cable cable;
  for (int i = 0; i < 12; ++i) {
    cable.msn = "M" + std::to_string(i % 5);
    valid.Add(MakeResult(static_cast<uint8_t>(i % 3), cable, i < 6 ? "F1" : "F2"), i, true);
  }
  const Bytes base = valid.image();
  std::mt19937 random(742);
  auto pick = [&](size_t n) { return n == 0 ? 0 : static_cast<size_t>(random() % n); };
  const int runs = 10000;
  for (int run = 0; run < runs; ++run) {
    Bytes bytes;
    bool shifted = false;  // a byte was inserted: the records are no longer where they were
    if (run % 4 == 0) {
      bytes.resize(pick(2000));
      for (auto& b : bytes) b = static_cast<uint8_t>(random());
      if (bytes.size() >= 48 && run % 8 == 0) {
        const auto h = MakeRecordHeader("x");
        std::copy(h.begin(), h.end(), bytes.begin());
      }
    } else {
      bytes = base;
      const size_t edits = 1 + pick(8);
      for (size_t e = 0; e < edits; ++e) {
        switch (pick(6)) {
          case 0:
            bytes[48 + pick(bytes.size() - 48)] = static_cast<uint8_t>(random());
            break;
          case 4: {  // a block of zeros, as a disk may leave one
            const size_t at = 48 + pick(bytes.size() - 48);
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        std::min(bytes.size() - at, 1 + pick(700)), 0);
            break;
          }
          case 5: {  // a chunk header that reads as an unknown chunk that fits
            const auto headers = WalkChunks(bytes).headers;
            if (headers.empty()) break;
            const size_t at = headers[pick(headers.size())];
            PutI32(&bytes[at], static_cast<int32_t>(pick(bytes.size() - at - kChunkHeaderSize)));
            bytes[at + 4] = static_cast<uint8_t>(3 + pick(250));
            break;
          }
          case 1: {  // a plausible chunk length somewhere
            const size_t at = 48 + pick(bytes.size() - 52);
            const int32_t lengths[] = {0, -1, 315, 316, 471, 472, 473, 1 << 30};
            PutI32(&bytes[at], lengths[pick(std::size(lengths))]);
            break;
          }
          case 2:
            bytes.resize(pick(bytes.size() + 1));
            if (bytes.size() < 60) bytes = base;
            break;
          default:
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(48 + pick(bytes.size() - 47)),
                         static_cast<uint8_t>(random()));
            shifted = true;
            break;
        }
      }
    }

    RecordStore store;
    const auto result = store.Load(bytes);
    if (result.status != RecordStore::LoadStatus::kLoaded) continue;
    if (run % 4 != 0 && !shifted) {
      // Every record left whole, with its test file whole, loads whatever happened around it.
      for (size_t pos : valid.positions()) {
        const size_t file = static_cast<size_t>(GetI32(&base[pos]));
        const auto whole = [&](size_t from, size_t n) {
          return from + n <= bytes.size() &&
                 std::equal(base.begin() + static_cast<std::ptrdiff_t>(from),
                            base.begin() + static_cast<std::ptrdiff_t>(from + n),
                            bytes.begin() + static_cast<std::ptrdiff_t>(from));
        };
        if (!whole(pos - kChunkHeaderSize, kRecordChunk) ||
            !whole(file - kChunkHeaderSize, kTestFileChunk)) {
          continue;
        }
        ASSERT_TRUE(std::binary_search(store.positions().begin(), store.positions().end(), pos))
            << "run " << run << ": the whole record at " << pos << " was not loaded";
      }
    }
    const Bytes& image = store.image();
    ASSERT_EQ(image, bytes);
    ASSERT_LE(result.damaged_bytes, image.size() - kRecordHeaderSize);
    size_t previous = 0;
    size_t bad = 0;
    for (size_t i = 0; i < store.count(); ++i) {
      const size_t pos = store.positions()[i];
      ASSERT_GT(pos, previous);
      previous = pos;
      ASSERT_GE(pos, 48u + kChunkHeaderSize);
      ASSERT_LE(pos + kTestRecordSize, image.size());
      // Headers hit by damage may still wait for their repair at the next add (checked below).
      const int32_t file_offset = GetI32(&image[pos]);
      ASSERT_GE(file_offset, 53);
      ASSERT_LT(static_cast<size_t>(file_offset) + kTestFileSize, pos);
      if (store.RecordPassed(i) == 0) ++bad;
      const TestResult r = store.Rebuild(i);
      EXPECT_EQ(RecordTimeText(store.Record(i).Time).size(), 19u);
      EXPECT_EQ(r.HasResult, 1);
    }
    ASSERT_EQ(store.bad(), bad);
    if (store.current_test_file_pos() >= 0) {
      ASSERT_LE(static_cast<size_t>(store.current_test_file_pos()) + kTestFileSize, image.size());
    }
    ExpectAddKeepsTheRecords(bytes, store, "run " + std::to_string(run));
    if (HasFatalFailure()) return;
  }
}

// ---- Files --------------------------------------------------------------------------------------

// Records hidden behind each other in a run of chunks taken on trust: trusted records (of no test
// file) whose data hides a whole record of the file's test file, reaching into the next trusted
// record, and an unknown chunk from its end back in step. Every hidden record is found by going
// back, and the walk from it runs over the same trusted records as before: once walked again for
// each of them, a file of a few megabytes took seconds, one at the largest size days.
TEST(RecordStoreLoad, RecordsHiddenInALongTrustedRunComeBackEachOnce) {
  for (const size_t units : {1u, 2u, 3u, 2000u}) {
    SCOPED_TRACE(units);
    Bytes b(RecordStore().image());
    const size_t file = b.size() + kChunkHeaderSize;
    b.resize(file + kTestFileSize);
    PutI32(&b[file - kChunkHeaderSize], kTestFileSize);
    b[file - 1] = kTestFileChunkTag;
    for (size_t u = 0; u < units; ++u) {
      const size_t first = b.size();
      const size_t second = first + kRecordChunk;
      b.resize(second + kRecordChunk);
      for (size_t r : {first, second}) {
        PutI32(&b[r], kTestRecordSize);
        b[r + 4] = kRecordChunkTag;  // its test file offset stays 0: taken on trust
      }
      const size_t hidden = first + kChunkHeaderSize + 10;
      PutI32(&b[hidden], kTestRecordSize);
      b[hidden + 4] = kRecordChunkTag;
      PutI32(&b[hidden + kChunkHeaderSize], static_cast<int32_t>(file));
      b[hidden + kChunkHeaderSize + 16] = 1;  // passed
      const size_t filler = hidden + kRecordChunk;
      PutI32(&b[filler], static_cast<int32_t>(b.size() - filler - kChunkHeaderSize));
      b[filler + 4] = 7;
    }
    RecordStore store;
    const RecordStore::LoadResult result = store.Load(b);
    EXPECT_EQ(store.count(), units);
    EXPECT_EQ(store.bad(), 0u);
    // What the scan that walked each run again reported: a unit's bytes each, less those of the
    // first hidden record and the trusted bytes in front of it.
    EXPECT_EQ(result.damaged_bytes, kRecordChunk * units - 462);
    EXPECT_EQ(result.skipped_chunks, 0u);
    for (size_t i = 0; i < store.count(); ++i) {
      EXPECT_EQ(store.Record(i).TestFileOffset, static_cast<int32_t>(file));
    }
  }
}

class RecordFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kq742-records-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { testing::RemoveScratchFolder(dir_); }

  static Bytes Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  static void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  size_t FileCount() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  fs::path dir_;
};

TEST_F(RecordFilesTest, WriteReplacesWholeOrNotAtAll) {
  const fs::path path = dir_ / "a.TRF732";
  EXPECT_EQ(WriteFileReplacing(path, Bytes{1, 2, 3}), "");
  EXPECT_EQ(WriteFileReplacing(path, Bytes{4, 5}), "");
  EXPECT_EQ(Read(path), (Bytes{4, 5}));
  EXPECT_EQ(ReadWholeFile(path, 2), (Bytes{4, 5}));
  EXPECT_FALSE(ReadWholeFile(path, 1));
  EXPECT_FALSE(ReadWholeFile(dir_ / "missing", 100));
  EXPECT_FALSE(ReadWholeFile(dir_, 100));
  EXPECT_EQ(FileCount(), 1u);

  const fs::path nowhere = dir_ / "no" / "such" / "记录.TRF732";
  EXPECT_EQ(WriteFileReplacing(nowhere, Bytes{1}), "无法写入文件 " + nowhere.string());
  fs::create_directory(dir_ / "folder");
  EXPECT_NE(WriteFileReplacing(dir_ / "folder", Bytes{1}), "");
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  EXPECT_EQ(FileCount(), 2u);  // no temporary file left behind

  // A write-protected file is refused, not replaced behind its owner's back (also as root).
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(WriteFileReplacing(path, Bytes{6}), "无法写入文件 " + path.string() + "（文件只读）");
  EXPECT_EQ(Read(path), (Bytes{4, 5}));
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
#ifdef _WIN32
  // No symbolic links without privileges and no mode bits to keep: replaced in place.
  EXPECT_EQ(WriteFileReplacing(path, Bytes{7}), "");
  EXPECT_EQ(Read(path), (Bytes{7}));
#else
  // Through a symbolic link the file behind it is written and the link stays; the new file keeps
  // the permissions of the one it replaces.
  fs::create_symlink(path, dir_ / "link.TRF732");
  EXPECT_EQ(WriteFileReplacing(dir_ / "link.TRF732", Bytes{7}), "");
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.TRF732"));
  EXPECT_EQ(Read(path), (Bytes{7}));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif

  // Temporary files a killed write left behind go with the next whole write; one that may still
  // be written by someone else (a few minutes old at most) and other files stay.
  const fs::path stale = dir_ / "a.TRF732.0000abcd.tmp";
  const fs::path fresh = dir_ / "a.TRF732.1234abcd.tmp";
  const fs::path other = dir_ / "a.TRF732.notes.tmp";
  for (const fs::path& p : {stale, fresh, other}) Write(p, "x");
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(1));
  fs::last_write_time(other, fs::file_time_type::clock::now() - std::chrono::hours(1));
  EXPECT_EQ(WriteFileReplacing(path, Bytes{8}), "");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(other));
}

// The serial code file: another program watches it, so the file itself is written, never
// replaced by a new one.
TEST_F(RecordFilesTest, OverwriteKeepsTheFileItself) {
  const fs::path path = dir_ / "code.txt";
  EXPECT_EQ(OverwriteFile(path, Bytes{1, 2, 3}), "");
  fs::create_hard_link(path, dir_ / "watched.txt");
  EXPECT_EQ(OverwriteFile(path, Bytes{4}), "");
  EXPECT_EQ(Read(dir_ / "watched.txt"), (Bytes{4}));
  EXPECT_EQ(OverwriteFile(path, Bytes{}), "");
  EXPECT_EQ(fs::file_size(path), 0u);
  EXPECT_EQ(FileCount(), 2u);

  // Refused, and left as they were: a write-protected file (also as root), a folder, a pipe
  // (opening it would wait for a reader forever), a missing folder, no name at all.
  EXPECT_EQ(OverwriteFile(path, Bytes{5}), "");
  fs::permissions(path, fs::perms::owner_read);
  EXPECT_EQ(OverwriteFile(path, Bytes{6}), "无法写入文件 " + path.string() + "（文件只读）");
  EXPECT_EQ(Read(path), (Bytes{5}));
  // Windows cannot delete a read-only file when the test's folder goes.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directory(dir_ / "folder");
  EXPECT_NE(OverwriteFile(dir_ / "folder", Bytes{1}), "");
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  EXPECT_NE(OverwriteFile(dir_ / "pipe", Bytes{1}), "");
#endif
  EXPECT_NE(OverwriteFile(dir_ / "no" / "code.txt", Bytes{1}), "");
  EXPECT_NE(OverwriteFile(fs::path(), Bytes{1}), "");
  EXPECT_NE(OverwriteFile(dir_ / "", Bytes{1}), "");
}

TEST_F(RecordFilesTest, RecentFilesKeepOrderAndExistingFiles) {
  std::vector<std::string> paths;
  for (int i = 0; i < 23; ++i) {
    paths.push_back((dir_ / ("r" + std::to_string(i) + ".TRF732")).string());
    Write(paths.back(), "x");
  }
  RecentFiles recent;
  recent.Load(dir_ / "missing.txt");
  EXPECT_TRUE(recent.entries().empty());

  // CR LF and LF lines, empty lines, entries whose file went away.
  Write(dir_ / "Reopen.txt",
        paths[0] + "\r\n\r\n" + paths[1] + "\n" + (dir_ / "gone").string() + "\r\n" + paths[2]);
  recent.Load(dir_ / "Reopen.txt");
  EXPECT_EQ(recent.entries(), (std::vector<std::string>{paths[0], paths[1], paths[2]}));

  recent.Add(paths[2], false);
  EXPECT_EQ(recent.entries(), (std::vector<std::string>{paths[2], paths[0], paths[1]}));
  std::string upper = paths[1];
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  recent.Add(upper, false);
  EXPECT_EQ(recent.entries().size(), 4u);
  recent.Add(paths[1], true);  // removes the upper-case entry and the old one
  EXPECT_EQ(recent.entries(), (std::vector<std::string>{paths[1], paths[2], paths[0]}));

  for (int i = 3; i < 20; ++i) recent.Add(paths[i], false);
  EXPECT_EQ(recent.entries().size(), 20u);
  EXPECT_EQ(recent.entries().back(), paths[0]);
  recent.Add(paths[20], false);  // the 21st distinct name drops the oldest
  EXPECT_EQ(recent.entries().size(), 20u);
  EXPECT_EQ(recent.entries().front(), paths[20]);
  EXPECT_EQ(recent.entries().back(), paths[2]);

  EXPECT_EQ(recent.Save(dir_ / "Reopen.txt"), "");
  const Bytes saved = Read(dir_ / "Reopen.txt");
  std::string expected;
  for (const auto& e : recent.entries()) expected += e + "\r\n";
  EXPECT_EQ(std::string(saved.begin(), saved.end()), expected);
  RecentFiles again;
  again.Load(dir_ / "Reopen.txt");
  EXPECT_EQ(again.entries(), recent.entries());

  // More than 20 lines on disk: 20 are kept, after the missing ones went.
  std::string many = (dir_ / "gone").string() + "\n";
  for (const auto& p : paths) many += p + "\n";
  Write(dir_ / "Reopen.txt", many);
  again.Load(dir_ / "Reopen.txt");
  EXPECT_EQ(again.entries(), std::vector<std::string>(paths.begin(), paths.begin() + 20));
}

TEST_F(RecordFilesTest, RecoveryCopyFollowsTheStore) {
  const fs::path copy_path = dir_ / "records.recovery";
  const fs::path link = dir_ / "link";  // a second name sees writes into the same file only
  RecoveryCopy copy(copy_path);
  EXPECT_FALSE(copy.Exists());
  EXPECT_EQ(copy.Read().status, RecoveryCopy::FoundStatus::kNone);

  RecordStore store;
  auto added = store.Add(MakeResult(1), 1.0, true);
  EXPECT_EQ(copy.Update(store, added.changed_offset, ""), "");
  EXPECT_EQ(Read(copy_path), store.image());
  fs::create_hard_link(copy_path, link);

  // Appends and an in-place overwrite patch the same file.
  Cable other;
  other.msn = "OTHER";
  added = store.Add(MakeResult(0, other), 2.0, true);
  EXPECT_EQ(copy.Update(store, added.changed_offset, ""), "");
  added = store.Add(MakeResult(1, other), 3.0, true);
  ASSERT_TRUE(added.replaced);
  EXPECT_EQ(copy.Update(store, added.changed_offset, ""), "");
  added = store.Add(MakeResult(1, {}, "F2"), 4.0, true);
  EXPECT_EQ(copy.Update(store, added.changed_offset, "/data/a.TRF732"), "");
  EXPECT_EQ(Read(link), store.image());
  const std::string name = "/data/a.TRF732";
  EXPECT_EQ(Read(copy_path.string() + ".name"), Bytes(name.begin(), name.end()));

  // A copy that changed size behind our back is written whole, as a new file.
  std::ofstream(copy_path, std::ios::binary | std::ios::app) << "junk";
  added = store.Add(MakeResult(1, {}, "F3"), 5.0, false);
  EXPECT_EQ(copy.Update(store, added.changed_offset, "/data/a.TRF732"), "");
  EXPECT_EQ(Read(copy_path), store.image());
  EXPECT_NE(Read(link), store.image());

  // So is one that went away.
  fs::remove(copy_path);
  added = store.Add(MakeResult(1, {}, "F3"), 6.0, false);
  EXPECT_EQ(copy.Update(store, added.changed_offset, "/data/a.TRF732"), "");
  EXPECT_EQ(Read(copy_path), store.image());

  // A store that shrank (a load) is written whole too.
  RecordStore small;
  small.Add(MakeResult(1), 1.0, false);
  EXPECT_EQ(copy.Update(small, 0, "b"), "");
  EXPECT_EQ(Read(copy_path), small.image());

  const auto found = copy.Read();
  ASSERT_EQ(found.status, RecoveryCopy::FoundStatus::kRead);
  EXPECT_EQ(found.image, small.image());
  EXPECT_EQ(found.file_name, "b");
  RecordStore restored;
  EXPECT_EQ(restored.Load(found.image).status, RecordStore::LoadStatus::kLoaded);
  EXPECT_EQ(restored.count(), 1u);

  copy.Remove();
  EXPECT_FALSE(copy.Exists());
  EXPECT_FALSE(fs::exists(copy_path.string() + ".name"));
  EXPECT_EQ(copy.Read().status, RecoveryCopy::FoundStatus::kNone);
  // After a removal the next update starts a fresh copy.
  EXPECT_EQ(copy.Update(small, small.image().size(), ""), "");
  EXPECT_EQ(Read(copy_path), small.image());
  EXPECT_EQ(copy.Read().file_name, "");
}

// The next run continues an earlier run's copy: what it records before the operator decides is
// appended to the copy in place, never written over the earlier records.
TEST_F(RecordFilesTest, RecoveryCopyOfAnEarlierRunIsContinued) {
  const fs::path copy_path = dir_ / "UnsavedRecords.TRF732";
  RecordStore earlier;
  {
    RecoveryCopy copy(copy_path);
    for (double time : {1.0, 2.0}) {
      const auto added = earlier.Add(MakeResult(1), time, false);
      ASSERT_EQ(copy.Update(earlier, added.changed_offset, "/data/a.TRF732"), "");
    }
  }
  const fs::path link = dir_ / "link";  // a second name sees writes into the same file only
  fs::create_hard_link(copy_path, link);

  RecoveryCopy copy(copy_path);
  const RecoveryCopy::Found found = copy.Read();
  ASSERT_EQ(found.status, RecoveryCopy::FoundStatus::kRead);
  EXPECT_EQ(found.image, earlier.image());
  EXPECT_EQ(found.file_name, "/data/a.TRF732");
  copy.Adopt(found);
  RecordStore joined;
  ASSERT_EQ(joined.Load(found.image).status, RecordStore::LoadStatus::kLoaded);
  const auto added = joined.Add(MakeResult(0, {}, "F2"), 3.0, false);
  EXPECT_EQ(copy.Update(joined, added.changed_offset, "/data/a.TRF732"), "");
  EXPECT_EQ(Read(link), joined.image());

  // Other records replace the copy in one step, even where a patch would fit.
  RecordStore other;
  for (int i = 0; i < 4; ++i) other.Add(MakeResult(0), 4.0 + i, false);
  ASSERT_GE(other.image().size(), joined.image().size());
  EXPECT_EQ(copy.Replace(other, ""), "");
  EXPECT_EQ(Read(copy_path), other.image());
  EXPECT_EQ(Read(link), joined.image());
  EXPECT_EQ(copy.Read().file_name, "");
}

// A copy that cannot be read is moved to a free name beside it, never left where the next
// record would overwrite it.
TEST_F(RecordFilesTest, RecoveryCopyThatCannotBeReadIsSetAside) {
  const fs::path copy_path = dir_ / "UnsavedRecords.TRF732";
  const fs::path name_path = dir_ / "UnsavedRecords.TRF732.name";
  RecoveryCopy copy(copy_path);

  // Larger than any record image can be (a sparse file: it costs no disk).
  std::ofstream(copy_path, std::ios::binary).put('x');
  fs::resize_file(copy_path, (uintmax_t{1} << 31) + 1);
  Write(name_path, "/data/a.TRF732");
  EXPECT_EQ(copy.Read().status, RecoveryCopy::FoundStatus::kUnreadable);
  RecoveryCopy::SetAsideResult moved = copy.SetAside();
  EXPECT_EQ(moved.error, "");
  EXPECT_EQ(moved.path, dir_ / "UnsavedRecords-1.TRF732");
  EXPECT_EQ(fs::file_size(moved.path), (uintmax_t{1} << 31) + 1);
  const std::string name = "/data/a.TRF732";
  EXPECT_EQ(Read(dir_ / "UnsavedRecords-1.TRF732.name"), Bytes(name.begin(), name.end()));
  EXPECT_FALSE(copy.Exists());
  EXPECT_FALSE(fs::exists(name_path));

  // Something that is no file at all; the first free name is the next one.
  fs::create_directories(copy_path / "inside");
  EXPECT_EQ(copy.Read().status, RecoveryCopy::FoundStatus::kUnreadable);
  moved = copy.SetAside();
  EXPECT_EQ(moved.error, "");
  EXPECT_EQ(moved.path, dir_ / "UnsavedRecords-2.TRF732");
  EXPECT_TRUE(fs::is_directory(dir_ / "UnsavedRecords-2.TRF732" / "inside"));
  EXPECT_EQ(copy.Read().status, RecoveryCopy::FoundStatus::kNone);

  // Where it cannot be moved, the message names it.
  RecoveryCopy unreachable(dir_ / "missing" / "UnsavedRecords.TRF732");
  moved = unreachable.SetAside();
  EXPECT_EQ(moved.path, fs::path());
  EXPECT_NE(moved.error.find((fs::path("missing") / "UnsavedRecords.TRF732").string()),
            std::string::npos)
      << moved.error;
}

TEST_F(RecordFilesTest, RecoveryCopyReportsAFolderItCannotWrite) {
  RecoveryCopy copy(dir_ / "missing" / "records.recovery");
  RecordStore store;
  const std::string message = copy.Update(store, 0, "");
  EXPECT_EQ(message.rfind("无法写入文件 ", 0), 0u) << message;
  EXPECT_FALSE(copy.Exists());

  // A name file that cannot be written is told, but the records still reach their copy.
  RecoveryCopy named(dir_ / "records.recovery");
  fs::create_directories(named.name_path());  // a folder where the name file goes
  store.Add(MakeResult(1, {}, "F1"), 1.0, false);
  EXPECT_NE(named.Update(store, 0, "a.TRF732"), "");
  EXPECT_EQ(Read(named.path()), store.image());
}

}  // namespace
}  // namespace kq
