// Single (.CHT742) and batch (.BTF742) test files through the code "打开" and "批量导入" use:
// the profile parsed, the header checked, every record read over the record the editor holds.
//
// Properties: the header check agrees with itself (a refused file loads nothing), the reserved
// bytes of the record read over keep their value, Name and Memo stay terminated, and a record
// written and read back ("保存" / "批量导出" then opening the file) is the same record; Name and
// Memo come back byte for byte unless the profile format cannot hold them (blanks at either end,
// a pair of quotes around, line breaks).
#include <cstdint>
#include <string>
#include <string_view>

#include "core/profile.h"
#include "core/test_file.h"
#include "core/test_file_format.h"
#include "fuzz_support.h"

namespace {

using kq::TestFile;

// The record the editor holds when a file is opened: every byte set, so bytes that no key fills
// show up.
TestFile EditorRecord() {
  TestFile record = kq::DefaultTestFile();
  record.Reserved67 = 0xA7;
  record.Reserved180.fill(0xB4);
  record.Reserved313.fill(0xC3);
  return record;
}

bool KeepsItsBytes(const std::string& text) {
  if (text.find_first_of("\r\n") != std::string::npos) return false;
  if (text.empty()) return true;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (blank(text.front()) || blank(text.back())) return false;
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
      text.back() == text.front()) {
    return false;
  }
  return true;
}

void CheckRead(const TestFile& read, const TestFile& base) {
  FUZZ_CHECK(read.Name.back() == 0 && read.Memo.back() == 0);
  FUZZ_CHECK(read.Reserved67 == base.Reserved67);
  FUZZ_CHECK(read.Reserved180 == base.Reserved180);
  FUZZ_CHECK(read.Reserved313 == base.Reserved313);
}

// Written as the only section of a file of the kind, saved, opened and read over `base`.
void CheckRoundTrip(const TestFile& record, bool batch, int index) {
  kq::ProfileFile out;
  const std::string section = batch ? kq::BatchSectionName(index) : kq::kSingleTestFileSection;
  if (batch) {
    kq::WriteBatchTestFileHeader(out);
  } else {
    kq::WriteSingleTestFileHeader(out);
  }
  kq::WriteTestFile(out, section, record);
  const kq::ProfileFile in = kq::ProfileFile::Parse(out.Serialize());
  const kq::HeaderCheck header =
      kq::CheckTestFileHeader(in, batch ? kq::kBatchTestFileType : kq::kSingleTestFileType);
  FUZZ_CHECK(header.status == kq::HeaderStatus::kOk);
  TestFile back = EditorRecord();
  back.Name.fill(0x11);
  back.Memo.fill(0x22);
  kq::ReadTestFile(in, section, back);

  TestFile expected = record;
  const std::string name = kq::GetText(record.Name);
  const std::string memo = kq::GetText(record.Memo);
  if (!KeepsItsBytes(name)) expected.Name = back.Name;
  if (!KeepsItsBytes(memo)) expected.Memo = back.Memo;
  FUZZ_CHECK(back == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kq::ProfileFile file =
      kq::ProfileFile::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  const TestFile base = EditorRecord();

  // "打开": a single test file.
  const kq::HeaderCheck single = kq::CheckTestFileHeader(file, kq::kSingleTestFileType);
  FUZZ_CHECK(!kq::HeaderMessage(single, single.found_type).empty() ==
             (single.status != kq::HeaderStatus::kOk));
  if (single.accepted()) {
    TestFile record = base;
    kq::ReadTestFile(file, kq::kSingleTestFileSection, record);
    CheckRead(record, base);
    CheckRoundTrip(record, false, 0);
  }

  // "批量导入": up to 30 sections over the block's records.
  const kq::HeaderCheck batch = kq::CheckTestFileHeader(file, kq::kBatchTestFileType);
  if (batch.accepted()) {
    const int count = kq::BatchTestFileCount(file);
    FUZZ_CHECK(count <= static_cast<int>(kq::kTestFileCount));
    for (int n = 0; n < count; ++n) {
      TestFile record = base;
      kq::ReadTestFile(file, kq::BatchSectionName(n), record);
      CheckRead(record, base);
      CheckRoundTrip(record, true, n);
    }
  }
  return 0;
}
