/*
 * Tests "records show" on record files built in memory with RecordStore and saved with
 * WriteFileReplacing. Each record prints as two rows of 22 cells separated by " | " (D side then U
 * side), after a header row and before a totals line. Damaged or other-version files still print
 * the readable records, with one warning line on err. Refused files print only an error, and bad
 * command lines print the usage.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "tools/subcommand.h"
#include "tools/tests/tool_test_support.h"

namespace kq::tools {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class RecordsToolTest : public test_support::ToolTest {
 protected:
  // Writes the bytes to the test folder. An empty returned string means the write succeeded.
  // Returns the full path for the command line.
  std::string Save(const std::string& name, const Bytes& bytes) {
    const fs::path path = dir_ / name;
    EXPECT_EQ(WriteFileReplacing(path, bytes), "");
    return path.string();
  }
};

// The D side's 5012 shows as "5.01V" and the U side's 4987 as "4.99V". A failed sample also sets
// an open-voltage status of 6.
TestResult Sample(uint8_t passed, const std::string& asn) {
  TestResult r;
  r.ResultSize = kTestResultTag;
  r.HasResult = 1;
  r.Passed = passed;
  SetText(r.File.Name, "F1");
  r.File.ProductType = 1;
  r.DSide.Present = 1;
  r.DSide.OpenVoltage = 5012;
  r.DSide.OpenVoltageStatus = passed ? 0 : 6;
  r.DSide.MsnReply = kMsnReplyOk;
  SetText(r.DSide.MsnText, "MSN1");
  r.DSide.AsnReply = kAsnReplyOk;
  SetText(r.DSide.AsnText, asn);
  r.USide.Present = 1;
  r.USide.OpenVoltage = 4987;
  return r;
}

// Splits a printed row into its cells.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  size_t start = 0;
  // Splits only on the three-character " | ", so start skips past it. For example, "a | b | c"
  // gives {"a", "b", "c"}, and a line without a separator gives one cell.
  for (size_t bar; (bar = line.find(" | ", start)) != std::string::npos; start = bar + 3) {
    cells.push_back(line.substr(start, bar - start));
  }
  cells.push_back(line.substr(start));
  return cells;
}

TEST_F(RecordsToolTest, ShowsTwoLinesPerRecordAndTheTotals) {
  RecordStore store;
  store.New("2019.01.23");
  store.Add(Sample(1, "\xC6\xBB\xB9\xFB"), ToOleDate({2019, 1, 23, 12, 34, 56, 0}),
            false);  // GBK 苹果
  store.Add(Sample(0, "A2"), ToOleDate({2019, 1, 23, 12, 35, 7, 0}), false);
  store.Add(Sample(1, "A3"), ToOleDate({2019, 1, 24, 8, 0, 0, 0}), false);
  ASSERT_EQ(Run({"records", "show", Save("a.TRF732", store.image())}), kExitOk) << err_.str();
  EXPECT_EQ(err_.str(), "");

  const auto lines = Lines();
  // One header row, two rows for each of 3 records, and one totals line: 8 lines.
  ASSERT_EQ(lines.size(), 1u + 3 * 2 + 1);
  const auto header = Cells(lines[0]);
  ASSERT_EQ(header.size(), 22u);
  EXPECT_EQ(header[0], "序号");
  EXPECT_EQ(header[17], "7A(ASN)");
  EXPECT_EQ(header[21], "测试时间");

  const auto first = Cells(lines[1]);
  const auto first_lower = Cells(lines[2]);
  ASSERT_EQ(first.size(), 22u);
  ASSERT_EQ(first_lower.size(), 22u);
  EXPECT_EQ(first[0], "1");
  EXPECT_EQ(first[1], "5.01V");
  EXPECT_EQ(first_lower[1], "4.99V");
  // The GBK bytes of the ASN text are printed converted to UTF-8.
  EXPECT_EQ(first[17], "苹果");
  EXPECT_EQ(first[21], "2019-01-23 12:34:56");
  EXPECT_EQ(first_lower[0], "");
  EXPECT_EQ(first_lower[21], "");
  EXPECT_EQ(Cells(lines[3])[0], "2");
  EXPECT_EQ(Cells(lines[3])[17], "A2");
  EXPECT_EQ(Cells(lines[5])[21], "2019-01-24 08:00:00");
  // The yield is 2 passed of 3, about 66.67%, shown with one decimal as 66.7%.
  EXPECT_EQ(lines.back(), "总数量：3  良品数量：2  坏品数量：1  良品率：66.7%");
}

TEST_F(RecordsToolTest, EmptyFileShowsHeaderAndZeroYield) {
  RecordStore store;
  ASSERT_EQ(Run({"records", "show", Save("empty.TRF732", store.image())}), kExitOk);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  // With no records there are only the header and the totals, and the yield prints as 0.0%.
  EXPECT_EQ(lines[1], "总数量：0  良品数量：0  坏品数量：0  良品率：0.0%");
}

TEST_F(RecordsToolTest, WarningsGoToStandardErrorAndTheRecordsAreShown) {
  RecordStore store;
  for (const char* asn : {"A1", "A2", "A3"}) store.Add(Sample(1, asn), 43488.5, false);
  const std::vector<size_t>& records = store.positions();

  Bytes other = store.image();
  // "other" changes one header field. The file still loads with a version warning, and all three
  // records are shown.
  PutI32(&other[44], 480);
  Bytes damaged = store.image();  // the second record's length runs past the end, its data is hit
  PutI32(&damaged[records[1] - 5], 1 << 30);
  PutI32(&damaged[records[1]], -7);
  Bytes skipped = store.image();  // the third record's test file lies behind it
  PutI32(&skipped[records[2]], static_cast<int32_t>(records[2]));
  const struct {
    const char* name;
    Bytes bytes;
    std::string warning;
    size_t total;
  } cases[] = {
      {"other.TRF732", other, "这是另外一个版本()的软件生成的文件，用这个版本打开可能出错！", 3},
      {"damaged.TRF732", damaged, "文件已损坏，有477字节无法读取，已跳过。", 2},
      {"skipped.TRF732", skipped, "文件中有1个记录无法读取，已跳过。", 2},
  };
  for (const auto& c : cases) {
    const std::string path = Save(c.name, c.bytes);
    ASSERT_EQ(Run({"records", "show", path}), kExitOk) << c.name;
    // One line, said once.
    const std::string err = err_.str();
    // rfind at position 0 returning 0 means err starts with the prefix, the path and the warning.
    EXPECT_EQ(err.rfind("kq742-tool records: '" + path + "': " + c.warning, 0), 0u) << err;
    // A single newline means the warning is printed once and nothing else is printed.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // One header row, two rows per readable record, and the totals line.
    EXPECT_EQ(Lines().size(), 1 + 2 * c.total + 1) << c.name;
    EXPECT_EQ(Lines().back().rfind("总数量：" + std::to_string(c.total) + " ", 0), 0u)
        << Lines().back();
  }
}

TEST_F(RecordsToolTest, RefusedFilesFailWithTheOperatorsMessage) {
  RecordStore store;
  store.Add(Sample(1, "A1"), 43488.5, false);
  Bytes newer = store.image();
  // "newer" gets the newer-version message. A changed first byte and a 47-byte file get the format
  // error. A missing file's message names the file.
  PutI32(&newer[24], 201);
  Bytes wrong = store.image();
  wrong[0] = 'X';
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {Save("newer.TRF732", newer), "这是新版本软件生成的记录文件，请用新版本打开！"},
      {Save("wrong.TRF732", wrong), "文件格式错误！"},
      {Save("short.TRF732", Bytes(47, 0)), "文件格式错误！"},
      {(dir_ / "missing.TRF732").string(), "missing.TRF732"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run({"records", "show", c.path}), kExitFailure) << c.path;
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
    EXPECT_EQ(err_.str().rfind("kq742-tool records: ", 0), 0u) << err_.str();
    // A refused file prints nothing on out, not even the header.
    EXPECT_EQ(out_.str(), "") << c.path;
  }
}

TEST_F(RecordsToolTest, BadCommandLinesPrintTheUsage) {
  const std::vector<std::string> cases[] = {
      {"records"}, {"records", "show"}, {"records", "show", "a", "b"}, {"records", "list", "a"}};
  for (const auto& args : cases) {
    EXPECT_EQ(Run(args), kExitUsage) << testing::PrintToString(args);
    EXPECT_NE(err_.str().find("usage: kq742-tool records show FILE"), std::string::npos);
  }
  // "help" at the top level prints the usage on out and succeeds.
  EXPECT_EQ(Run({"help"}), kExitOk);
  EXPECT_NE(out_.str().find("records"), std::string::npos);
}

}  // namespace
}  // namespace kq::tools
