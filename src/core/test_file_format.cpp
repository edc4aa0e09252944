/*
 * Reads and writes a TestFile record as the keys of one profile section and handles the HEADER
 * section that marks a single or a batch test file. One table, kKeys, drives both directions: each
 * entry gives the key's name, its kind, its accessors and the value a missing key reads as.
 * WriteTestFile and ReadTestFile walk that table in the same order, so adding a field means adding
 * one entry. The header functions write and check the file type and format version, and for a
 * batch also the record count. Each batch record sits in its own section named by
 * BatchSectionName.
 */
#include "core/test_file_format.h"

#include <type_traits>

#include "core/test_file_form.h"

namespace kq {
namespace {

constexpr char kHeaderSection[] = "HEADER";
constexpr char kFileTypeKey[] = "FileType";
constexpr char kVersionKey[] = "Version";
constexpr char kTestFileCountKey[] = "TestFileCount";

using FieldGetter = TestFileFieldGetter;
using FieldSetter = TestFileFieldSetter;

// One entry of kKeys. `get` and `set` are null for kName and kMemo, whose bytes go through GetText
// and SetGbkText instead, so a new kind must not call them blindly. `default_value` holds a
// boolean as 0 or 1.
struct Key {
  enum Kind { kName, kMemo, kInteger, kBoolean } kind;
  const char* name;
  int32_t default_value;
  FieldGetter get;
  FieldSetter set;
};

// Builds an integer key from a member pointer, so every field gets its accessor pair from the
// templates rather than from a handwritten function.
template <auto Member>
constexpr Key Integer(const char* name, int32_t default_value) {
  return {Key::kInteger, name, default_value, &GetTestFileField<Member>, &SetTestFileField<Member>};
}
// The default is kept as 0 or 1 so that ReadTestFile can turn it back into a bool by comparing
// with 0.
template <auto Member>
constexpr Key Boolean(const char* name, bool default_value) {
  return {Key::kBoolean, name, default_value ? 1 : 0, &GetTestFileField<Member>,
          &SetTestFileField<Member>};
}

// Every key in the order it is written, with the value a missing key reads as: together a sound
// 5 V cable test.
constexpr Key kKeys[] = {
    {Key::kName, "Name", 0, nullptr, nullptr},
    Integer<&TestFile::ProductType>("ProductType", 0),
    Integer<&TestFile::Interface>("Interface", 1),
    Integer<&TestFile::OutputVoltage>("OutputVoltage", 5000),
    Integer<&TestFile::LimitCurrent>("LimitCurrent", 2000),
    Integer<&TestFile::OutputMode>("OutputMode", 0),
    Integer<&TestFile::MinOpenVoltage>("MinOpenVoltage", 4500),
    Integer<&TestFile::MaxOpenVoltage>("MaxOpenVoltage", 5500),
    Integer<&TestFile::MinQuiescentCurrent>("MinQuiescentCurrent", 0),
    Integer<&TestFile::MaxQuiescentCurrent>("MaxQuiescentCurrent", 2000),
    Integer<&TestFile::LowLoadCurrent>("LowLoadCurrent", 200),
    Integer<&TestFile::MinLowLoadVoltage>("MinLowLoadVoltage", 4500),
    Integer<&TestFile::MaxLowLoadVoltage>("MaxLowLoadVoltage", 5500),
    Integer<&TestFile::HighLoadCurrent>("HighLoadCurrent", 1000),
    Integer<&TestFile::MinHighLoadVoltage>("MinHighLoadVoltage", 4000),
    Integer<&TestFile::MaxHighLoadVoltage>("MaxHighLoadVoltage", 5500),
    Integer<&TestFile::HighOverVoltage>("HighOverVoltage", 6800),
    Integer<&TestFile::MinOverVoltage>("MinOverVoltage", 5800),
    Integer<&TestFile::MaxOverVoltage>("MaxOverVoltage", 6600),
    Integer<&TestFile::MinOverCurrent>("MinOverCurrent", 1000),
    Integer<&TestFile::MaxOverCurrent>("MaxOverCurrent", 2000),
    Integer<&TestFile::MinScanCurrent>("MinScanCurrent", 0),
    Integer<&TestFile::MaxScanCurrent>("MaxScanCurrent", 3000),
    Integer<&TestFile::ScanStep>("ScanStep", 3),
    Integer<&TestFile::OverCurrentMode>("OverCurrentMode", 0),
    Integer<&TestFile::OverCurrentVoltage>("OverCurrentVoltage", 4500),
    Integer<&TestFile::DpType>("DpType", 0),
    Integer<&TestFile::MinDpVoltage>("MinDpVoltage", 2400),
    Integer<&TestFile::MaxDpVoltage>("MaxDpVoltage", 2600),
    Integer<&TestFile::MinDpRes>("MinDpRes", 0),
    Integer<&TestFile::MaxDpRes>("MaxDpRes", 500),
    Integer<&TestFile::MinDpLeakRes>("MinDpLeakRes", 200),
    Integer<&TestFile::DmType>("DmType", 0),
    Integer<&TestFile::MinDmVoltage>("MinDmVoltage", 2400),
    Integer<&TestFile::MaxDmVoltage>("MaxDmVoltage", 2600),
    Integer<&TestFile::MinDmRes>("MinDmRes", 0),
    Integer<&TestFile::MaxDmRes>("MaxDmRes", 500),
    Integer<&TestFile::MinDmLeakRes>("MinDmLeakRes", 200),
    Integer<&TestFile::HostShieldType>("HostShieldType", 0),
    Integer<&TestFile::ClientShieldType>("ClientShieldType", 0),
    Integer<&TestFile::ChipVersion>("ChipVersion", 1),
    Integer<&TestFile::ChipID>("ChipID", 1),
    Integer<&TestFile::Msn>("Msn", 1),
    Integer<&TestFile::Asn>("Asn", 1),
    Integer<&TestFile::MaxDQLowLevel>("MaxDQLowLevel", 300),
    Integer<&TestFile::MinStandbyVoltage>("MinStandbyVoltage", 3000),
    Integer<&TestFile::MaxStandbyVoltage>("MaxStandbyVoltage", 5500),
    Integer<&TestFile::MinStandbyLoadVoltage>("MinStandbyLoadVoltage", 0),
    Integer<&TestFile::MaxStandbyLoadVoltage>("MaxStandbyLoadVoltage", 3600),
    Integer<&TestFile::SpecialOption>("SpecialOption", 0),
    Integer<&TestFile::AutoStart>("AutoStart", 0),
    Integer<&TestFile::StartTime>("StartTime", 2),
    Boolean<&TestFile::AdjustResult>("AdjustResult", false),
    Integer<&TestFile::DSideRes>("DSideRes", 116),
    Integer<&TestFile::USideRes>("USideRes", 116),
    Integer<&TestFile::MinIDRes>("MinIDRes", 46),
    Integer<&TestFile::MaxIDRes>("MaxIDRes", 56),
    Integer<&TestFile::SampleTime>("SampleTime", 10),
    Integer<&TestFile::SampleMode>("SampleMode", 0),
    {Key::kMemo, "Memo", 0, nullptr, nullptr},
    Boolean<&TestFile::CheckOpenVoltage>("CheckOpenVoltage", true),
    Boolean<&TestFile::CheckQuiescentCurrent>("CheckQuiescentCurrent", true),
    Boolean<&TestFile::CheckLowLoadVoltage>("CheckLowLoadVoltage", true),
    Boolean<&TestFile::CheckHighLoadVoltage>("CheckHighLoadVoltage", true),
    Boolean<&TestFile::CheckOverVoltage>("CheckOverVoltage", false),
    Boolean<&TestFile::CheckOverCurrent>("CheckOverCurrent", false),
    Boolean<&TestFile::CheckDp>("CheckDp", true),
    Boolean<&TestFile::CheckDm>("CheckDm", true),
    Boolean<&TestFile::CheckHostShield>("CheckHostShield", false),
    Boolean<&TestFile::CheckClientShield>("CheckClientShield", false),
    Boolean<&TestFile::CheckSolution>("CheckSolution", true),
    Boolean<&TestFile::CheckStandbyVoltage>("CheckStandbyVoltage", true),
    Boolean<&TestFile::CheckIDRes>("CheckIDRes", false),
    Boolean<&TestFile::CheckNcPin>("CheckNcPin", false),
};

// A profile value is one line: a remark's line breaks written as they stand would end the value
// and turn the following lines into keys or sections of their own. Each break (CR LF, or a lone CR
// or LF) is written as one blank, so the whole remark stays one value; every other byte is written
// as it stands, as the files of every station hold their texts.
std::string OneLine(const std::string& bytes) {
  std::string out;
  // A break of one or two bytes becomes one blank, so the result is never longer than the input.
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      out += ' ';
      // A CR directly followed by LF is consumed as one break: "a\r\nb" becomes "a b". "a\n\rb" is
      // an LF followed by a lone CR, so it becomes "a  b" with two blanks.
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Writes every key of kKeys in table order. Breaks in Name and Memo are written as blanks, so
// reading the file back gives blanks where the remark's CR LF line ends were.
void WriteTestFile(ProfileFile& file, const std::string& section, const TestFile& record) {
  for (const Key& key : kKeys) {
    switch (key.kind) {
      case Key::kName:
        file.WriteString(section, key.name, OneLine(GetText(record.Name)));
        break;
      case Key::kMemo:
        file.WriteString(section, key.name, OneLine(GetText(record.Memo)));
        break;
      case Key::kInteger:
        file.WriteInteger(section, key.name, key.get(record));
        break;
      case Key::kBoolean:
        // Any nonzero value is written as true, so a stored 2 reads back as 1.
        file.WriteBool(section, key.name, key.get(record) != 0);
        break;
    }
  }
}

// Overwrites every field the table lists, and a key missing from the section takes its table
// default. Fields the table does not list, such as the reserved bytes, keep what `record` held, so
// the caller chooses the starting record.
void ReadTestFile(const ProfileFile& file, const std::string& section, TestFile& record) {
  for (const Key& key : kKeys) {
    switch (key.kind) {
      case Key::kName:
        // SetGbkText stops at the first NUL and cuts to the field's size less one byte without
        // splitting a double-byte character.
        SetGbkText(record.Name, file.ReadString(section, key.name, ""));
        break;
      case Key::kMemo:
        SetGbkText(record.Memo, file.ReadString(section, key.name, ""));
        break;
      case Key::kInteger:
        key.set(record, file.ReadInteger(section, key.name, key.default_value));
        break;
      case Key::kBoolean:
        key.set(record, file.ReadBool(section, key.name, key.default_value != 0) ? 1 : 0);
        break;
    }
  }
}

// Batch records are numbered by section: index 3 gives "TestFile3".
std::string BatchSectionName(int index) { return "TestFile" + std::to_string(index); }

void WriteSingleTestFileHeader(ProfileFile& file) {
  file.WriteString(kHeaderSection, kFileTypeKey, kSingleTestFileType);
  file.WriteInteger(kHeaderSection, kVersionKey, kTestFileFormatVersion);
}

void WriteBatchTestFileHeader(ProfileFile& file) {
  file.WriteString(kHeaderSection, kFileTypeKey, kBatchTestFileType);
  file.WriteInteger(kHeaderSection, kVersionKey, kTestFileFormatVersion);
  // The count written is always the fixed kTestFileCount, not the number of records that were
  // filled.
  file.WriteInteger(kHeaderSection, kTestFileCountKey, static_cast<int64_t>(kTestFileCount));
}

// The type is checked first, and a mismatch returns at once with `found_type` set so that the
// message can name the type that was found. Otherwise `status` keeps the value the HeaderCheck
// started with, unless the version is negative or newer than this format.
HeaderCheck CheckTestFileHeader(const ProfileFile& file, const char* expected_type) {
  HeaderCheck check;
  check.found_type = file.ReadString(kHeaderSection, kFileTypeKey, "");
  if (check.found_type != expected_type) {
    check.status = HeaderStatus::kWrongType;
    return check;
  }
  // The default of -1 makes a missing Version key fall into kUnknownVersion, separate from a
  // version 0 file.
  const int32_t version = file.ReadInteger(kHeaderSection, kVersionKey, -1);
  if (version < 0) {
    check.status = HeaderStatus::kUnknownVersion;
  } else if (version > kTestFileFormatVersion) {
    check.status = HeaderStatus::kNewerVersion;
  }
  return check;
}

// Turns a header check into the text shown to the user. kOk gives an empty string, and the caller
// must pass the found type already converted to UTF-8, since it is joined to a UTF-8 message.
std::string HeaderMessage(const HeaderCheck& check, const std::string& found_type_utf8) {
  switch (check.status) {
    case HeaderStatus::kOk:
      return "";
    case HeaderStatus::kNewerVersion:
      return "这个文件是新版本软件生成的，正尝试打开，如果有问题请下载最新版软件。";
    case HeaderStatus::kWrongType:
      return "文件格式错误,这是" + found_type_utf8;
    case HeaderStatus::kUnknownVersion:
      return "文件版本未知。";
  }
  // Reached only for a status value outside the enumerators.
  return "";
}

// A missing key gives 0 records, and a count above kTestFileCount is cut to that limit so reading
// never walks past the batch's sections. A negative count is returned unchanged.
int BatchTestFileCount(const ProfileFile& file) {
  const int32_t count = file.ReadInteger(kHeaderSection, kTestFileCountKey, 0);
  return count > static_cast<int32_t>(kTestFileCount) ? static_cast<int32_t>(kTestFileCount)
                                                      : count;
}

}  // namespace kq
