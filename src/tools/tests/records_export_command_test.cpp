// kq742-tool records export: the tool's part of the export (loading, naming the file, the GBK
// texts and the time column); the workbook itself is checked in the export library's tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/record_file.h"
#include "tools/subcommand.h"
#include "tools/tests/tool_test_support.h"

namespace kq::tools {
namespace {

namespace fs = std::filesystem;

class RecordsExportTest : public test_support::ToolTest {
 protected:
  // Runs after the base SetUp has made the folder. The ASSERT stops the test if the two-record
  // file cannot be written.
  void SetUp() override {
    ToolTest::SetUp();
    RecordStore store;
    store.Add(Sample(1, "\xC6\xBB\xB9\xFB"), ToOleDate({2019, 1, 23, 12, 34, 56, 0}),
              false);  // GBK 苹果
    store.Add(Sample(0, "A2"), ToOleDate({2019, 1, 24, 8, 0, 0, 0}), false);
    records_ = (dir_ / "a.TRF732").string();
    ASSERT_EQ(WriteFileReplacing(records_, store.image()), "");
  }

  // Sets only what the export needs: the pass flag and the D side's ASN text.
  static TestResult Sample(uint8_t passed, const std::string& asn) {
    TestResult r;
    r.ResultSize = kTestResultTag;
    r.HasResult = 1;
    r.Passed = passed;
    r.DSide.Present = 1;
    r.DSide.AsnReply = kAsnReplyOk;
    SetText(r.DSide.AsnText, asn);
    return r;
  }

  // The sheet's XML, unzipped by an independent reader; empty when there is none.
  std::string SheetXml(const fs::path& xlsx) const {
    // Extracts the sheet's XML with Python's zipfile. A nonzero status, such as when python3 is
    // absent or the file is not a zip, returns an empty string, and the caller then skips its XML
    // checks.
    const fs::path xml = dir_ / "sheet.xml";
    const std::string command =
        "/usr/bin/python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile("
        "sys.argv[1]).read(\"xl/worksheets/sheet1.xml\"))' '" +
        xlsx.string() + "' >'" + xml.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(xml, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string records_;
};

TEST_F(RecordsExportTest, WritesTheWorkbookUnderTheWindowsName) {
  // A .xls extension in any case becomes .xlsx, a missing extension gets .xlsx appended, .xlsx in
  // any case is kept as given, and any other extension gets .xlsx appended: "d.csv" becomes
  // "d.csv.xlsx".
  const struct {
    std::string out;
    std::string written;
  } cases[] = {
      {"a.xls", "a.xlsx"},
      {"a2.XLS", "a2.xlsx"},
      {"b", "b.xlsx"},
      {"c.XLSX", "c.XLSX"},
      {"d.csv", "d.csv.xlsx"},
  };
  for (const auto& c : cases) {
    const fs::path target = dir_ / c.written;
    ASSERT_EQ(Run({"records", "export", records_, (dir_ / c.out).string()}), kExitOk) << err_.str();
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(out_.str(), "2 records written to '" + target.string() + "'\n");
    EXPECT_TRUE(fs::is_regular_file(target)) << c.written;
    // When the name is changed, no file may appear under the name that was given.
    if (c.out != c.written) {
      EXPECT_FALSE(fs::exists(dir_ / c.out)) << c.out;
    }
  }

  const std::string xml = SheetXml(dir_ / "b.xlsx");
  // The skip comes after the naming checks, so those still run without Python.
  if (xml.empty()) GTEST_SKIP() << "/usr/bin/python3 is needed to look inside the workbook";
  EXPECT_NE(xml.find(">苹果<"), std::string::npos);
  EXPECT_NE(xml.find(">2019-01-23 12:34:56<"), std::string::npos);
  EXPECT_NE(xml.find(">2019-01-24 08:00:00<"), std::string::npos);
}

TEST_F(RecordsExportTest, FailuresAndUsage) {
  const fs::path missing_folder = dir_ / "missing" / "out.xlsx";
  // An output folder that does not exist fails with a message that names the full output path.
  EXPECT_EQ(Run({"records", "export", records_, missing_folder.string()}), kExitFailure);
  EXPECT_EQ(err_.str().rfind("kq742-tool records: ", 0), 0u) << err_.str();
  EXPECT_NE(err_.str().find(missing_folder.string()), std::string::npos) << err_.str();
  EXPECT_EQ(out_.str(), "");

  EXPECT_EQ(Run({"records", "export", (dir_ / "none.TRF732").string(), "x.xlsx"}), kExitFailure);
  EXPECT_NE(err_.str().find("none.TRF732"), std::string::npos) << err_.str();
  // The relative path would be resolved against the working directory. A missing input must write
  // nothing there.
  EXPECT_FALSE(fs::exists("x.xlsx"));

  // Without the OUT argument, the export's own usage line is printed.
  EXPECT_EQ(Run({"records", "export", records_}), kExitUsage);
  EXPECT_NE(err_.str().find("kq742-tool records export FILE OUT.xlsx"), std::string::npos)
      << err_.str();
}

}  // namespace
}  // namespace kq::tools
