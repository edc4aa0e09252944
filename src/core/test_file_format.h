// Single test files (.CHT742) and batch test files (.BTF742): profile files with a HEADER section
// and one section per test file whose keys are the TestFile field names.
#pragma once

#include <string>

#include "core/profile.h"
#include "core/test_file.h"

namespace kq {

inline constexpr char kSingleTestFileType[] = "KQ-732SingleTestFile";
inline constexpr char kBatchTestFileType[] = "KQ-732BatchTestFile";
inline constexpr int kTestFileFormatVersion = 200;
inline constexpr char kSingleTestFileSection[] = "TestFile";

// Writes every key of the record, in the order of the format, into `section`.
// Name and Memo are written byte for byte (backslashes too), up to their first NUL; a line break
// becomes a blank (CR LF one blank), so a remark of several lines stays one value and can never
// be read back as keys or sections.
void WriteTestFile(ProfileFile& file, const std::string& section, const TestFile& record);
// Reads every key into `record`, taking the format's default for a missing key or a value that
// is not an integer; bytes no key fills keep their value. Name and Memo are taken byte for byte
// up to a NUL, cut at 50 and 100 bytes without splitting a double-byte character.
void ReadTestFile(const ProfileFile& file, const std::string& section, TestFile& record);

// "TestFile" followed by the index, for batch files.
std::string BatchSectionName(int index);

void WriteSingleTestFileHeader(ProfileFile& file);
void WriteBatchTestFileHeader(ProfileFile& file);

enum class HeaderStatus {
  kOk,
  kNewerVersion,    // Version above 200: loaded after a warning
  kWrongType,       // FileType is not the expected one (or missing): nothing is loaded
  kUnknownVersion,  // Version missing, not an integer or negative: nothing is loaded
};
struct HeaderCheck {
  HeaderStatus status = HeaderStatus::kOk;
  std::string found_type;  // FileType as read (bytes), empty when missing
  bool accepted() const {
    return status == HeaderStatus::kOk || status == HeaderStatus::kNewerVersion;
  }
};
HeaderCheck CheckTestFileHeader(const ProfileFile& file, const char* expected_type);
// The operator's message for a check (UTF-8; empty for kOk): "文件格式错误,这是" followed by the
// type found (passed already converted to UTF-8), "文件版本未知。", or
// "这个文件是新版本软件生成的，正尝试打开，如果有问题请下载最新版软件。".
std::string HeaderMessage(const HeaderCheck& check, const std::string& found_type_utf8);

// TestFileCount of a batch file: 0 when missing, 30 at most.
int BatchTestFileCount(const ProfileFile& file);

}  // namespace kq
