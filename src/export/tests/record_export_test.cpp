// The workbook export, checked by reading the written files back with openpyxl: what a
// spreadsheet program would see, not what we asked libxlsxwriter for.
#include "export/record_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "core/record_file.h"
#include "core/result_text.h"
#include "core/test_file.h"
#include "core/test_result.h"

namespace kq {
namespace {

namespace fs = std::filesystem;

// ---- Reading a workbook back --------------------------------------------------------------------

struct SheetCell {
  std::string type;  // "s" text, "n" blank (or a number, which the export never writes)
  std::string value;
  std::string number_format;
  std::string font_size;
  std::string font_colour;  // "FF808080"; "theme1" or "-" when the cell sets no colour
  std::string fill;         // "solid" or "-"
  std::string fill_colour;
  std::string left, top, bottom, right;  // "thin" or "-"
  std::string alignment;                 // "right" or "-"
};

struct SheetColumn {
  double width = 0;
  std::string number_format;
  std::string font_size;
};

struct Workbook {
  int sheets = 0;
  int formulas = -1;
  std::map<int, SheetColumn> columns;              // by 1-based column; one column per entry
  std::map<std::pair<int, int>, SheetCell> cells;  // by (row, column), 1-based
  std::string error;                               // the reader's complaint, if any

  const SheetCell* At(int row, int column) const {
    const auto it = cells.find({row, column});
    return it == cells.end() ? nullptr : &it->second;
  }
};

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool ReaderAvailable() {
  const std::string command = std::string(KQ742_PYTHON) + " -c 'import openpyxl' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

Workbook ReadBack(const fs::path& xlsx, const fs::path& scratch) {
  Workbook book;
  const fs::path out = scratch / "dump.txt";
  const fs::path err = scratch / "dump.err";
  const std::string command = std::string(KQ742_PYTHON) + " '" + KQ742_READ_WORKBOOK + "' '" +
                              xlsx.string() + "' >'" + out.string() + "' 2>'" + err.string() + "'";
  if (std::system(command.c_str()) != 0) {
    book.error = ReadText(err);
    return book;
  }
  std::istringstream lines(ReadText(out));
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> f = SplitTabs(line);
    if (f[0] == "sheets") {
      book.sheets = std::stoi(f[1]);
    } else if (f[0] == "formulas") {
      book.formulas = std::stoi(f[1]);
    } else if (f[0] == "column" && f.size() == 6) {
      for (int c = std::stoi(f[1]); c <= std::stoi(f[2]); ++c) {
        book.columns[c] = {std::stod(f[3]), f[4], f[5]};
      }
    } else if (f[0] == "cell" && f.size() == 15) {
      book.cells[{std::stoi(f[1]), std::stoi(f[2])}] = {
          f[3], f[4] == "-" ? "" : f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12], f[13],
          f[14]};
    } else {
      book.error = "unexpected line: " + line;
    }
  }
  return book;
}

// ---- Expected colours ---------------------------------------------------------------------------

enum class Paint { kNone, kBlack, kExempt, kBlue, kRed };

const char* PaintName(Paint p) {
  switch (p) {
    case Paint::kNone:
      return "no colour";
    case Paint::kBlack:
      return "black";
    case Paint::kExempt:
      return "grey on light turquoise";
    case Paint::kBlue:
      return "blue";
    case Paint::kRed:
      return "red";
  }
  return "?";
}

// What the reader saw, as one of the paints the sheet may use (or a description of anything
// else, which fails the comparison).
std::string SeenPaint(const SheetCell& c) {
  const bool no_fill = c.fill == "-";
  const bool no_ink = c.font_colour == "-" || c.font_colour.rfind("theme", 0) == 0;
  if (no_fill && no_ink) return PaintName(Paint::kNone);
  if (no_fill && c.font_colour == "FF000000") return PaintName(Paint::kBlack);
  if (no_fill && c.font_colour == "FF0000FF") return PaintName(Paint::kBlue);
  if (no_fill && c.font_colour == "FFFF0000") return PaintName(Paint::kRed);
  if (c.fill == "solid" && c.fill_colour == "FFCCFFFF" && c.font_colour == "FF808080") {
    return PaintName(Paint::kExempt);
  }
  return "font " + c.font_colour + ", fill " + c.fill + " " + c.fill_colour;
}

Paint PaintOf(int status) {
  switch (status) {
    case 0:
      return Paint::kBlack;
    case 1:
      return Paint::kExempt;
    case 2:
      return Paint::kBlue;
    default:
      return Paint::kRed;
  }
}

// What libxlsxwriter stores for a width: whole pixels of the 7-pixel digit plus 5 pixels of
// padding, back in digit widths, truncated to 1/256.
double StoredWidth(double width) {
  return std::floor((std::floor(width * 7 + 0.5) + 5) / 7 * 256) / 256;
}

// ---- Records ------------------------------------------------------------------------------------

// Test files and records hold GBK bytes; this stands in for the real conversion with the one
// character the tests use, and leaves every other byte as it is.
std::string FakeGbk(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    if (bytes.substr(i, 2) == "\xB2\xE2") {
      out += "测";
      i += 2;
    } else {
      out += bytes[i++];
    }
  }
  return out;
}

std::string TimeText(double ole) { return "time " + std::to_string(ole); }

TestResult GoodResult() {
  TestResult r;
  r.ResultSize = kTestResultTag;
  r.HasResult = 1;
  r.Passed = 1;
  r.File = DefaultTestFile();
  SetText(r.File.Name, "USB-L 1m");
  for (SideResult* s : {&r.DSide, &r.USide}) {
    s->Present = 1;
    s->Orientation = 1;
    s->OpenVoltage = 5012;
    s->LowLoadVoltage = 4950;
    s->LowLoadResistance = -1;
    s->HighLoadVoltage = 4800;
    s->HighLoadResistance = 0.5f;
    s->DpConnection = 10;
    s->DpResistance = 123;
    s->DmConnection = 8;
    s->DmVoltage = 2400;
    s->HostShield = 3;
    s->ClientShield = 10;
    s->ChipIdReply = kChipIdReplyOk;
    s->ChipId = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    s->ChipInfoReply = kChipInfoReplyOk;
    s->ChipInfo = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9};
    s->MsnReply = kMsnReplyOk;
    SetText(s->MsnText, "C4H1234");
    s->AsnReply = kAsnReplyOk;
    SetText(s->AsnText, "F0T5678");
    s->IDResistance = 510;
    s->QuiescentCurrent = 12;
  }
  return r;
}

// The cases the sheet has to tell apart, one record each.
std::vector<TestResult> SampleResults() {
  std::vector<TestResult> results(5, GoodResult());
  // 1: failed; the U side's open voltage out of limits, D+ not tested, and the over-voltage
  // item failed on the U side alone, which shows in the U row although that row is empty there.
  results[1].Passed = 0;
  results[1].USide.OpenVoltageStatus = kStatusOutOfLimits;
  results[1].DSide.DpStatus = kStatusNotTested;
  results[1].USide.OverVoltageStatus = kStatusOutOfLimits;
  // 2: the light load exempt on both sides; another test file, without the chip solution check
  // (exempt on both rows, since the item has no status byte of its own).
  results[2].File.CheckSolution = 0;
  results[2].DSide.LowLoadStatus = kStatusExempt;
  results[2].USide.LowLoadStatus = kStatusExempt;
  // It is a peripheral: the over-voltage column holds the GND line, failed on both sides.
  results[2].File.ProductType = 4;
  results[2].DSide.OverVoltageCode = 4200;
  results[2].DSide.GndLineStatus = kStatusOpen;
  results[2].USide.GndLineStatus = kStatusGndOpen;
  // 3: the heavy load exempt on the U side only; an MSN in GBK with a byte no decoder knows.
  results[3].USide.HighLoadStatus = kStatusExempt;
  SetText(results[3].DSide.MsnText,
          "\xB2\xE2"
          "AB\xFF");
  // 4: a single-sided cable: nothing measured on U, every U item exempt.
  SideResult& u = results[4].USide;
  u = SideResult{};
  for (uint8_t SideResult::*status :
       {&SideResult::OpenVoltageStatus, &SideResult::QuiescentCurrentStatus,
        &SideResult::LowLoadStatus, &SideResult::HighLoadStatus, &SideResult::OverVoltageStatus,
        &SideResult::MaxCurrentStatus, &SideResult::DpStatus, &SideResult::DmStatus,
        &SideResult::HostShieldStatus, &SideResult::ClientShieldStatus,
        &SideResult::ChipProtocolStatus, &SideResult::DQLowLevelStatus, &SideResult::ChipIdStatus,
        &SideResult::MsnStatus, &SideResult::AsnStatus, &SideResult::PowerSwitchStatus,
        &SideResult::StandbyVoltageStatus, &SideResult::StandbyLoadStatus,
        &SideResult::IDResStatus}) {
    u.*status = kStatusExempt;
  }
  return results;
}

constexpr double kFirstTime = 45000.25;

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ReaderAvailable()) GTEST_SKIP() << KQ742_PYTHON << " with openpyxl is needed";
    dir_ =
        fs::temp_directory_path() / ("kq742-export-test-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  static RecordStore SampleStore() {
    RecordStore store;
    double time = kFirstTime;
    for (const TestResult& r : SampleResults()) store.Add(r, time++, false);
    return store;
  }

  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// Every record cell as the record views give it: texts, frame and colours, row by row.
TEST_F(ExportTest, RecordRowsHoldTheViewTextsFramedAndColoured) {
  const RecordStore store = SampleStore();
  const fs::path path = dir_ / "records.xlsx";
  std::ofstream(path) << "an older file, replaced";
  std::vector<size_t> progress;
  ASSERT_EQ(ExportRecordsXlsx(store, path, &FakeGbk, &TimeText,
                              [&](size_t done) { progress.push_back(done); }),
            "");
  EXPECT_EQ(progress, (std::vector<size_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"records.xlsx"});

  const Workbook book = ReadBack(path, dir_);
  ASSERT_EQ(book.error, "");
  EXPECT_EQ(book.sheets, 1);
  EXPECT_EQ(book.formulas, 0);

  for (size_t k = 0; k < store.count(); ++k) {
    const TestRecord record = store.Record(k);
    const TestFile file = store.RecordTestFile(k);
    for (int column = 1; column <= kRecordColumnCount; ++column) {
      RecordCellText want = RecordCell(file, record.DSide, record.USide, column - 1,
                                       RecordView::kSpreadsheet, &FakeGbk);
      if (column == 1) {
        want.upper = std::to_string(k);
        want.upper_status = want.lower_status = record.Passed != 0 ? 0 : 6;
      }
      if (column == kRecordColumnCount) want.upper = TimeText(record.Time);
      want.upper = ValidUtf8(want.upper);

      for (const bool d_row : {true, false}) {
        const int row = static_cast<int>(2 * k) + (d_row ? 2 : 3);
        const std::string where = "record " + std::to_string(k) + (d_row ? " D" : " U") +
                                  ", column " + std::to_string(column);
        const SheetCell* cell = book.At(row, column);
        ASSERT_NE(cell, nullptr) << where;
        const std::string& text = d_row ? want.upper : want.lower;
        EXPECT_EQ(cell->value, text) << where;
        EXPECT_EQ(cell->type, text.empty() ? "n" : "s") << where;
        EXPECT_EQ(cell->number_format, "@") << where;
        EXPECT_EQ(cell->font_size, "9.0") << where;
        EXPECT_EQ(cell->left, "thin") << where;
        EXPECT_EQ(cell->right, "-") << where;
        EXPECT_EQ(cell->top, d_row ? "thin" : "-") << where;
        EXPECT_EQ(cell->bottom, d_row ? "-" : "thin") << where;
        EXPECT_EQ(cell->alignment, "-") << where;
        Paint paint = PaintOf(d_row ? want.upper_status : want.lower_status);
        if (!d_row && want.lower_status == 1 && want.upper_status != 1) paint = Paint::kNone;
        EXPECT_EQ(SeenPaint(*cell), PaintName(paint)) << where;
      }
    }
  }
}

// The same sheet seen at the places where the cases differ, with the texts written out: these
// do not lean on the texts and statuses the library computes.
TEST_F(ExportTest, TheCasesShowAsOperatorsKnowThem) {
  const fs::path path = dir_ / "records.xlsx";
  ASSERT_EQ(ExportRecordsXlsx(SampleStore(), path, &FakeGbk, &TimeText), "");
  const Workbook book = ReadBack(path, dir_);
  ASSERT_EQ(book.error, "");

  struct Expect {
    const char* what;
    int row, column;
    std::string value;
    Paint paint;
  };
  const Expect cases[] = {
      {"first record number is 0", 2, 1, "0", Paint::kBlack},
      {"number column of the U row is empty", 3, 1, "", Paint::kBlack},
      {"failed record's number", 4, 1, "1", Paint::kRed},
      {"failed record's U row", 5, 1, "", Paint::kRed},
      {"U side out of limits", 5, 2, "5.01V", Paint::kRed},
      {"D side not tested", 4, 7, "未测", Paint::kBlue},
      {"U failure in a D-only column", 5, 5, "", Paint::kRed},
      {"exempt on both sides: D", 6, 3, "免测", Paint::kExempt},
      {"exempt on both sides: U", 7, 3, "免测", Paint::kExempt},
      {"peripheral's GND line: the value in its colour", 6, 5, "4.20V", Paint::kRed},
      {"peripheral's GND line: U row", 7, 5, "", Paint::kRed},
      {"exempt on U only: D", 8, 4, "4.80V(0.50Ω)", Paint::kBlack},
      {"exempt on U only: U", 9, 4, "免测", Paint::kNone},
      {"single-sided: U", 11, 2, "免测", Paint::kNone},
      {"single-sided: D", 10, 2, "5.01V", Paint::kBlack},
      {"chip protocol: D", 2, 11, "B:iOS6", Paint::kBlack},
      {"chip protocol: U", 3, 11, "B:CMD74-OK", Paint::kBlack},
      {"chip ID keeps its last blank", 2, 12, "01 02 03 04 05 06 ", Paint::kBlack},
      {"chip information, first half", 2, 16, "A0 A1 A2 A3 A4 ", Paint::kBlack},
      {"chip information, second half", 3, 16, "A5 A6 A7 A8 A9 ", Paint::kBlack},
      {"chip solution not checked: D", 6, 19, "免测", Paint::kExempt},
      {"chip solution not checked: U", 7, 19, "", Paint::kExempt},
      {"chip solution checked: U", 3, 19, "", Paint::kBlack},
      {"MSN decoded, bad byte replaced", 8, 17, "测AB\xEF\xBF\xBD", Paint::kBlack},
      {"time", 2, 22, TimeText(kFirstTime), Paint::kBlack},
      {"time of the last record", 10, 22, TimeText(kFirstTime + 4), Paint::kBlack},
      {"no time in the U row", 3, 22, "", Paint::kBlack},
  };
  for (const Expect& e : cases) {
    const SheetCell* cell = book.At(e.row, e.column);
    ASSERT_NE(cell, nullptr) << e.what;
    EXPECT_EQ(cell->value, e.value) << e.what;
    EXPECT_EQ(SeenPaint(*cell), PaintName(e.paint)) << e.what;
  }
}

// Header, columns and summary; nothing else on the sheet.
TEST_F(ExportTest, HeaderColumnsAndSummary) {
  const fs::path path = dir_ / "records.xlsx";
  ASSERT_EQ(ExportRecordsXlsx(SampleStore(), path, &FakeGbk, &TimeText), "");
  const Workbook book = ReadBack(path, dir_);
  ASSERT_EQ(book.error, "");

  ASSERT_EQ(book.columns.size(), size_t{kRecordColumnCount});
  for (int c = 1; c <= kRecordColumnCount; ++c) {
    const SheetColumn& column = book.columns.at(c);
    EXPECT_EQ(column.width, StoredWidth(kExportColumnWidths[c - 1])) << "column " << c;
    EXPECT_EQ(column.number_format, "@") << "column " << c;
    EXPECT_EQ(column.font_size, "9.0") << "column " << c;

    const SheetCell* header = book.At(1, c);
    ASSERT_NE(header, nullptr) << "header " << c;
    EXPECT_EQ(header->value, RecordColumnHeader(c - 1));
    EXPECT_EQ(header->fill, "solid") << "header " << c;
    EXPECT_EQ(header->fill_colour, "FFCCFFCC") << "header " << c;
    EXPECT_EQ(header->left, "thin") << "header " << c;
    EXPECT_EQ(header->top + header->bottom + header->right, "---") << "header " << c;
    EXPECT_EQ(header->number_format, "@") << "header " << c;
    EXPECT_EQ(header->font_size, "9.0") << "header " << c;
  }
  EXPECT_EQ(book.At(1, 1)->value, "序号");
  EXPECT_EQ(book.At(1, 22)->value, "测试时间");
  // 4.5 → 37 pixels → 5.285…: the stored width carries the padding.
  EXPECT_EQ(book.columns.at(1).width, 1353.0 / 256);

  // Five records, one of them bad: the summary starts at row 2 · 5 + 3.
  const std::pair<std::string, std::string> summary[] = {
      {"记录总数", "5"}, {"良品", "4"}, {"坏品", "1"}, {"良品率", "80.0%"}};
  for (int i = 0; i < 4; ++i) {
    const SheetCell* label = book.At(13 + i, 3);
    const SheetCell* value = book.At(13 + i, 4);
    ASSERT_NE(label, nullptr) << summary[i].first;
    ASSERT_NE(value, nullptr) << summary[i].first;
    EXPECT_EQ(label->value, summary[i].first);
    EXPECT_EQ(label->alignment, "right") << summary[i].first;
    EXPECT_EQ(value->value, summary[i].second) << summary[i].first;
    EXPECT_EQ(value->type, "s") << summary[i].first;  // a count is text too
    EXPECT_EQ(value->alignment, "-") << summary[i].first;
    for (const SheetCell* c : {label, value}) {
      EXPECT_EQ(c->number_format, "@") << summary[i].first;
      EXPECT_EQ(c->font_size, "9.0") << summary[i].first;
    }
  }
  // Header, 5 × 2 record rows of 22 cells, and the eight summary cells: nothing more.
  EXPECT_EQ(book.cells.size(), size_t{22 * 11 + 8});
}

TEST_F(ExportTest, NoRecordsGiveTheSummaryAlone) {
  const fs::path path = dir_ / "empty.xlsx";
  size_t progress_calls = 0;
  ASSERT_EQ(
      ExportRecordsXlsx(RecordStore(), path, nullptr, &TimeText, [&](size_t) { ++progress_calls; }),
      "");
  EXPECT_EQ(progress_calls, 0u);
  const Workbook book = ReadBack(path, dir_);
  ASSERT_EQ(book.error, "");
  EXPECT_EQ(book.cells.size(), size_t{22 + 8});
  const std::pair<std::string, std::string> summary[] = {
      {"记录总数", "0"}, {"良品", "0"}, {"坏品", "0"}, {"良品率", "0.0%"}};
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(book.At(3 + i, 3), nullptr) << i;
    ASSERT_NE(book.At(3 + i, 4), nullptr) << i;
    EXPECT_EQ(book.At(3 + i, 3)->value, summary[i].first);
    EXPECT_EQ(book.At(3 + i, 4)->value, summary[i].second);
  }
}

// A failed export names the file and says why, and leaves nothing behind.
TEST_F(ExportTest, FailuresNameTheFileAndLeaveNothing) {
  const RecordStore store = SampleStore();

  const fs::path no_folder = dir_ / "missing" / "records.xlsx";
  const std::string missing = ExportRecordsXlsx(store, no_folder, nullptr, &TimeText);
  EXPECT_NE(missing.find(no_folder.string()), std::string::npos) << missing;
  EXPECT_NE(missing.find("No such file or directory"), std::string::npos) << missing;
  EXPECT_FALSE(fs::exists(dir_ / "missing"));

  // The workbook is complete, but it cannot take the place of a folder.
  const fs::path folder = dir_ / "taken.xlsx";
  fs::create_directories(folder / "inside");
  const std::string taken = ExportRecordsXlsx(store, folder, nullptr, &TimeText);
  EXPECT_NE(taken.find(folder.string()), std::string::npos) << taken;
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"taken.xlsx"});
}

TEST(ValidUtf8, KeepsCharactersAndReplacesEveryStrayByte) {
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"CMD74-OK", "CMD74-OK"},
      {"免测 Ω é 𝄞", "免测 Ω é 𝄞"},
      {"A\xFF"
       "B",
       "A" + r + "B"},      // never a UTF-8 byte
      {"\x80", r},          // continuation without a lead
      {"\xE6\xB5", r + r},  // cut short at the end
      {"\xE6\xB5"
       "A",
       r + r + "A"},                        // cut short before a character
      {"\xC0\x80", r + r},                  // overlong NUL
      {"\xE0\x80\x80", r + r + r},          // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF5\x80\x80\x80", r + r + r + r},  // lead byte beyond Unicode
      {"\xEF\xBF\xBE", r + r + r},          // U+FFFE: not allowed in XML
      {"\xEF\xBF\xBD", r},                  // U+FFFD itself stays
      {"\xB2\xE2", r + r},                  // GBK that nobody decoded
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(ValidUtf8(in), want) << ::testing::PrintToString(in);
  }
}

}  // namespace
}  // namespace kq
