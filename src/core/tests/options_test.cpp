/*
 * Checks the Options section of the options file. LoadOptionsFile gives TSystemSettings, with
 * defaults for absent or unparsable integers. SaveOptionsFile reads the file from disk again
 * before writing, so other sections, comments and unknown keys survive. The file also checks the
 * two code builders, SerialOutputCode and MarkerCode, on a SideResult shaped as the instrument
 * reports it.
 */
#include "core/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/test_file.h"
#include "core/tests/test_support.h"

namespace kq {
namespace {

namespace fs = std::filesystem;

using testing::ReadAll;
using testing::WriteAll;

class OptionsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own scratch folder, named by the run's random seed and the test's name,
    // cleared before use and removed afterwards.
    dir_ = fs::temp_directory_path() /
           ("kq742-options-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    testing::RemoveScratchFolder(dir_);
    fs::create_directories(dir_);
    path_ = dir_ / kOptionsFileName;
  }
  void TearDown() override { testing::RemoveScratchFolder(dir_); }
  fs::path dir_;
  fs::path path_;
};

TEST_F(OptionsFileTest, AMissingFileGivesTheDefaults) {
  const TSystemSettings s = LoadOptionsFile(path_);
  EXPECT_EQ(s, TSystemSettings{});
  EXPECT_EQ(s.Start, 1);
  EXPECT_EQ(s.End, 11);
  EXPECT_EQ(s.Tail, "A");
  EXPECT_EQ(s.PrintMode, 0);
  EXPECT_EQ(s.OutputDestination, 0);
  EXPECT_EQ(s.OutputGetCodeMode, 0);
  EXPECT_EQ(s.SkinIndex, 7);
}

TEST_F(OptionsFileTest, ReadingRules) {
  // Not a number: the default. Empty text: empty, not the default. Empty integer: the default.
  WriteAll(path_,
           "[Options]\r\nPrinter=2\r\nCreateCodeMode=5\r\nPrintMode=1\r\nStart=abc\r\nEnd=\r\n"
           "Tail=\r\nOutputDestination=2\r\nOutputGetCodeMode=1\r\n"
           "OutputFileName=D:\\\xD0\xF2\xC1\xD0.txt\r\nSkinIndex=22\r\n");
  const TSystemSettings s = LoadOptionsFile(path_);
  EXPECT_EQ(s.Printer, 2);
  EXPECT_EQ(s.CreateCodeMode, 5);
  EXPECT_EQ(s.PrintMode, 1);
  // Start=abc does not parse and End= is empty, so both keep their defaults of 1 and 11, while
  // Tail= gives an empty text.
  EXPECT_EQ(s.Start, 1);
  EXPECT_EQ(s.End, 11);
  EXPECT_EQ(s.Tail, "");
  EXPECT_EQ(s.OutputDestination, 2);
  EXPECT_EQ(s.OutputGetCodeMode, 1);
  // Bytes above 0x7F in a text come back unchanged.
  EXPECT_EQ(s.OutputFileName, "D:\\\xD0\xF2\xC1\xD0.txt");
  EXPECT_EQ(s.SkinIndex, 22);
}

TEST_F(OptionsFileTest, SavingKeepsEveryOtherLineAndRoundTrips) {
  const std::string print =
      "; label settings\r\n[Print]\r\ncbPrinter=PDF\r\nedText=ABC\r\n\r\n[Factory]\r\nLine=7\r\n";
  WriteAll(path_, "[Options]\r\nStart=3\r\nUnknown=keep me\r\n" + print);
  TSystemSettings s;
  s.Start = 12;
  s.End = 17;
  s.Tail = "\xCE\xB2";  // GBK bytes stay bytes
  s.OutputFileName = "/tmp/code.txt";
  s.SkinIndex = 7;
  ASSERT_TRUE(SaveOptionsFile(path_, s).ok);
  const std::string after = ReadAll(path_);
  EXPECT_NE(after.find("Unknown=keep me\r\n"), std::string::npos);
  EXPECT_NE(after.find(print), std::string::npos) << after;
  // Unknown keys and the other sections stay in place, and loading the saved file gives back
  // exactly the settings written.
  EXPECT_EQ(LoadOptionsFile(path_), s);
  // Each key once, the existing one replaced where it stands.
  for (const char* key : {"Printer=", "Start=", "Tail=", "SkinIndex="}) {
    const size_t found = after.find(std::string("\r\n") + key);
    ASSERT_NE(found, std::string::npos) << key;
    EXPECT_EQ(after.find(std::string("\r\n") + key, found + 1), std::string::npos) << key;
  }
  // The existing Start line is rewritten where it stood, right after the header, and no new key is
  // put ahead of Unknown.
  EXPECT_EQ(after.rfind("[Options]\r\nStart=12\r\nUnknown=keep me\r\n", 0), 0u) << after;
}

TEST_F(OptionsFileTest, ANewFileHasTheTenKeysInOrder) {
  ASSERT_TRUE(SaveOptionsFile(path_, TSystemSettings{}).ok);
  // When the file does not exist, it is written with the ten keys in this fixed order, each with
  // its default, CR LF line ends and a final line end.
  EXPECT_EQ(ReadAll(path_),
            "[Options]\r\nPrinter=0\r\nCreateCodeMode=0\r\nPrintMode=0\r\nStart=1\r\nEnd=11\r\n"
            "Tail=A\r\nOutputDestination=0\r\nOutputGetCodeMode=0\r\nOutputFileName=\r\n"
            "SkinIndex=7\r\n");
}

TEST_F(OptionsFileTest, TextsComeBackAsTyped) {
  // Blanks at the ends and quotes around a text would be taken away by the next read.
  for (const std::string text : {" A", "A ", "\tB", "\"Q\"", "'x'", "\"", "a\"b\"", "\"\"", ""}) {
    TSystemSettings s;
    s.Tail = text;
    s.OutputFileName = text;
    ASSERT_TRUE(SaveOptionsFile(path_, s).ok);
    const TSystemSettings read = LoadOptionsFile(path_);
    EXPECT_EQ(read.Tail, text);
    EXPECT_EQ(read.OutputFileName, text);
  }
  // Texts that need nothing are written as they are.
  TSystemSettings s;
  s.Tail = "a\"b";
  ASSERT_TRUE(SaveOptionsFile(path_, s).ok);
  // A quote that does not sit at both ends is written without added quoting.
  EXPECT_NE(ReadAll(path_).find("\r\nTail=a\"b\r\n"), std::string::npos);
}

TEST_F(OptionsFileTest, SavingReadsTheFileAgainFirst) {
  // The label window writes its section between two writes of ours: it must survive.
  TSystemSettings s;
  ASSERT_TRUE(SaveOptionsFile(path_, s).ok);
  // The Print section is appended by hand between the two saves, as another writer of the same
  // file would do.
  WriteAll(path_, ReadAll(path_) + "[Print]\r\nedText=written meanwhile\r\n");
  s.Tail = "B";
  ASSERT_TRUE(SaveOptionsFile(path_, s).ok);
  EXPECT_NE(ReadAll(path_).find("edText=written meanwhile"), std::string::npos);
  EXPECT_EQ(LoadOptionsFile(path_).Tail, "B");
}

TEST_F(OptionsFileTest, AFileThatCannotBeReadIsNotWritten) {
  // A folder in the file's place stands for any file that cannot be read.
  fs::create_directories(path_);
  // The failed save names the options file in its error and leaves the folder as it was; loading
  // it gives the defaults.
  const OptionsSaveResult r = SaveOptionsFile(path_, TSystemSettings{});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find(kOptionsFileName), std::string::npos) << r.error;
  EXPECT_TRUE(fs::is_directory(path_));
  EXPECT_EQ(LoadOptionsFile(path_), TSystemSettings{});
  // A file too large to be an options file is refused, not cut down to our section.
  fs::remove(path_);
  // This is one byte over ProfileFile::kMaxFileSize; the save must fail without changing the
  // file's size.
  const std::string big(ProfileFile::kMaxFileSize + 1, ';');
  WriteAll(path_, big);
  EXPECT_FALSE(SaveOptionsFile(path_, TSystemSettings{}).ok);
  EXPECT_EQ(fs::file_size(path_), big.size());
}

// A D side as the instrument reports it.
SideResult Side(const std::string& asn, const std::string& msn = "MSN0123456789",
                uint8_t asn_status = kStatusOk) {
  // Both replies are set to their OK values, so each case changes only what it tests.
  SideResult d{};
  d.MsnReply = kMsnReplyOk;
  SetText(d.MsnText, msn);
  d.AsnReply = kAsnReplyOk;
  SetText(d.AsnText, asn);
  d.AsnStatus = asn_status;
  return d;
}

TEST(SerialOutputCodeTest, Cases) {
  const std::string aq = "ABCDEFGHIJKLMNOPQ";
  struct Case {
    const char* name;
    SideResult d;
    int32_t mode;
    std::string code;
  };
  SideResult msn_not_read = Side(aq);
  msn_not_read.MsnReply = 0;
  SideResult asn_not_read = Side(aq);
  asn_not_read.AsnReply = 0x79;
  // Mode 0 takes the first 11 ASN characters and the 16th (P here), and mode 1 takes the whole
  // ASN. Any other mode gives an empty code. So do an unread or empty MSN or ASN and an exempt or
  // not-tested ASN. A failed authentication still gives a code.
  const Case cases[] = {
      {"mode 0: 11 and the 16th", Side(aq), 0, "ABCDEFGHIJKP"},
      {"mode 1: whole ASN", Side(aq), 1, aq},
      {"other mode", Side(aq), 2, ""},
      {"negative mode", Side(aq), -1, ""},
      {"11 characters", Side("ABCDEFGHIJK"), 0, "ABCDEFGHIJK"},
      {"15 characters: no 16th", Side("ABCDEFGHIJKLMNO"), 0, "ABCDEFGHIJK"},
      {"MSN not read", msn_not_read, 1, ""},
      {"MSN empty", Side(aq, ""), 1, ""},
      {"ASN not read", asn_not_read, 1, ""},
      {"ASN empty", Side(""), 1, ""},
      {"ASN exempt", Side(aq, "M", kStatusExempt), 1, ""},
      {"ASN not tested", Side(aq, "M", kStatusNotTested), 1, ""},
      {"ASN failed still gives its code", Side(aq, "M", kStatusNoAuthentication), 1, aq},
      {"control bytes masked", Side("AB\r\nC\tD\x7F\x1B" "EFGH"), 1, "AB??C?D??EFGH"},
      {"GBK bytes kept", Side("\xD0\xF2" "ABC"), 1, "\xD0\xF2" "ABC"},
  };
  // Each control byte, whether CR, LF, tab, ESC or DEL, becomes one '?', while bytes above 0x7F
  // are kept.
  for (const Case& c : cases) {
    EXPECT_EQ(SerialOutputCode(c.d, c.mode), c.code) << c.name;
  }
}

TEST(MarkerCodeTest, Cases) {
  const std::string aq = "ABCDEFGHIJKLMNOPQ";
  SideResult not_read = Side(aq);
  not_read.AsnReply = 0;
  SideResult msn_missing = Side(aq, "");
  msn_missing.MsnReply = 0;
  struct Case {
    const char* name;
    SideResult d;
    int32_t start, end;
    std::string tail, code;
  };
  // The code is ASN characters start..end, counted from 1 with both ends included, followed by the
  // tail. 17..17 gives Q then A, and an end past a 14-character ASN stops at N. A start of 0 acts
  // as 1. A start past the ASN, or an end below the start, leaves only the tail. Without a usable
  // ASN there is no code, not even the tail.
  const Case cases[] = {
      {"defaults", Side(aq), 1, 11, "A", "ABCDEFGHIJKA"},
      {"17..17", Side(aq), 17, 17, "A", "QA"},
      {"12..17 of 14 characters", Side("ABCDEFGHIJKLMN"), 12, 17, "Z", "LMNZ"},
      {"empty tail", Side(aq), 1, 3, "", "ABC"},
      {"start beyond the ASN: the tail only", Side("ABC"), 5, 17, "T", "T"},
      {"start 0 read from a file", Side(aq), 0, 2, "", "AB"},
      {"end below start", Side(aq), 5, 3, "T", "T"},
      {"MSN is not needed", msn_missing, 1, 2, "", "AB"},
      {"not read", not_read, 1, 11, "A", ""},
      {"empty ASN", Side(""), 1, 11, "A", ""},
      {"exempt", Side(aq, "M", kStatusExempt), 1, 11, "A", ""},
      {"not tested", Side(aq, "M", kStatusNotTested), 1, 11, "A", ""},
      {"control bytes of the ASN masked", Side("A\nB"), 1, 17, "", "A?B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MarkerCode(c.d, c.start, c.end, c.tail), c.code) << c.name;
  }
}

}  // namespace
}  // namespace kq
