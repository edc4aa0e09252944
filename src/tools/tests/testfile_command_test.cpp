/*
 * Runs the testfile subcommand on single and batch test-file profiles and checks that show and
 * check read them the way the test-file editor does. That means the same fields in the editor's
 * order, the same validation messages and the same header checks. TestFileToolTest keeps its own
 * temporary folder and captured streams instead of using the shared tool fixture. It writes files
 * either through ProfileFile or as raw text, for headers a ProfileFile would not produce.
 * DefaultRecord builds records through the editor's form so that they carry the editor's defaults,
 * and the last test checks GbkToUtf8 directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/profile.h"
#include "core/test_file.h"
#include "core/test_file_form.h"
#include "core/test_file_format.h"
#include "tools/gbk.h"
#include "tools/subcommand.h"

namespace kq::tools {
namespace {

namespace fs = std::filesystem;

// The record the editor makes from the defaults of a kind, with a valid current limit.
TestFile DefaultRecord(DefaultKind kind) {
  // The form starts from an empty record and converts back onto an empty record, so every field
  // the form does not set stays at its empty value.
  TestFileForm form = FormFromTestFile(TestFile{});
  ApplyDefaults(kind, form);
  form.texts["edLimitCurrent"] = "2.00";
  return TestFileFromForm(form, TestFile{});
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search restarts one past each hit, so overlapping hits count: "aa" occurs twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class TestFileToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random suffix keeps concurrent runs from sharing a folder. TearDown removes the folder
    // with everything in it.
    dir_ = fs::temp_directory_path() /
           ("kq742-testfile-test-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::string Save(const std::string& name, const ProfileFile& file) {
    const std::string path = Path(name);
    // EXPECT is used rather than ASSERT, so a failed save is reported but the path is still
    // returned, and the run fails later at the command.
    EXPECT_TRUE(file.Save(path).ok) << path;
    return path;
  }
  std::string SaveText(const std::string& name, const std::string& text) {
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::string SingleFile(const TestFile& record, const std::string& name = "one.CHT742") {
    ProfileFile file;
    // The header comes first, then the record under the single-file section name.
    WriteSingleTestFileHeader(file);
    WriteTestFile(file, kSingleTestFileSection, record);
    return Save(name, file);
  }

  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return Dispatch(args, out_, err_);
  }

  fs::path dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(TestFileToolTest, ShowsASingleTestFileAsTheEditorDoes) {
  TestFile record = DefaultRecord(DefaultKind::kAppleChargingPlug);
  record.ProductType = 7;  // beyond the list
  // 4815 is shown as 4.82 V, rounded to two places.
  record.MinOpenVoltage = 4815;
  SetText(record.Memo, std::string("\xc6\xbb\xb9\xfb\r\nline 2"));
  const std::string path = SingleFile(record);

  ASSERT_EQ(Run({"testfile", "show", path}), kExitOk) << err_.str();
  const std::string out = out_.str();
  EXPECT_EQ(err_.str(), "");
  // The output opens with the record's heading, numbered from 01.
  EXPECT_EQ(out.rfind("测试文件 01\n", 0), 0u) << out;
  for (const char* line : {
           "  Name: 苹果充电头\n", "  ProductType: 7 (列表中没有这一项)\n",
           "  Interface: 双面测试\n", "  OutputVoltage: 5.00 V\n", "  LimitCurrent: 2.00 A\n",
           "  MinOpenVoltage: 4.82 V\n", "  MaxQuiescentCurrent: 20.00 mA\n",
           "  SampleTime: 0.01 s\n", "  DpType: D+D-短路\n", "  MaxDpRes: 30.0 Ω\n",
           "  MinIDRes: 4.6 kΩ\n", "  DSideRes: 116 mΩ\n", "  AutoStart: 检测到插头插入\n",
           "  CheckStandbyVoltage: 否\n", "  CheckDp: 是\n", "  AdjustResult: 否\n",
           "  Memo: 苹果 line 2\n",  // a line break is stored as a blank
       }) {
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }
  // Every control of the editor once, in the editor's order.
  for (const NumberControl& c : NumberControls()) {
    // Each number, list and check control's field appears exactly once, at the start of an
    // indented line.
    EXPECT_EQ(Count(out, std::string("\n  ") + c.field + ": "), 1u) << c.field;
  }
  for (const ListControl& c : ListControls()) {
    EXPECT_EQ(Count(out, std::string("\n  ") + c.field + ": "), 1u) << c.field;
  }
  for (const CheckControl& c : CheckControls()) {
    EXPECT_EQ(Count(out, std::string("\n  ") + c.field + ": "), 1u) << c.field;
  }
  // There are 74 indented lines in all. Each field line follows a line break, so the heading adds
  // none.
  EXPECT_EQ(Count(out, "\n  "), 74u);
  EXPECT_LT(out.find("  Name:"), out.find("  ProductType:"));
  EXPECT_LT(out.find("  OutputVoltage:"), out.find("  MinOpenVoltage:"));
  EXPECT_LT(out.find("  AdjustResult:"), out.find("  DSideRes:"));
  EXPECT_LT(out.find("  Memo:"), out.find("  StartTime:"));

  ASSERT_EQ(Run({"testfile", "check", path}), kExitOk) << err_.str();
  // check prints one verdict line per record.
  EXPECT_EQ(out_.str(), "测试文件 01: OK\n");

  // Texts as a file from the field holds them, backslashes and all.
  const std::string field = SaveText("field.CHT742",
                                     "[HEADER]\r\nFileType=KQ-732SingleTestFile\r\nVersion=200\r\n"
                                     "[TestFile]\r\nName=USB\\C-1\r\nMemo=D:\\new\\test\r\n");
  ASSERT_EQ(Run({"testfile", "show", field}), kExitOk) << err_.str();
  // Backslashes in the texts are printed as they stand, not read as escapes.
  EXPECT_NE(out_.str().find("  Name: USB\\C-1\n"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("  Memo: D:\\new\\test\n"), std::string::npos) << out_.str();
}

TEST_F(TestFileToolTest, ChecksEveryRecordOfABatchFile) {
  ProfileFile file;
  WriteBatchTestFileHeader(file);
  // The count in the header, not the sections present, decides how many records are read.
  file.WriteInteger("HEADER", "TestFileCount", 3);
  TestFile bad = DefaultRecord(DefaultKind::kUsbCable);
  bad.MaxDpRes = 1500;  // 150 Ω
  const TestFile records[] = {DefaultRecord(DefaultKind::kAppleDataCable), bad,
                              DefaultRecord(DefaultKind::kAppleDataPlug)};
  for (int n = 0; n < 3; ++n) WriteTestFile(file, BatchSectionName(n), records[n]);
  // Sections beyond the count are not imported.
  WriteTestFile(file, BatchSectionName(3), bad);
  const std::string path = Save("all.BTF742", file);

  // One failing record makes the whole check fail, while every record still gets its own line.
  EXPECT_EQ(Run({"testfile", "check", path}), kExitFailure);
  EXPECT_EQ(out_.str(),
            "测试文件 01: OK\n"
            "测试文件 02: D+直通电阻上限错误,请设成0-100Ω\n"
            "测试文件 03: OK\n");

  ASSERT_EQ(Run({"testfile", "show", path}), kExitOk) << err_.str();
  const std::string out = out_.str();
  EXPECT_EQ(Count(out, "测试文件 "), 3u);
  EXPECT_LT(out.find("测试文件 01\n  Name: 苹果数据线\n"),
            out.find("测试文件 02\n  Name: 普通USB线\n"));
  EXPECT_NE(out.find("测试文件 03\n  Name: 苹果数据头\n"), std::string::npos);
  // This interface text differs from the single file's because it comes from the defaults of
  // another kind.
  EXPECT_NE(out.find("  Interface: 单面测式\n"), std::string::npos);
  EXPECT_NE(out.find("  MaxDpRes: 150.0 Ω\n"), std::string::npos);

  // No test files to import: nothing fails.
  file.WriteInteger("HEADER", "TestFileCount", 0);
  const std::string empty = Save("empty.BTF742", file);
  EXPECT_EQ(Run({"testfile", "check", empty}), kExitOk);
  EXPECT_EQ(out_.str(), "没有测试文件 (TestFileCount = 0)\n");
}

TEST_F(TestFileToolTest, HeadersAreCheckedLikeTheEditorDoes) {
  const std::string body = "[TestFile]\r\nName=x\r\n";
  const std::string newer = SaveText(
      "newer.CHT742", "[HEADER]\r\nFileType=KQ-732SingleTestFile\r\nVersion=201\r\n" + body);
  // A newer version only warns on the error stream; the file is still read and checked.
  EXPECT_EQ(Run({"testfile", "check", newer}), kExitOk);
  EXPECT_NE(err_.str().find("这个文件是新版本软件生成的"), std::string::npos);
  EXPECT_EQ(out_.str(), "测试文件 01: OK\n");  // a section of defaults only

  // An unset FileType prints as empty, and bytes not valid as GBK show as \x escapes. A Version
  // that is not a number, or one missing as in the batch case, is reported as unknown.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {body, "文件格式错误,这是\n"},
      {"[HEADER]\r\nFileType=KQ-732Options\r\nVersion=200\r\n" + body,
       "文件格式错误,这是KQ-732Options\n"},
      {"[HEADER]\r\nFileType=\xb2\xe2\xca\xd4\xff\r\n", "文件格式错误,这是测试\\xFF\n"},
      {"[HEADER]\r\nFileType=KQ-732SingleTestFile\r\nVersion=abc\r\n" + body, "文件版本未知。\n"},
      {"[HEADER]\r\nFileType=KQ-732BatchTestFile\r\nTestFileCount=1\r\n[TestFile0]\r\n",
       "文件版本未知。\n"},
  };
  // Each damaged header fails both commands the same way: nothing on standard output, and only the
  // message after the tool prefix on the error stream.
  for (const auto& c : cases) {
    const std::string path = SaveText("case.CHT742", c.text);
    for (const char* command : {"show", "check"}) {
      EXPECT_EQ(Run({"testfile", command, path}), kExitFailure) << c.text;
      EXPECT_EQ(out_.str(), "") << c.text;
      EXPECT_EQ(err_.str(), "kq742-tool testfile: " + c.message) << c.text;
    }
  }
}

TEST_F(TestFileToolTest, BadFilesAndCommandLines) {
  fs::create_directory(dir_ / "folder");
  // A missing file and a folder both fail, with the path named in the message.
  for (const std::string& name : {std::string("missing.CHT742"), std::string("folder")}) {
    EXPECT_EQ(Run({"testfile", "show", Path(name)}), kExitFailure) << name;
    EXPECT_NE(err_.str().find(name), std::string::npos) << err_.str();
  }
  const std::string big = Path("big.CHT742");
  { std::ofstream(big, std::ios::binary) << std::string(ProfileFile::kMaxFileSize + 1, ';'); }
  // A file one byte over kMaxFileSize is refused, and the message names the file.
  EXPECT_EQ(Run({"testfile", "check", big}), kExitFailure);
  EXPECT_NE(err_.str().find("big.CHT742"), std::string::npos) << err_.str();

  const std::vector<std::vector<std::string>> usage = {
      {"testfile"},
      {"testfile", "show"},
      {"testfile", "list", "a"},
      {"testfile", "check", "a", "b"},
  };
  // A missing action, a missing path, an unknown action and an extra argument all print the
  // subcommand's usage.
  for (const auto& args : usage) {
    EXPECT_EQ(Run(args), kExitUsage) << testing::PrintToString(args);
    EXPECT_NE(err_.str().find("usage: kq742-tool testfile"), std::string::npos);
  }
  // --help counts as success, and its text names the testfile subcommand.
  EXPECT_EQ(Run({"--help"}), kExitOk);
  EXPECT_NE(out_.str().find("testfile"), std::string::npos);
}

// Bytes that form no character come out as an upper-case \x escape while the rest still converts.
// A lone lead byte at the end is escaped alone. A lead byte followed by a byte no character uses
// is escaped, and the second byte is kept as its own character.
TEST(Gbk, ConvertsToUtf8AndShowsInvalidBytes) {
  const struct {
    std::string gbk;
    std::string utf8;
  } cases[] = {
      {"", ""},
      {"abc 123", "abc 123"},
      {"\xc6\xbb\xb9\xfb\xca\xfd\xbe\xdd\xcf\xdf", "苹果数据线"},
      {"\xc6\xd5\xcd\xa8USB", "普通USB"},
      {"a\xff"
       "b",
       "a\\xFFb"},
      {"\xc6", "\\xC6"},         // a lead byte without its second byte
      {"\x81\x20x", "\\x81 x"},  // a second byte no character has
      {std::string(300, 'z') + "\xc6\xbb", std::string(300, 'z') + "苹"},
  };
  // The 300-byte case checks that a character after a long ASCII run still converts.
  for (const auto& c : cases) {
    EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8) << testing::PrintToString(c.gbk);
  }
}

}  // namespace
}  // namespace kq::tools
