/*
 * Tests the text profile format for test-file records. A record goes into a ProfileFile section
 * through WriteTestFile, is serialized and parsed back, then is read with ReadTestFile into a
 * record the caller supplies. ReadTestFile overwrites only the keyed fields, so any reserved bytes
 * in that target record keep their values. The tests cover key order and value forms, random round
 * trips, lenient integer parsing with narrowing to the field width, defaults for missing keys,
 * byte-exact and cut text fields, header checks, and batch files whose header comes first and
 * whose sections follow in write order.
 */
#include "core/test_file_format.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "core/test_file_form.h"

namespace kq {
namespace {

// Written, saved as text, read again: what a file on disk gives back.
TestFile ThroughFile(const TestFile& record, TestFile into = TestFile{}) {
  // The target starts as `into`, so bytes that no key covers come back as the caller's record held
  // them. A fresh TestFile leaves them zero.
  ProfileFile file;
  // Writing the header first makes it the first section, as a saved single-test file has it.
  WriteSingleTestFileHeader(file);
  WriteTestFile(file, kSingleTestFileSection, record);
  ReadTestFile(ProfileFile::Parse(file.Serialize()), kSingleTestFileSection, into);
  return into;
}

// Skips the writer so hand-made text can be tested. A key missing from the section takes its
// default value, and one present overrides it.
TestFile Read(const std::string& text, TestFile into = TestFile{}) {
  ReadTestFile(ProfileFile::Parse(text), kSingleTestFileSection, into);
  return into;
}

// Switches and AdjustResult holding any non-zero value are written as 1. Signed fields are written
// as signed decimals, and an empty Memo is written as an empty value.
TEST(TestFileFormat, WritesEveryKeyInOrder) {
  TestFile r = DefaultTestFile();
  r.ProductType = -1;
  r.MinOpenVoltage = -32768;
  r.AdjustResult = 7;
  r.CheckDp = 2;
  SetText(r.Name, "n");
  ProfileFile file;
  WriteTestFile(file, "TestFile3", r);

  const std::vector<std::string> keys = {"Name",
                                         "ProductType",
                                         "Interface",
                                         "OutputVoltage",
                                         "LimitCurrent",
                                         "OutputMode",
                                         "MinOpenVoltage",
                                         "MaxOpenVoltage",
                                         "MinQuiescentCurrent",
                                         "MaxQuiescentCurrent",
                                         "LowLoadCurrent",
                                         "MinLowLoadVoltage",
                                         "MaxLowLoadVoltage",
                                         "HighLoadCurrent",
                                         "MinHighLoadVoltage",
                                         "MaxHighLoadVoltage",
                                         "HighOverVoltage",
                                         "MinOverVoltage",
                                         "MaxOverVoltage",
                                         "MinOverCurrent",
                                         "MaxOverCurrent",
                                         "MinScanCurrent",
                                         "MaxScanCurrent",
                                         "ScanStep",
                                         "OverCurrentMode",
                                         "OverCurrentVoltage",
                                         "DpType",
                                         "MinDpVoltage",
                                         "MaxDpVoltage",
                                         "MinDpRes",
                                         "MaxDpRes",
                                         "MinDpLeakRes",
                                         "DmType",
                                         "MinDmVoltage",
                                         "MaxDmVoltage",
                                         "MinDmRes",
                                         "MaxDmRes",
                                         "MinDmLeakRes",
                                         "HostShieldType",
                                         "ClientShieldType",
                                         "ChipVersion",
                                         "ChipID",
                                         "Msn",
                                         "Asn",
                                         "MaxDQLowLevel",
                                         "MinStandbyVoltage",
                                         "MaxStandbyVoltage",
                                         "MinStandbyLoadVoltage",
                                         "MaxStandbyLoadVoltage",
                                         "SpecialOption",
                                         "AutoStart",
                                         "StartTime",
                                         "AdjustResult",
                                         "DSideRes",
                                         "USideRes",
                                         "MinIDRes",
                                         "MaxIDRes",
                                         "SampleTime",
                                         "SampleMode",
                                         "Memo",
                                         "CheckOpenVoltage",
                                         "CheckQuiescentCurrent",
                                         "CheckLowLoadVoltage",
                                         "CheckHighLoadVoltage",
                                         "CheckOverVoltage",
                                         "CheckOverCurrent",
                                         "CheckDp",
                                         "CheckDm",
                                         "CheckHostShield",
                                         "CheckClientShield",
                                         "CheckSolution",
                                         "CheckStandbyVoltage",
                                         "CheckIDRes",
                                         "CheckNcPin"};
  // Comparing the whole list makes an added, dropped or reordered key fail the test.
  EXPECT_EQ(file.KeyNames("TestFile3"), keys);
  EXPECT_EQ(file.ReadString("TestFile3", "ProductType"), "-1");
  EXPECT_EQ(file.ReadString("TestFile3", "MinOpenVoltage"), "-32768");
  // AdjustResult was set to 7 but is stored as a switch, so it is written as 1.
  EXPECT_EQ(file.ReadString("TestFile3", "AdjustResult"), "1");
  EXPECT_EQ(file.ReadString("TestFile3", "CheckDp"), "1");
  EXPECT_EQ(file.ReadString("TestFile3", "CheckOverVoltage"), "0");
  EXPECT_EQ(file.ReadString("TestFile3", "Memo"), "");
}

TEST(TestFileFormat, RandomRecordsRoundTrip) {
  // The fixed seed makes a failing round repeat on every run.
  std::mt19937 gen(7420);
  // Both bounds are inclusive, so random(0, 1) returns 0 or 1.
  auto random = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
  // Texts of one line: GBK, blanks, backslashes (also before "n"); no blanks or quotes at the
  // ends, which a profile reader drops.
  auto text = [&](size_t max) {
    std::string t;
    // Each pass below adds at most two bytes. The loop stops once two more would pass `size`, so a
    // size of 5 gives at most 5 bytes.
    const size_t size = static_cast<size_t>(random(0, static_cast<int>(max)));
    while (t.size() + 2 <= size) {
      switch (random(0, 5)) {
        case 0:
          // This writes a literal backslash followed by 'n', not a line break. It checks that such
          // a pair is never turned into a newline.
          t += random(0, 1) ? " " : "\\n";
          break;
        case 1:
          t += '\\';
          break;
        case 2:
          // The lead byte falls in 0x81..0xFE and the trail byte in 0x40..0xFE. Trail bytes can
          // therefore equal ASCII letters or a backslash.
          t += static_cast<char>(random(0x81, 0xFE));
          t += static_cast<char>(random(0x40, 0xFE));
          break;
        default:
          // These are printable ASCII characters without the space, so quotes and backslashes can
          // appear inside the text.
          t += static_cast<char>(random(0x21, 0x7E));
      }
    }
    while (!t.empty() && (t.back() == '"' || t.back() == '\'')) t.pop_back();
    while (!t.empty() && t.back() == ' ') t.pop_back();
    // An empty text or one starting with a quote or a blank gets a leading "x". The value then
    // survives the reader's trimming unchanged.
    if (t.empty() || t.front() == '"' || t.front() == '\'' || t.front() == ' ') t.insert(0, "x");
    return t;
  };

  // Each round tests a record with its own random field values and texts.
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes(kTestFileSize);
    for (auto& b : bytes) b = static_cast<uint8_t>(random(0, 255));
    // Decoding random raw bytes gives every numeric field an arbitrary value, including negative
    // and out-of-range ones.
    TestFile r = DecodeTestFile(std::span<const uint8_t, kTestFileSize>(bytes.data(), 316));
    // CutGbkText keeps the name within the field without splitting a double-byte character.
    SetText(r.Name, CutGbkText(text(50), 50));
    SetText(r.Memo, text(100));
    // Switches are stored as 1 or 0.
    for (uint8_t* b : {&r.CheckOpenVoltage, &r.CheckQuiescentCurrent, &r.CheckLowLoadVoltage,
                       &r.CheckHighLoadVoltage, &r.CheckOverVoltage, &r.CheckOverCurrent,
                       &r.CheckDp, &r.CheckDm, &r.CheckHostShield, &r.CheckClientShield,
                       &r.CheckSolution, &r.CheckStandbyVoltage, &r.CheckNcPin, &r.CheckIDRes}) {
      *b &= 1;
    }
    // AdjustResult is written as 1 or 0, like the switches, so only its low bit survives a round
    // trip.
    r.AdjustResult &= 1;

    // The reserved fields are not written to the file. Read back into a fresh record they are
    // zero, and read into r itself they keep r's bytes, which the second check confirms.
    TestFile expected = r;
    expected.Reserved67 = 0;
    expected.Reserved180 = {};
    expected.Reserved313 = {};
    // ASSERT stops at the first failing round and prints the name and memo that broke it.
    ASSERT_EQ(ThroughFile(r), expected)
        << "round " << round << " name " << testing::PrintToString(GetText(r.Name)) << " memo "
        << testing::PrintToString(GetText(r.Memo));
    // Bytes no key fills keep what the record held.
    EXPECT_EQ(ThroughFile(r, r), r) << "round " << round;
  }
}

// Key and section names match in any letter case. Values that do not parse fully as integers give
// the field's default.
TEST(TestFileFormat, ReadsValuesAsTheProfileFunctionsDo) {
  const TestFile r = Read(
      "[header]\r\n"
      "filetype=KQ-732SingleTestFile\r\n"
      "[testfile]\r\n"
      "outputvoltage=0x1388\r\n"  // hexadecimal, any letter case in the names
      "PRODUCTTYPE=7\r\n"
      "Interface=0x101\r\n"        // 8 bits: 1
      "MinOpenVoltage=70000\r\n"   // 16 bits: 4464
      "MaxOpenVoltage=-70000\r\n"  // 16 bits: -4464
      "LimitCurrent=abc\r\n"       // not an integer: the default
      "LowLoadCurrent=\r\n"
      "HighLoadCurrent=12.5\r\n"
      "CheckDp=256\r\n"  // any non-zero integer is on
      "CheckDm=0\r\n"
      "CheckOverVoltage=-1\r\n"
      "CheckHostShield=yes\r\n"  // not an integer: the default, off
      "AdjustResult=0x10000\r\n"
      "DpType=-1\r\n"
      "DSideRes=0xFFFFFFFF\r\n"
      "Name=  \"quoted\"  \r\n");
  // 0x1388 is 5000.
  EXPECT_EQ(r.OutputVoltage, 5000);
  EXPECT_EQ(r.ProductType, 7);
  // 0x101 is 257, and its low 8 bits give 1.
  EXPECT_EQ(r.Interface, 1);
  // 70000 - 65536 = 4464.
  EXPECT_EQ(r.MinOpenVoltage, 4464);
  // -70000 + 131072 = 61072, which as a signed 16-bit value is -4464.
  EXPECT_EQ(r.MaxOpenVoltage, -4464);
  EXPECT_EQ(r.LimitCurrent, 2000);
  // An empty value counts as no integer, so the default of 200 is used.
  EXPECT_EQ(r.LowLoadCurrent, 200);
  // "12.5" is not a whole integer, so the default of 1000 is used rather than 12.
  EXPECT_EQ(r.HighLoadCurrent, 1000);
  EXPECT_EQ(r.CheckDp, 1);
  EXPECT_EQ(r.CheckDm, 0);
  EXPECT_EQ(r.CheckOverVoltage, 1);
  EXPECT_EQ(r.CheckHostShield, 0);
  // 0x10000 is tested for non-zero before any narrowing, so it reads as on. Its low 16 bits alone
  // would give 0.
  EXPECT_EQ(r.AdjustResult, 1);
  EXPECT_EQ(r.DpType, -1);
  // 0xFFFFFFFF read into a signed 32-bit field gives -1.
  EXPECT_EQ(r.DSideRes, -1);
  // The blanks around the value and the quotes enclosing it are dropped.
  EXPECT_EQ(GetText(r.Name), "quoted");
  EXPECT_FALSE(IsAppleProduct(r.ProductType));

  // In a signed 8-bit field, 0x80 becomes -128.
  EXPECT_EQ(Read("[TestFile]\r\nProductType=0x80\r\n").ProductType, -128);
  EXPECT_EQ(Read("[TestFile]\r\nProductType=255\r\n").ProductType, -1);
  // 256 narrowed to 8 bits gives 0, which is not the default.
  EXPECT_EQ(Read("[TestFile]\r\nInterface=256\r\n").Interface, 0);
}

TEST(TestFileFormat, MissingKeysTakeTheDefaults) {
  // The reserved bytes mark what must survive the read. The old Name and Memo show that missing
  // text keys are reset to their defaults.
  TestFile reserved;
  reserved.Reserved67 = 1;
  reserved.Reserved180[31] = 2;
  reserved.Reserved313[2] = 3;
  SetText(reserved.Name, "old");
  SetText(reserved.Memo, "old");
  TestFile expected = DefaultTestFile();
  EXPECT_EQ(Read("[TestFile]\r\n"), expected);
  // Text with no section yields the defaults without failing.
  EXPECT_EQ(Read(""), expected);  // no section at all
  expected.Reserved67 = 1;
  expected.Reserved180[31] = 2;
  expected.Reserved313[2] = 3;
  // Only the reserved bytes keep the target's values. Name and Memo, although "old" in the target,
  // are replaced by the defaults.
  EXPECT_EQ(Read("[TestFile]\r\n", reserved), expected);

  // The defaults describe a test the editor accepts as it stands.
  EXPECT_EQ(CheckInput(FormFromTestFile(DefaultTestFile())), std::nullopt);
  EXPECT_EQ(DefaultTestFile().OutputVoltage, 5000);
  EXPECT_EQ(DefaultTestFile().LimitCurrent, 2000);
}

// Name and Memo are the bytes the field holds, backslashes included, so files from any station
// read as they were written. A profile value is one line: a line break inside a remark becomes a
// blank (CR LF together one blank), so nothing after it is lost or read as keys of its own.
TEST(TestFileFormat, TextsAreWrittenAndReadByteForByte) {
  const struct {
    std::string name;
    std::string memo;
    std::string written_name;
    std::string written_memo;
  } cases[] = {
      {"USB\\C-1", "D:\\new\\test", "Name=USB\\C-1\r\n", "Memo=D:\\new\\test\r\n"},
      {"a\\\\b\\n", "\\\\n\\", "Name=a\\\\b\\n\r\n", "Memo=\\\\n\\\r\n"},
      {"n", "line 1\r\n[TestFile]\r\nName=x\nlone LF\rlone CR\r\rend", "Name=n\r\n",
       "Memo=line 1 [TestFile] Name=x lone LF lone CR  end\r\n"},
      {"\xc6\xbb\x81\x5c\x81\x6e", "\xb2\xe2\r\n\xca\xd4", "Name=\xc6\xbb\x81\x5c\x81\x6e\r\n",
       "Memo=\xb2\xe2 \xca\xd4\r\n"},
  };
  // Each case writes one record, checks the exact lines in the text, then reads it back.
  for (const auto& c : cases) {
    TestFile r = DefaultTestFile();
    SetText(r.Name, c.name);
    SetText(r.Memo, c.memo);
    ProfileFile file;
    WriteTestFile(file, "TestFile", r);
    const std::string text = file.Serialize();
    // Prefixing CR LF makes the key match only at the start of a line.
    EXPECT_NE(text.find("\r\n" + c.written_name), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n" + c.written_memo), std::string::npos) << text;
    // A single section proves the memo's "[TestFile]" stayed inside the value and did not open a
    // new section.
    EXPECT_EQ(file.SectionNames(), std::vector<std::string>{"TestFile"});
    const TestFile back = Read(text);
    EXPECT_EQ(GetText(back.Name), c.name);
    // The memo comes back as written, with line breaks already blanks. The substring drops "Memo="
    // (5 bytes) and the final CR LF (2), so "Memo=ab\r\n" of 9 bytes gives substr(5, 2) = "ab".
    EXPECT_EQ(GetText(back.Memo), c.written_memo.substr(5, c.written_memo.size() - 7));
  }
  // As a file from the field holds them.
  const TestFile field = Read("[TestFile]\r\nName=USB\\\\C-1\r\nMemo=D:\\new\\test\r\n");
  // Backslashes are not unescaped, so the double backslash stays double.
  EXPECT_EQ(GetText(field.Name), "USB\\\\C-1");
  EXPECT_EQ(GetText(field.Memo), "D:\\new\\test");
}

// A NUL ends a text field: nothing behind it reaches the record or the file.
TEST(TestFileFormat, TextsEndAtTheirFirstNul) {
  // Filling both fields with 'o' shows that bytes after a NUL are cleared rather than left from
  // the old record.
  TestFile old;
  SetText(old.Name, std::string(50, 'o'));
  SetText(old.Memo, std::string(100, 'o'));
  // Taking sizeof - 1 keeps the embedded NULs in the string instead of ending it at the first one.
  constexpr char kNuls[] = "[TestFile]\r\nName=\0\xcf\r\nMemo=ab\0cd\r\n";
  const TestFile r = Read(std::string(kNuls, sizeof kNuls - 1), old);
  // A name whose first byte is NUL reads as empty, with every byte of the field zero.
  EXPECT_EQ(r.Name, TestFile{}.Name);  // every byte 0
  std::array<uint8_t, kTestFileMemoSize> memo{};
  memo[0] = 'a';
  memo[1] = 'b';
  // "cd" after the NUL is dropped and the rest of the field is zero.
  EXPECT_EQ(r.Memo, memo);

  TestFile dirty;  // as the instrument may hold it: bytes behind the terminator
  SetText(dirty.Name, "ab");
  // Index 2 is the terminator after "ab", so the 'x' at index 3 sits behind it.
  dirty.Name[3] = 'x';
  ProfileFile file;
  WriteTestFile(file, "TestFile", dirty);
  EXPECT_EQ(file.ReadString("TestFile", "Name"), "ab");
}

TEST(TestFileFormat, TextsAreCutToTheirFields) {
  std::string name = "a";
  // The name totals 61 bytes: "a" followed by 30 two-byte characters.
  for (int i = 0; i < 30; ++i) name += "\xc6\xbb";  // 苹 ×30
  std::string memo = "m";
  for (int i = 0; i < 60; ++i) memo += "\xc6\xbb";
  const TestFile r = Read("[TestFile]\r\nName=" + name + "\r\nMemo=" + memo + "\r\n");
  // Never half a character: a cut at exactly 50 or 100 bytes would leave the first byte of a
  // double-byte character behind, which shows as garbage and is sent to the instrument.
  EXPECT_EQ(GetText(r.Name), name.substr(0, 49));
  EXPECT_EQ(GetText(r.Memo), memo.substr(0, 99));
  // Plain ASCII is cut at exactly the field size of 100 bytes.
  EXPECT_EQ(GetText(Read("[TestFile]\r\nMemo=" + std::string(150, 'm') + "\r\n").Memo),
            std::string(100, 'm'));

  // A GBK name whose second bytes look like ASCII letters and backslashes.
  TestFile gbk;
  // The trail bytes 0x5c and 0x6e equal ASCII '\' and 'n'. A reader that treated them as ASCII
  // would split or unescape the name.
  SetText(gbk.Name, "\xc6\xbb\xb9\xfb\x81\x5c\x81\x6e\x95\x5c");
  EXPECT_EQ(ThroughFile(gbk).Name, gbk.Name);
}

TEST(TestFileFormat, Headers) {
  ProfileFile single;
  WriteSingleTestFileHeader(single);
  EXPECT_EQ(single.KeyNames("HEADER"), (std::vector<std::string>{"FileType", "Version"}));
  EXPECT_EQ(single.ReadString("HEADER", "FileType"), "KQ-732SingleTestFile");
  EXPECT_EQ(single.ReadString("HEADER", "Version"), "200");
  ProfileFile batch;
  WriteBatchTestFileHeader(batch);
  EXPECT_EQ(batch.KeyNames("HEADER"),
            (std::vector<std::string>{"FileType", "Version", "TestFileCount"}));
  EXPECT_EQ(batch.ReadString("HEADER", "FileType"), "KQ-732BatchTestFile");
  // The batch header stores a count of 30.
  EXPECT_EQ(BatchTestFileCount(batch), 30);
  EXPECT_EQ(BatchSectionName(0), "TestFile0");
  EXPECT_EQ(BatchSectionName(29), "TestFile29");

  EXPECT_EQ(CheckTestFileHeader(single, kSingleTestFileType).status, HeaderStatus::kOk);
  EXPECT_EQ(CheckTestFileHeader(batch, kBatchTestFileType).status, HeaderStatus::kOk);

  // Section and key names match in any case, but the FileType value must match exactly. A FileType
  // found outside the header section gives an empty found_type.
  const struct {
    std::string header;
    const char* expected_type;
    HeaderStatus status;
    std::string found;
  } cases[] = {
      {"", kSingleTestFileType, HeaderStatus::kWrongType, ""},
      {"[Other]\r\nFileType=KQ-732SingleTestFile\r\n", kSingleTestFileType,
       HeaderStatus::kWrongType, ""},
      {"[HEADER]\r\nFileType=KQ-732BatchTestFile\r\nVersion=200\r\n", kSingleTestFileType,
       HeaderStatus::kWrongType, "KQ-732BatchTestFile"},
      {"[HEADER]\r\nFileType=KQ-732SingleTestFile\r\nVersion=200\r\n", kBatchTestFileType,
       HeaderStatus::kWrongType, "KQ-732SingleTestFile"},
      {"[HEADER]\r\nFileType=kq-732singletestfile\r\nVersion=200\r\n", kSingleTestFileType,
       HeaderStatus::kWrongType, "kq-732singletestfile"},
      {"[header]\r\nfiletype=KQ-732SingleTestFile\r\nversion=200\r\n", kSingleTestFileType,
       HeaderStatus::kOk, "KQ-732SingleTestFile"},
      {"[HEADER]\r\nFileType=KQ-732SingleTestFile\r\nVersion=0\r\n", kSingleTestFileType,
       HeaderStatus::kOk, "KQ-732SingleTestFile"},
      {"[HEADER]\r\nFileType=KQ-732SingleTestFile\r\n", kSingleTestFileType,
       HeaderStatus::kUnknownVersion, "KQ-732SingleTestFile"},
      {"[HEADER]\r\nFileType=KQ-732SingleTestFile\r\nVersion=-1\r\n", kSingleTestFileType,
       HeaderStatus::kUnknownVersion, "KQ-732SingleTestFile"},
      {"[HEADER]\r\nFileType=KQ-732BatchTestFile\r\nVersion=abc\r\n", kBatchTestFileType,
       HeaderStatus::kUnknownVersion, "KQ-732BatchTestFile"},
      {"[HEADER]\r\nFileType=KQ-732SingleTestFile\r\nVersion=201\r\n", kSingleTestFileType,
       HeaderStatus::kNewerVersion, "KQ-732SingleTestFile"},
      {"[HEADER]\r\nFileType=KQ-732BatchTestFile\r\nVersion=0xC9\r\n", kBatchTestFileType,
       HeaderStatus::kNewerVersion, "KQ-732BatchTestFile"},
  };
  for (const auto& c : cases) {
    const HeaderCheck check = CheckTestFileHeader(ProfileFile::Parse(c.header), c.expected_type);
    EXPECT_EQ(check.status, c.status) << c.header;
    EXPECT_EQ(check.found_type, c.found) << c.header;
    // Only kOk and kNewerVersion allow the file to be opened.
    EXPECT_EQ(check.accepted(),
              c.status == HeaderStatus::kOk || c.status == HeaderStatus::kNewerVersion);
  }

  HeaderCheck check;
  // A default-constructed check gives no message.
  EXPECT_EQ(HeaderMessage(check, ""), "");
  check.status = HeaderStatus::kWrongType;
  EXPECT_EQ(HeaderMessage(check, ""), "文件格式错误,这是");
  // The wrong-type message ends with the type string passed in.
  EXPECT_EQ(HeaderMessage(check, "KQ-732SingleTestFile"), "文件格式错误,这是KQ-732SingleTestFile");
  check.status = HeaderStatus::kUnknownVersion;
  EXPECT_EQ(HeaderMessage(check, "x"), "文件版本未知。");
  check.status = HeaderStatus::kNewerVersion;
  EXPECT_EQ(HeaderMessage(check, "x"),
            "这个文件是新版本软件生成的，正尝试打开，如果有问题请下载最新版软件。");

  // Counts above 30 are clamped to 30. Negative counts are returned as read, and a missing or
  // non-integer count gives 0.
  for (const auto& [text, count] :
       std::vector<std::pair<std::string, int>>{{"", 0},
                                                {"TestFileCount=5", 5},
                                                {"TestFileCount=30", 30},
                                                {"TestFileCount=31", 30},
                                                {"TestFileCount=0x7FFFFFFF", 30},
                                                {"TestFileCount=-3", -3},
                                                {"TestFileCount=x", 0}}) {
    EXPECT_EQ(BatchTestFileCount(ProfileFile::Parse("[HEADER]\r\n" + text + "\r\n")), count)
        << text;
  }
}

TEST(TestFileFormat, BatchFileHoldsThirtyRecordsInOrder) {
  TestFileBlock block;
  for (size_t n = 0; n < kTestFileCount; ++n) {
    block.TestFiles[n] = DefaultTestFile();
    // Each record gets its own OutputVoltage, so swapped or shifted sections would be detected.
    block.TestFiles[n].OutputVoltage = static_cast<int16_t>(1000 + n);
    SetText(block.TestFiles[n].Name, "file " + std::to_string(n));
  }
  ProfileFile file;
  WriteBatchTestFileHeader(file);
  // The header is written first, and the sections follow in index order. The parsed section list
  // below depends on that order.
  for (int n = 0; n < 30; ++n) WriteTestFile(file, BatchSectionName(n), block.TestFiles[n]);
  const ProfileFile back = ProfileFile::Parse(file.Serialize());
  const std::vector<std::string> sections = back.SectionNames();
  // The 31 sections are the header plus thirty records.
  ASSERT_EQ(sections.size(), 31u);
  EXPECT_EQ(sections[0], "HEADER");
  EXPECT_EQ(sections[1], "TestFile0");
  EXPECT_EQ(sections[30], "TestFile29");
  ASSERT_EQ(BatchTestFileCount(back), 30);
  for (int n = 0; n < 30; ++n) {
    TestFile r;
    // Each section is read by its index name into a fresh record, and each must equal the record
    // written under that index.
    ReadTestFile(back, BatchSectionName(n), r);
    EXPECT_EQ(r, block.TestFiles[n]) << n;
  }
}

}  // namespace
}  // namespace kq
