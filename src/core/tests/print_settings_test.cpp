/*
 * Checks the Print section of a label settings file. SavePrintSettingsFile writes every
 * PrintSettings field under its own key, and LoadPrintSettingsFile reads them back, with defaults
 * for absent or unparsable keys. The tests also check that the Print and Options sections can
 * share one file without disturbing each other. The two label helpers, LabelLength and
 * LabelSerialFromAsn, are covered too.
 */
#include "core/print_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/options.h"
#include "core/tests/test_support.h"

namespace kq {
namespace {

namespace fs = std::filesystem;

using testing::ReadAll;
using testing::WriteAll;

// Every field away from its default, texts with GBK bytes and with the blanks and quotes a
// profile reader would take away.
PrintSettings EveryFieldChanged() {
  // Starting from the defaults, every field is set. The texts include leading and trailing blanks,
  // surrounding quotes and an empty value, all of which must survive a save and a load.
  PrintSettings s;
  s.cbPrinter = "\xB1\xEA\xC7\xA9 Printer";  // 标签 Printer
  s.cbGetCodeMode = 1;
  s.edText = " C8K58378F2PMQ2V7C ";
  s.cbRotate = 3;
  s.cbPrintBarcode = false;
  s.edBarcodeLeftMargin = "2.5";
  s.edBarcodeTopMargin = "\"3\"";
  s.edBarcodeHeight = "6";
  s.edBarcodeWidth = "45.5mm";
  s.cbPrintText = false;
  s.edTextLeftMargin = "4";
  s.edTextTopMargin = "";
  s.cbFontName = "WenQuanYi Micro Hei";
  s.edFontHeight = "2.5";
  s.cbBold = true;
  s.cbItalic = true;
  s.cbUnderline = true;
  s.cbPrintFixText = true;
  s.edFixText = "'\xB9\xCC\xB6\xA8'";  // '固定'
  s.edFixTextLeftMargin = "30";
  s.edFixTextTopMargin = "9";
  s.cbFixTextFontName = "DejaVu Sans";
  s.edFixTextFontHeight = "4";
  s.cbFixTextBold = true;
  s.cbFixTextItalic = true;
  s.cbFixTextUnderline = true;
  s.cbPrintPass = true;
  s.cbPrintDifferent = true;
  return s;
}

class PrintSettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This is the same scratch-folder scheme as the options tests, with a different prefix so the
    // two suites use separate folders.
    dir_ = fs::temp_directory_path() /
           ("kq742-print-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    testing::RemoveScratchFolder(dir_);
    fs::create_directories(dir_);
    path_ = dir_ / "Label.PNT";
  }
  void TearDown() override { testing::RemoveScratchFolder(dir_); }
  fs::path dir_;
  fs::path path_;
};

TEST_F(PrintSettingsFileTest, EveryKeyRoundTrips) {
  const PrintSettings s = EveryFieldChanged();
  // Every field really differs from its default, so a key left out of reading or writing shows.
  const PrintSettings defaults;
  ASSERT_NE(s.cbPrinter, defaults.cbPrinter);
  ASSERT_TRUE(SavePrintSettingsFile(path_, s).ok);
  // The whole struct is compared, so any field that is not written or not read back fails here.
  EXPECT_EQ(LoadPrintSettingsFile(path_), s);
}

TEST_F(PrintSettingsFileTest, ANewFileHasTheKeysInOrderWithTheirDefaults) {
  ASSERT_TRUE(SavePrintSettingsFile(path_, PrintSettings{}).ok);
  // Booleans are written as 1 or 0, and lengths as the texts they hold, such as 1.7 and 41.0;
  // cbPrinter defaults to empty.
  EXPECT_EQ(ReadAll(path_),
            "[Print]\r\ncbPrinter=\r\ncbGetCodeMode=0\r\nedText=ABCDEF01234567890\r\n"
            "cbRotate=0\r\ncbPrintBarcode=1\r\nedBarcodeLeftMargin=1.7\r\n"
            "edBarcodeTopMargin=2\r\nedBarcodeHeight=5.2\r\nedBarcodeWidth=41.0\r\n"
            "cbPrintText=1\r\nedTextLeftMargin=1.7\r\nedTextTopMargin=8\r\ncbFontName=Arial\r\n"
            "edFontHeight=3\r\ncbBold=0\r\ncbItalic=0\r\ncbUnderline=0\r\ncbPrintFixText=0\r\n"
            "edFixText=B141\r\nedFixTextLeftMargin=36\r\nedFixTextTopMargin=8\r\n"
            "cbFixTextFontName=Arial\r\nedFixTextFontHeight=3\r\ncbFixTextBold=0\r\n"
            "cbFixTextItalic=0\r\ncbFixTextUnderline=0\r\ncbPrintPass=0\r\n"
            "cbPrintDifferent=0\r\n");
}

TEST_F(PrintSettingsFileTest, MissingKeysGiveTheDefaultsNotTheValuesHeldBefore) {
  // A template with only some keys, opened over changed settings.
  WriteAll(path_, "[Print]\r\ncbRotate=2\r\nedText=\r\ncbBold=abc\r\ncbItalic=5\r\n"
                  "cbGetCodeMode=x\r\n");
  const PrintSettings read = LoadPrintSettingsFile(path_);
  PrintSettings expected;
  expected.cbRotate = 2;
  expected.edText = "";      // there and empty: empty, not the default
  expected.cbItalic = true;  // any non-zero integer
  EXPECT_EQ(read, expected);  // cbBold and cbGetCodeMode do not parse: their defaults
  // A missing file or section gives every default.
  EXPECT_EQ(LoadPrintSettingsFile(dir_ / "none.PNT"), PrintSettings{});
  WriteAll(path_, "[Options]\r\nStart=3\r\n");
  // A file that holds only an Options section has no Print section, so it too gives every default.
  EXPECT_EQ(LoadPrintSettingsFile(path_), PrintSettings{});
}

TEST_F(PrintSettingsFileTest, EachSectionLeavesTheOtherAndCommentsAlone) {
  const fs::path options = dir_ / kOptionsFileName;
  WriteAll(options,
           "; station 3\r\n[Options]\r\nStart=3\r\nUnknown=keep\r\n\r\n"
           "[Print]\r\n; tuned for the Zebra\r\nedText=OLD\r\nExtra=also kept\r\n"
           "[Factory]\r\nLine=7\r\n");
  // The Print section is saved first into a file that already holds both sections. Options is then
  // loaded, changed and saved, and each save must keep the other section's keys.
  ASSERT_TRUE(SavePrintSettingsFile(options, EveryFieldChanged()).ok);
  TSystemSettings o = LoadOptionsFile(options);
  EXPECT_EQ(o.Start, 3);
  o.Tail = "Z";
  ASSERT_TRUE(SaveOptionsFile(options, o).ok);

  EXPECT_EQ(LoadPrintSettingsFile(options), EveryFieldChanged());
  EXPECT_EQ(LoadOptionsFile(options), o);
  const std::string after = ReadAll(options);
  // Comments before and inside sections, unknown keys in both sections and a third section all
  // remain, and the Print comment still follows its header directly.
  for (const char* kept : {"; station 3\r\n[Options]\r\nStart=3\r\nUnknown=keep\r\n",
                           "[Print]\r\n; tuned for the Zebra\r\n", "Extra=also kept\r\n",
                           "[Factory]\r\nLine=7\r\n"}) {
    EXPECT_NE(after.find(kept), std::string::npos) << kept << "\n" << after;
  }
}

TEST_F(PrintSettingsFileTest, AFileThatCannotBeReadIsNotWritten) {
  fs::create_directories(path_);
  const PrintSettingsSaveResult r = SavePrintSettingsFile(path_, PrintSettings{});
  EXPECT_FALSE(r.ok);
  // The error names the file, and the folder in its place is left as it was.
  EXPECT_NE(r.error.find("Label.PNT"), std::string::npos) << r.error;
  EXPECT_TRUE(fs::is_directory(path_));
  EXPECT_EQ(LoadPrintSettingsFile(path_), PrintSettings{});
}

TEST(LabelLengthTest, TheLeadingDecimalNumber) {
  const struct {
    const char* text;
    float mm;
  } cases[] = {
      {"1.7", 1.7f}, {"1.7mm", 1.7f}, {"41.0", 41.0f}, {"8", 8.0f},   {"-2", -2.0f},
      {"+2.5", 2.5f}, {" 3", 3.0f},   {"\t3", 3.0f},   {"5.", 5.0f},  {".5", 0.5f},
      {"1e3", 1.0f}, {"1,7", 1.0f},   {"1.2.3", 1.2f}, {"abc", 0.0f}, {"", 0.0f},
      {".", 0.0f},   {"-", 0.0f},     {"-.", 0.0f},    {"inf", 0.0f}, {"nan", 0.0f},
      {"3 mm", 3.0f}, {"x3", 0.0f},
  };
  // LabelLength takes leading blanks and an optional sign, then digits with at most one point, and
  // stops at anything else. It reads no exponent ('1e3' is 1) and no decimal comma. Text with no
  // digits, and inf or nan, gives 0.
  for (const auto& c : cases) EXPECT_EQ(LabelLength(c.text), c.mm) << '"' << c.text << '"';
}

TEST(LabelSerialTest, TheAsnWholeOrItsFirstElevenAndSixteenthCharacters) {
  const struct {
    const char* asn;
    int32_t mode;
    const char* serial;
  } cases[] = {
      {"ABCDEFGHIJKLMNOPQ", 0, "ABCDEFGHIJKLMNOPQ"},
      {"ABCDEFGHIJKLMNOPQ", 1, "ABCDEFGHIJKP"},
      {"C8K58378F2PMQ2V7C", 1, "C8K58378F2P7"},
      // Any other index is the whole ASN (the serial output's numbering is the reverse).
      {"ABCDEFGHIJKLMNOPQ", 2, "ABCDEFGHIJKLMNOPQ"},
      {"ABCDEFGHIJKLMNOPQ", -1, "ABCDEFGHIJKLMNOPQ"},
      // A short ASN gives what it has.
      {"ABCDEFGHIJKLMNOP", 1, "ABCDEFGHIJKP"},
      {"ABCDEFGHIJKLMNO", 1, "ABCDEFGHIJK"},
      {"ABC", 1, "ABC"},
  };
  // Mode 1 gives the first 11 characters and the 16th, so the 17-character ASN gives C8K58378F2P
  // and 7. With 15 characters or fewer there is no 16th to add.
  for (const auto& c : cases) {
    EXPECT_EQ(LabelSerialFromAsn(c.asn, c.mode), c.serial) << c.asn << " mode " << c.mode;
  }
}

}  // namespace
}  // namespace kq
