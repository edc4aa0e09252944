/*
 * Checks ProfileFile, an in-memory INI-style profile that keeps every parsed line. Serialize gives
 * the same bytes back with CR LF line ends, with only the written values changed. Reads compare
 * section and key names without regard to ASCII case, and the first matching section and key win.
 * Writes replace a value in place, add a key after its section's last key, or add a section at the
 * end. Load and Save tie the profile to disk, with a size limit and refusal of unreadable or
 * read-only targets, and a save leaves no temporary file behind.
 */
#include "core/profile.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "core/tests/test_support.h"

namespace kq {
namespace {

namespace fs = std::filesystem;

// Comments, blank lines, two sections, a GBK name, blanks around "=", quotes and CR LF.
constexpr char kFixture[] =
    "; KQ-742 test file\r\n"
    "\r\n"
    "[HEADER]\r\n"
    "FileType=KQ-732SingleTestFile\r\n"
    "Version = 200\r\n"
    "\r\n"
    "[TestFile]\r\n"
    "Name=\xB2\xE2\xCA\xD4 A\r\n"
    "; remark below\r\n"
    "OutputVoltage=5000\r\n"
    "Memo=\"quoted\"\r\n"
    "\r\n";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // Replaces only the first occurrence; a missing one is flagged as a test failure and the text is
  // returned unchanged.
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(ProfileParse, RewriteKeepsEveryByteButTheReplacedValues) {
  ProfileFile file = ProfileFile::Parse(kFixture);
  // With CR LF ends and a final line end, the fixture comes back byte for byte.
  EXPECT_EQ(file.Serialize(), kFixture);

  // Names in other cases still find the existing lines. Only the matched lines change, and a
  // rewritten line loses the blanks around '='.
  file.WriteInteger("testfile", "OUTPUTVOLTAGE", 4800);
  file.WriteString("Header", "version", "201");
  file.WriteString("TestFile", "Name", "\xB2\xE2\xCA\xD4 B");
  std::string expected = kFixture;
  expected = Replace(expected, "OutputVoltage=5000", "OutputVoltage=4800");
  expected = Replace(expected, "Version = 200", "Version=201");  // the file's spelling of the key
  expected = Replace(expected, "\xB2\xE2\xCA\xD4 A", "\xB2\xE2\xCA\xD4 B");
  EXPECT_EQ(file.Serialize(), expected);
}

TEST(ProfileParse, ReadsNamesWithoutRegardToAsciiCase) {
  const ProfileFile file = ProfileFile::Parse(kFixture);
  EXPECT_EQ(file.ReadString("header", "FILETYPE"), "KQ-732SingleTestFile");
  EXPECT_EQ(file.ReadInteger("HeAdEr", "version", -1), 200);
  EXPECT_EQ(file.ReadString("TESTFILE", "name"), "\xB2\xE2\xCA\xD4 A");
  // One pair of surrounding quotes is removed from a value when it is read.
  EXPECT_EQ(file.ReadString("TestFile", "Memo"), "quoted");
  EXPECT_TRUE(file.HasSection("testFILE"));
  EXPECT_FALSE(file.HasSection("Test"));
  // SectionNames and KeyNames give the names as spelled in the file, in file order.
  EXPECT_EQ(file.SectionNames(), (std::vector<std::string>{"HEADER", "TestFile"}));
  EXPECT_EQ(file.KeyNames("testfile"), (std::vector<std::string>{"Name", "OutputVoltage", "Memo"}));
  // Without a default, a missing key gives nullopt; with one, a missing section gives the default
  // as well.
  EXPECT_EQ(file.ReadString("TestFile", "Missing"), std::nullopt);
  EXPECT_EQ(file.ReadString("Missing", "Name", "default"), "default");
}

TEST(ProfileParse, DoubleByteCharactersCompareExactly) {
  // The second byte of a GBK character can be an ASCII letter; it must not be case-folded.
  const ProfileFile file = ProfileFile::Parse("[\x81\x41]\nk=upper\n[\x81\x61]\nk=lower\n");
  // The byte 0x81 starts a double-byte character, so the 'A' and 'a' after it are not folded
  // together, while the plain key 'k' still matches 'K'.
  EXPECT_EQ(file.ReadString("\x81\x41", "k"), "upper");
  EXPECT_EQ(file.ReadString("\x81\x61", "K"), "lower");
  EXPECT_FALSE(file.HasSection("\x81\x42"));
}

TEST(ProfileParse, LineKinds) {
  const ProfileFile file = ProfileFile::Parse(
      "orphan=before any section\n"
      "  [ Options ] trailing text\n"
      ";Start=5\n"
      "  ; End=6\n"
      "no equals sign\n"
      "[unclosed=1\n"
      "  Tail  =  \"  A \"  \n"
      "Single='x'\n"
      "Mixed=\"x'\n"
      "Lone=\"\n"
      "Empty=\n"
      "Nested = a=b\n"
      "=nameless\n");
  // Blanks around and inside the brackets are trimmed and text after ']' is ignored, so the only
  // section is Options. The orphan key before it belongs to no section.
  EXPECT_EQ(file.SectionNames(), std::vector<std::string>{"Options"});
  EXPECT_EQ(file.ReadString("Options", "orphan"), std::nullopt);
  // A line whose first non-blank character is ';' is a comment, even when indented.
  EXPECT_EQ(file.ReadString("Options", "Start"), std::nullopt);
  EXPECT_EQ(file.ReadString("Options", "End"), std::nullopt);
  EXPECT_EQ(file.ReadString("Options", "[unclosed"), std::nullopt);  // not a header, not a key
  // The value is trimmed, then one matching pair of quotes is removed, leaving the blanks inside
  // them; mismatched or lone quotes stay.
  EXPECT_EQ(file.ReadString("Options", "Tail"), "  A ");
  EXPECT_EQ(file.ReadString("Options", "Single"), "x");
  EXPECT_EQ(file.ReadString("Options", "Mixed"), "\"x'");
  EXPECT_EQ(file.ReadString("Options", "Lone"), "\"");
  EXPECT_EQ(file.ReadString("Options", "Empty", "default"), "");  // present but empty
  // Only the first '=' splits a line, so the rest belongs to the value.
  EXPECT_EQ(file.ReadString("Options", "Nested"), "a=b");
}

TEST(ProfileParse, AnyLineEndAndNoFinalLineEnd) {
  const ProfileFile file = ProfileFile::Parse("[A]\nk=1\rj=2\r\n\n[B]\r\nm=3");
  EXPECT_EQ(file.ReadString("A", "k"), "1");
  EXPECT_EQ(file.ReadString("A", "j"), "2");
  EXPECT_EQ(file.ReadString("B", "m"), "3");
  // A lone CR, a lone LF and CR LF each end a line. Serialize writes every line with CR LF, adding
  // one to the last line.
  EXPECT_EQ(file.Serialize(), "[A]\r\nk=1\r\nj=2\r\n\r\n[B]\r\nm=3\r\n");
  EXPECT_EQ(ProfileFile::Parse("").Serialize(), "");
}

TEST(ProfileParse, FirstDuplicateWins) {
  ProfileFile file = ProfileFile::Parse("[A]\nk=1\nK=2\n[a]\nk=3\nj=4\n");
  EXPECT_EQ(file.ReadString("a", "k"), "1");
  // A later [a] repeats [A] without regard to case, so its lines are neither read nor written. K=2
  // is likewise a duplicate of k.
  EXPECT_EQ(file.ReadString("A", "j"), std::nullopt);  // only the first [A] is searched
  file.WriteString("A", "k", "5");
  file.WriteString("A", "j", "6");
  // The existing k is replaced in place, and the missing j goes after the first section's last key
  // line, the duplicate K=2.
  EXPECT_EQ(file.Serialize(), "[A]\r\nk=5\r\nK=2\r\nj=6\r\n[a]\r\nk=3\r\nj=4\r\n");
}

TEST(ProfileWrite, NewKeysGoAfterTheLastKeyOfTheirSection) {
  ProfileFile file = ProfileFile::Parse(kFixture);
  file.WriteInteger("HEADER", "TestFileCount", 30);
  file.WriteString("testfile", "Extra", "x");
  std::string expected = kFixture;
  // New keys go after the last key line, ahead of the blank line that ends each section.
  expected = Replace(expected, "Version = 200\r\n", "Version = 200\r\nTestFileCount=30\r\n");
  expected = Replace(expected, "Memo=\"quoted\"\r\n", "Memo=\"quoted\"\r\nExtra=x\r\n");
  EXPECT_EQ(file.Serialize(), expected);

  ProfileFile empty_section = ProfileFile::Parse("[A]\r\n; nothing yet\r\n[B]\r\nk=1\r\n");
  empty_section.WriteString("a", "k", "2");
  // A section with no key line takes a new key right after its header, before the comment.
  EXPECT_EQ(empty_section.Serialize(), "[A]\r\nk=2\r\n; nothing yet\r\n[B]\r\nk=1\r\n");
}

TEST(ProfileWrite, DeleteKeyRemovesTheLineReadAndNothingElse) {
  ProfileFile file = ProfileFile::Parse(kFixture);
  EXPECT_TRUE(file.DeleteKey("testfile", "OUTPUTVOLTAGE"));
  EXPECT_EQ(file.Serialize(), Replace(kFixture, "OutputVoltage=5000\r\n", ""));
  // Once the line is gone, a second delete finds nothing and returns false, as does a missing
  // section; neither changes the file.
  EXPECT_FALSE(file.DeleteKey("TestFile", "OutputVoltage"));
  EXPECT_FALSE(file.DeleteKey("Missing", "Name"));
  EXPECT_EQ(file.Serialize(), Replace(kFixture, "OutputVoltage=5000\r\n", ""));

  // A later duplicate is read once the first is gone.
  ProfileFile duplicates = ProfileFile::Parse("[A]\r\nk=1\r\nK=2\r\n");
  EXPECT_TRUE(duplicates.DeleteKey("A", "k"));
  EXPECT_EQ(duplicates.ReadString("A", "k"), "2");
  EXPECT_TRUE(duplicates.DeleteKey("A", "k"));
  EXPECT_EQ(duplicates.ReadString("A", "k"), std::nullopt);
  // Deleting both duplicates leaves only the header.
  EXPECT_EQ(duplicates.Serialize(), "[A]\r\n");

  // Writes after a removal land where they would in the file as it now is: after the last key
  // left in the section, and after the last line of the file.
  ProfileFile edited = ProfileFile::Parse("[A]\r\nk=1\r\nj=2\r\n[B]\r\nm=3\r\n");
  EXPECT_TRUE(edited.DeleteKey("A", "j"));
  EXPECT_TRUE(edited.DeleteKey("B", "m"));
  edited.WriteString("A", "n", "4");
  edited.WriteString("C", "x", "5");
  // [B] is left with no keys, and the new section [C] is added at the end of the file.
  EXPECT_EQ(edited.Serialize(), "[A]\r\nk=1\r\nn=4\r\n[B]\r\n[C]\r\nx=5\r\n");
}

TEST(ProfileWrite, NewSectionsAreAppendedInTheOrderWritten) {
  ProfileFile file;
  file.WriteString("HEADER", "FileType", "KQ-732BatchTestFile");
  file.WriteInteger("HEADER", "Version", 200);
  file.WriteInteger("TestFile0", "ProductType", -1);
  // WriteBool writes 1 or 0.
  file.WriteBool("TestFile0", "CheckDp", true);
  file.WriteBool("TestFile1", "CheckDp", false);
  // Written in a different case, this key lands in the existing HEADER after its last key rather
  // than opening a new section.
  file.WriteInteger("header", "TestFileCount", 30);
  EXPECT_EQ(file.Serialize(),
            "[HEADER]\r\nFileType=KQ-732BatchTestFile\r\nVersion=200\r\nTestFileCount=30\r\n"
            "[TestFile0]\r\nProductType=-1\r\nCheckDp=1\r\n"
            "[TestFile1]\r\nCheckDp=0\r\n");

  ProfileFile existing = ProfileFile::Parse(kFixture);
  existing.WriteString("Print", "cbBold", "1");
  // The new section goes after the fixture's final blank line.
  EXPECT_EQ(existing.Serialize(), std::string(kFixture) + "[Print]\r\ncbBold=1\r\n");
}

TEST(ProfileWrite, WhatIsHeldIsWhatTheSavedFileGivesBack) {
  ProfileFile file;
  file.WriteString("A", "Memo", "first line\r\nName=injected\r\n[B]");
  file.WriteString("A", "Quoted", "\"x\"");
  file.WriteString("A", "Blanks", "  y  ");
  // A value is cut at its first line break, so no extra line can be injected; quotes and blanks
  // are written as they are.
  EXPECT_EQ(file.Serialize(), "[A]\r\nMemo=first line\r\nQuoted=\"x\"\r\nBlanks=  y  \r\n");
  const ProfileFile reread = ProfileFile::Parse(file.Serialize());
  for (const ProfileFile* f : {static_cast<const ProfileFile*>(&file), &reread}) {
    // Reads of the held profile and of its reread copy agree, because the same reading rules
    // remove the written quotes and blanks.
    EXPECT_EQ(f->ReadString("A", "Memo"), "first line");
    EXPECT_EQ(f->ReadString("A", "Name"), std::nullopt);
    EXPECT_EQ(f->ReadString("A", "Quoted"), "x");
    EXPECT_EQ(f->ReadString("A", "Blanks"), "y");
    EXPECT_FALSE(f->HasSection("B"));
  }
}

TEST(ProfileRead, Integers) {
  struct Case {
    const char* text;
    int32_t value;  // 77 is the default
  };
  // Accepted are decimals with an optional sign, surrounding blanks, quotes and leading zeros.
  // Also accepted is unsigned hexadecimal with 0x, up to 32 bits, taken as its int32 bit pattern
  // (0xFFFFFFFF is -1). The default comes back for overflow, signed hex, trailing text, fractions,
  // exponents and empty text.
  const Case cases[] = {
      {"0", 0},
      {"200", 200},
      {"-1", -1},
      {"+12", 12},
      {"  42  ", 42},
      {"\"7\"", 7},
      {"007", 7},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"0x10", 16},
      {"0XFFFF", 65535},
      {"0xabcdef", 0xABCDEF},
      {"0x7FFFFFFF", INT32_MAX},
      {"0xFFFFFFFF", -1},
      {"0x80000000", INT32_MIN},
      {"2147483648", 77},
      {"-2147483649", 77},
      {"99999999999999999999999", 77},
      {"0x", 77},
      {"0x100000000", 77},
      {"0xG", 77},
      {"-0x10", 77},
      {"12abc", 77},
      {"1.5", 77},
      {"1e3", 77},
      {"- 1", 77},
      {"-", 77},
      {"", 77},
      {" ", 77},
  };
  for (const Case& c : cases) {
    ProfileFile file;
    file.WriteString("S", "k", c.text);
    EXPECT_EQ(file.ReadInteger("S", "k", 77), c.value) << '"' << c.text << '"';
  }
  // A profile with no such section gives the default too.
  EXPECT_EQ(ProfileFile().ReadInteger("S", "k", 77), 77);
}

TEST(ProfileRead, BooleansAreAnyNonZeroInteger) {
  // ReadBool reads the value as an integer, so 256, -1 and 0x100 are true. Text or an empty value
  // gives the fallback, whichever it is.
  const ProfileFile file =
      ProfileFile::Parse("[S]\nzero=0\none=1\nbig=256\nneg=-1\nhex=0x100\ntext=abc\nempty=\n");
  EXPECT_FALSE(file.ReadBool("S", "zero", true));
  EXPECT_TRUE(file.ReadBool("S", "one", false));
  EXPECT_TRUE(file.ReadBool("S", "big", false));
  EXPECT_TRUE(file.ReadBool("S", "neg", false));
  EXPECT_TRUE(file.ReadBool("S", "hex", false));
  for (bool fallback : {false, true}) {
    EXPECT_EQ(file.ReadBool("S", "text", fallback), fallback);
    EXPECT_EQ(file.ReadBool("S", "empty", fallback), fallback);
    EXPECT_EQ(file.ReadBool("S", "missing", fallback), fallback);
  }
}

// Everything a reader can see of two profiles is the same.
void ExpectSameContent(const ProfileFile& a, const ProfileFile& b, const std::string& context) {
  ASSERT_EQ(a.Serialize(), b.Serialize()) << context;
  ASSERT_EQ(a.SectionNames(), b.SectionNames()) << context;
  // The section lists are already equal, so walking a's sections covers b's too, comparing every
  // key list and every value read.
  for (const std::string& section : a.SectionNames()) {
    ASSERT_EQ(a.KeyNames(section), b.KeyNames(section)) << context;
    for (const std::string& key : a.KeyNames(section)) {
      ASSERT_EQ(a.ReadString(section, key), b.ReadString(section, key)) << context;
    }
  }
}

// Parse → Serialize must be stable after the first round for any bytes, and the values read must
// survive it.
TEST(ProfileParse, RandomBytesAreStableAfterOneRound) {
  // A fixed seed makes every round repeat from run to run.
  std::mt19937 random(742);
  // The alphabet holds the characters the line syntax gives a meaning to, CR LF twice for more
  // line breaks, letters in both cases, two bytes above 0x7F, and NUL.
  const char alphabet[] = "[]=;\"' \t\r\n\r\naAkK\x81\xB2\x00";
  std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 1);  // the final NUL included
  std::uniform_int_distribution<size_t> length(0, 40);
  auto random_bytes = [&](size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = alphabet[pick(random)];
    return bytes;
  };
  for (int round = 0; round < 5000; ++round) {
    const std::string bytes = random_bytes(length(random));
    const ProfileFile first = ProfileFile::Parse(bytes);
    const std::string once = first.Serialize();
    const ProfileFile second = ProfileFile::Parse(once);
    // The first parse may change the bytes, line ends for example, so stability is checked from
    // the first serialized text onward.
    ExpectSameContent(second, first, ::testing::PrintToString(bytes));
    // Writes into such a file, with names of any bytes, must also read back the same after a
    // save and a load.
    ProfileFile written = first;
    for (int write = 0; write < 3; ++write) {
      // The first write uses plain names, so each round has at least one ordinary write. The
      // others use random names of up to 3 bytes and values of up to 7.
      const std::string section = write == 0 ? "a" : random_bytes(length(random) % 4);
      const std::string key = write == 0 ? "k" : random_bytes(length(random) % 4);
      written.WriteString(section, key, random_bytes(length(random) % 8));
      // After each write, the saved form must parse back to exactly what is held.
      ExpectSameContent(ProfileFile::Parse(written.Serialize()), written,
                        ::testing::PrintToString(bytes) + " " + ::testing::PrintToString(section) +
                            " " + ::testing::PrintToString(key));
    }
  }
}

// A name holding what the line syntax gives a meaning to is written as it stands; the file then
// reads as any reader of the saved file would read it.
TEST(ProfileWrite, NamesTheLineSyntaxReadsOtherwise) {
  const std::string base = "[A]\r\nk=1\r\n; end of A\r\n[B]\r\nm=2\r\n";
  const struct {
    const char* section;
    const char* key;
    std::string serialized;
  } cases[] = {
      // A key named like a section header opens that section where it stands, ahead of the
      // later [B], which is then hidden behind it.
      {"A", "[B]", "[A]\r\nk=1\r\n[B]=v\r\n; end of A\r\n[B]\r\nm=2\r\n"},
      {"A", "x=y", "[A]\r\nk=1\r\nx=y=v\r\n; end of A\r\n[B]\r\nm=2\r\n"},
      {"A", ";c", "[A]\r\nk=1\r\n;c=v\r\n; end of A\r\n[B]\r\nm=2\r\n"},
      {"C]D", "k", base + "[C]D]\r\nk=v\r\n"},
      {"B]", "n", base + "[B]]\r\nn=v\r\n"},  // read as a second [B]: hidden
  };
  // Each case writes the value v, checks the exact bytes, and checks that parsing them again gives
  // what the profile held.
  for (const auto& c : cases) {
    ProfileFile file = ProfileFile::Parse(base);
    file.WriteString(c.section, c.key, "v");
    EXPECT_EQ(file.Serialize(), c.serialized) << c.section << " " << c.key;
    ExpectSameContent(ProfileFile::Parse(file.Serialize()), file, c.key);
  }
  ProfileFile file = ProfileFile::Parse(base);
  file.WriteString("A", "[B]", "v");
  // The held profile already reads as the saved file would. The [B]=v line opens [B], so A keeps
  // only k, and the later [B] holding m is hidden behind it.
  EXPECT_EQ(file.KeyNames("A"), std::vector<std::string>{"k"});
  EXPECT_EQ(file.KeyNames("B"), std::vector<std::string>{});
  EXPECT_EQ(file.ReadString("B", "m"), std::nullopt);
  file.WriteString("B", "m", "3");  // into the first [B], after its header
  EXPECT_EQ(file.Serialize(), "[A]\r\nk=1\r\n[B]=v\r\nm=3\r\n; end of A\r\n[B]\r\nm=2\r\n");
}

// Lines no look-up reaches (blank lines, comments, hidden sections, later duplicates) come back
// as they were around the keys that are written, and new keys still go after the last duplicate.
TEST(ProfileWrite, LargeFileKeepsEveryOtherLine) {
  std::string text = "[HEADER]\r\nFileType=x\r\n";
  std::string expected = text;
  // 20000 lines cycle through blank, comment and duplicate FileType; they go in with LF ends and
  // are expected back with CR LF.
  for (int n = 0; n < 20000; ++n) {
    const std::string line = n % 3 == 0   ? ""
                             : n % 3 == 1 ? "; comment " + std::to_string(n)
                                          : "FileType=duplicate " + std::to_string(n);
    text += line + "\n";
    expected += line + "\r\n";
  }
  // A second [header] is hidden behind [HEADER], and the last line has no line end.
  text += "[header]\r\nVersion=hidden\r\n[TestFile0]\r\nName=a";
  ProfileFile file = ProfileFile::Parse(text);
  EXPECT_EQ(file.ReadString("HEADER", "FileType"), "x");
  EXPECT_EQ(file.ReadString("HEADER", "Version"), std::nullopt);
  EXPECT_EQ(file.ReadString("testfile0", "name"), "a");
  file.WriteString("HEADER", "Version", "200");
  file.WriteString("HEADER", "FileType", "y");
  file.WriteString("TestFile0", "Name", "b");
  // This is the expected body after the first two lines, which the FileType write changes.
  std::string tail = expected.substr(std::string("[HEADER]\r\nFileType=x\r\n").size());
  // The new key goes after the last key line of the section, the last duplicate.
  const size_t last_key = tail.rfind("FileType=duplicate");
  const size_t after = tail.find("\r\n", last_key) + 2;
  tail.insert(after, "Version=200\r\n");
  // Only FileType and Name change in place. Version is missing from the first section, so it is
  // inserted after that section's last duplicate and is not read from the hidden one.
  EXPECT_EQ(file.Serialize(), "[HEADER]\r\nFileType=y\r\n" + tail +
                                  "[header]\r\nVersion=hidden\r\n[TestFile0]\r\nName=b\r\n");
}

using testing::ProcessId;

class ProfileFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name holds the process id and the test name, so concurrent runs get separate
    // folders.
    dir_ =
        fs::temp_directory_path() / ("kq742-profile-test-" + std::to_string(ProcessId()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    testing::RemoveScratchFolder(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { testing::RemoveScratchFolder(dir_); }

  static void WriteBytes(const fs::path& path, const std::string& bytes) {
    // Binary streams keep CR LF and every other byte exactly as given.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  size_t FileCount() const {
    // Counts the entries in the folder, to show that a save leaves no temporary file behind.
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  fs::path dir_;
};

TEST_F(ProfileFileOnDisk, LoadAndSaveRoundTrip) {
  const fs::path path = dir_ / "Options.ini";
  WriteBytes(path, kFixture);
  ProfileFile file;
  ASSERT_TRUE(file.Load(path).ok);
  EXPECT_EQ(file.ReadInteger("HEADER", "Version", -1), 200);
  file.WriteInteger("TestFile", "OutputVoltage", 12000);
  const ProfileFile::SaveResult saved = file.Save(path);
  ASSERT_TRUE(saved.ok) << saved.error;
  // Only the written value changes on disk.
  EXPECT_EQ(ReadBytes(path), Replace(kFixture, "=5000", "=12000"));
  EXPECT_EQ(FileCount(), 1u);  // no temporary file left behind

  ProfileFile reloaded;
  ASSERT_TRUE(reloaded.Load(path).ok);
  // A reload of the saved file holds what was saved.
  EXPECT_EQ(reloaded.Serialize(), file.Serialize());
}

TEST_F(ProfileFileOnDisk, SaveCreatesANewFileAndKeepsAnExistingFilesPermissions) {
  const fs::path path = dir_ / "new.CHT742";
  ProfileFile file;
  file.WriteString("HEADER", "FileType", "KQ-732SingleTestFile");
  ASSERT_TRUE(file.Save(path).ok);
  // A profile built by writes alone is saved with CR LF ends.
  EXPECT_EQ(ReadBytes(path), "[HEADER]\r\nFileType=KQ-732SingleTestFile\r\n");

#ifndef _WIN32  // Windows keeps no mode bits, only the read-only attribute (refused anyway)
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(path, mode);
  file.WriteInteger("HEADER", "Version", 200);
  ASSERT_TRUE(file.Save(path).ok);
  // Saving over the file keeps the mode bits it had.
  EXPECT_EQ(fs::status(path).permissions(), mode);
#endif
}

TEST_F(ProfileFileOnDisk, LoadOfAMissingFileIsAnEmptyProfile) {
  ProfileFile file = ProfileFile::Parse(kFixture);
  // Loading a missing file succeeds and leaves the profile empty, replacing what was parsed
  // before.
  const ProfileFile::LoadResult loaded = file.Load(dir_ / "Options.ini");
  EXPECT_TRUE(loaded.ok);
  EXPECT_EQ(file.Serialize(), "");
  EXPECT_EQ(file.ReadInteger("Options", "SkinIndex", 7), 7);
}

TEST_F(ProfileFileOnDisk, LoadRefusesFoldersAndTooLargeFiles) {
  const fs::path folder = dir_ / "folder.ini";
  fs::create_directory(folder);
  ProfileFile file;
  ProfileFile::LoadResult loaded = file.Load(folder);
  EXPECT_FALSE(loaded.ok);
  // The error names the path that was refused.
  EXPECT_NE(loaded.error.find(folder.string()), std::string::npos) << loaded.error;

  const fs::path large = dir_ / "large.ini";
  WriteBytes(large, "[A]\r\nk=1\r\n");
  fs::resize_file(large, ProfileFile::kMaxFileSize + 1);  // sparse: nothing is really written
  loaded = file.Load(large);
  EXPECT_FALSE(loaded.ok);
  EXPECT_NE(loaded.error.find(large.string()), std::string::npos) << loaded.error;
  // The failed load put nothing of the large file into the profile.
  EXPECT_EQ(file.ReadString("A", "k"), std::nullopt);

  fs::resize_file(large, ProfileFile::kMaxFileSize);  // the limit itself is accepted
  EXPECT_TRUE(file.Load(large).ok);
  // The extra length reads as NUL bytes after the key line, and k is still read.
  EXPECT_EQ(file.ReadString("A", "k"), "1");
}

TEST_F(ProfileFileOnDisk, FailedSavesLeaveNothingBehind) {
  ProfileFile file = ProfileFile::Parse(kFixture);
  const fs::path missing_folder = dir_ / "missing" / "Options.ini";
  ProfileFile::SaveResult saved = file.Save(missing_folder);
  EXPECT_FALSE(saved.ok);
  EXPECT_NE(saved.error.find(missing_folder.string()), std::string::npos) << saved.error;
  // Nothing is created when the folder is missing: no folder, no file and no temporary file.
  EXPECT_EQ(FileCount(), 0u);

  const fs::path folder = dir_ / "folder.ini";
  fs::create_directory(folder);
  EXPECT_FALSE(file.Save(folder).ok);
  // Saving onto a folder fails and leaves it empty, so the only entry left is the folder itself.
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_EQ(FileCount(), 1u);
}

// A read-only file is refused on its permission bits, so this holds when the tests run as root
// too (root could write the file anyway).
TEST_F(ProfileFileOnDisk, ReadOnlyFileIsRefusedAndLeftAlone) {
  const fs::path path = dir_ / "readonly.ini";
  WriteBytes(path, "[A]\r\nk=1\r\n");
  // Everyone gets read permission only, so the save must refuse the file.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ProfileFile file;
  ASSERT_TRUE(file.Load(path).ok);
  file.WriteString("A", "k", "2");
  const ProfileFile::SaveResult saved = file.Save(path);
  EXPECT_FALSE(saved.ok);
  EXPECT_NE(saved.error.find(path.string()), std::string::npos) << saved.error;
  // The refused save leaves the file's bytes unchanged and no temporary file.
  EXPECT_EQ(ReadBytes(path), "[A]\r\nk=1\r\n");
  EXPECT_EQ(FileCount(), 1u);
  // Windows cannot delete a read-only file when the test's folder goes.
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(ProfileFileOnDisk, SaveThroughASymbolicLinkReplacesTheFileItPointsTo) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need privileges on Windows (and Wine makes none)";
#endif
  const fs::path real = dir_ / "real.ini";
  const fs::path link = dir_ / "link.ini";
  WriteBytes(real, "[A]\r\nk=1\r\n");
  fs::create_symlink(real, link);
  ProfileFile file;
  ASSERT_TRUE(file.Load(link).ok);
  file.WriteString("A", "k", "2");
  ASSERT_TRUE(file.Save(link).ok);
  // The save puts the new content into the target and keeps the link a link.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(real), "[A]\r\nk=2\r\n");
}

}  // namespace
}  // namespace kq
