/*
 * Implements the "testfile" subcommand. Load reads a profile-format file, treats it as a batch or
 * a single test file by its HEADER FileType, checks the header, and turns each test-file section
 * into a numbered TestFile. RunTestFile then either converts each record to a TestFileForm and
 * prints it control by control in kRows order through PrintRow, or runs CheckInput on each form
 * and prints one verdict line per file. The Loaded.ok flag gates both actions: a bad command line
 * exits with kExitUsage, and a load or check failure exits with kExitFailure.
 */
#include "tools/testfile_command.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/profile.h"
#include "core/test_file.h"
#include "core/test_file_form.h"
#include "core/test_file_format.h"
#include "tools/gbk.h"

namespace kq::tools {
namespace {

constexpr std::string_view kUsage =
    "usage: kq742-tool testfile show FILE\n"
    "       kq742-tool testfile check FILE\n"
    "  show   print every test file that opening (.CHT742) or importing (.BTF742) FILE would\n"
    "         load, field by field, as the test file editor shows it\n"
    "  check  run the editor's validation on each of those test files; exit status 1 when\n"
    "         any of them fails\n"
    "Test files are numbered as in the editor's list: 01 is section TestFile or TestFile0.\n";

constexpr std::string_view kPrefix = "kq742-tool testfile: ";

// A test file the editor would load, with the number its list row shows.
struct LoadedTestFile {
  // Counts from 1 and is printed by Number, so the first section shows as "01".
  int number;
  TestFile record;
};

struct Loaded {
  bool ok = false;
  std::vector<LoadedTestFile> files;
  int batch_count = -1;  // TestFileCount of a batch file; -1 for a single test file
};

// Loads FILE as the editor's "打开" (single) or "批量导入" (batch) would, by its FileType.
Loaded Load(const std::string& path, std::ostream& out, std::ostream& err) {
  // ok stays false on each early return below, which RunTestFile turns into kExitFailure.
  Loaded loaded;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    // The profile functions would read a missing file as an empty one; here it is a typo.
    err << kPrefix << "cannot read '" << path << "': no such file\n";
    return loaded;
  }
  ProfileFile file;
  const ProfileFile::LoadResult read = file.Load(path);
  if (!read.ok) {
    err << kPrefix << read.error << '\n';
    return loaded;
  }

  // Any other FileType, including a missing one read as "", is checked as a single test file.
  const bool batch = file.ReadString("HEADER", "FileType", "") == kBatchTestFileType;
  const HeaderCheck header =
      CheckTestFileHeader(file, batch ? kBatchTestFileType : kSingleTestFileType);
  // A rejected header stops the load. A newer-version header is still accepted: it is reported on
  // err and the load goes on.
  if (!header.accepted()) {
    err << kPrefix << HeaderMessage(header, GbkToUtf8(header.found_type)) << '\n';
    return loaded;
  }
  if (header.status == HeaderStatus::kNewerVersion) {
    err << kPrefix << HeaderMessage(header, GbkToUtf8(header.found_type)) << '\n';
  }

  if (batch) {
    loaded.batch_count = BatchTestFileCount(file);
    // With a count of 0 or less the loop never runs. The message below goes to out and ok still
    // becomes true, so "show" prints nothing more and "check" returns kExitOk because all_pass
    // stays true.
    for (int n = 0; n < loaded.batch_count; ++n) {
      // Section n is listed as n + 1: BatchSectionName(0) becomes "测试文件 01".
      LoadedTestFile one{n + 1, TestFile{}};
      ReadTestFile(file, BatchSectionName(n), one.record);
      loaded.files.push_back(one);
    }
    if (loaded.files.empty()) {
      out << "没有测试文件 (TestFileCount = " << loaded.batch_count << ")\n";
    }
  } else {
    LoadedTestFile one{1, TestFile{}};
    ReadTestFile(file, kSingleTestFileSection, one.record);
    loaded.files.push_back(one);
  }
  loaded.ok = true;
  return loaded;
}

// Pads to at least two digits: 3 gives "03", 12 gives "12", and 100 prints in full as "100".
// Sixteen bytes hold any int with its sign and the terminator.
std::string Number(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

// The editor's controls from top to bottom, with the unit each numeric edit is typed in.
struct Row {
  const char* control;
  const char* unit;
};
// Only rows for numeric edits carry a unit. PrintRow adds the unit after the value, and an empty
// unit adds nothing.
constexpr Row kRows[] = {
    {"edName", ""},
    {"cbProductType", ""},
    {"rbDouble", ""},
    {"edChargeVoltage", "V"},
    {"edLimitCurrent", "A"},
    {"cbOutputMode", ""},
    {"cbOpenVoltage", ""},
    {"edMinOpenVoltage", "V"},
    {"edMaxOpenVoltage", "V"},
    {"cbQuiescentCurrent", ""},
    {"edMinQuiescentCurrent", "mA"},
    {"edMaxQuiescentCurrent", "mA"},
    {"cbLowLoadVoltage", ""},
    {"edLowLoadCurrent", "A"},
    {"edMinLowLoadVoltage", "V"},
    {"edMaxLowLoadVoltage", "V"},
    {"cbHighLoadVoltage", ""},
    {"edHighLoadCurrent", "A"},
    {"edMinHighLoadVoltage", "V"},
    {"edMaxHighLoadVoltage", "V"},
    {"edSampleTime", "s"},
    {"cbSampleMode", ""},
    {"cbCheckOverVoltage", ""},
    {"edHighOverVoltage", "V"},
    {"edMinOverVoltage", "V"},
    {"edMaxOverVoltage", "V"},
    {"cbOverCurrent", ""},
    {"edMinOverCurrent", "A"},
    {"edMaxOverCurrent", "A"},
    {"edMinScanCurrent", "A"},
    {"edMaxScanCurrent", "A"},
    {"cbScanStep", ""},
    {"cbOverCurrentMode", ""},
    {"edOverCurrentVoltage", "V"},
    {"cbDp", ""},
    {"cbDpType", ""},
    {"edMinDpVoltage", "V"},
    {"edMaxDpVoltage", "V"},
    {"edMinDpLeakRes", "kΩ"},
    {"edMinDpRes", "Ω"},
    {"edMaxDpRes", "Ω"},
    {"cbDm", ""},
    {"cbDmType", ""},
    {"edMinDmVoltage", "V"},
    {"edMaxDmVoltage", "V"},
    {"edMinDmLeakRes", "kΩ"},
    {"edMinDmRes", "Ω"},
    {"edMaxDmRes", "Ω"},
    {"cbCheckNcPin", ""},
    {"cbHostShield", ""},
    {"cbHostShieldType", ""},
    {"cbClientShield", ""},
    {"cbClientShieldType", ""},
    {"cbChipVersion", ""},
    {"cbChipID", ""},
    {"cbMsn", ""},
    {"cbAsn", ""},
    {"cbCheckSolution", ""},
    {"edMaxDQLowLevel", "V"},
    {"cbStandbyVoltage", ""},
    {"edMinStandbyVoltage", "V"},
    {"edMaxStandbyVoltage", "V"},
    {"edMinStandbyLoadVoltage", "V"},
    {"edMaxStandbyLoadVoltage", "V"},
    {"cbCheckIDRes", ""},
    {"edMinIDRes", "kΩ"},
    {"edMaxIDRes", "kΩ"},
    {"cbAdjustResult", ""},
    {"edDSideRes", "mΩ"},
    {"edUSideRes", "mΩ"},
    {"cbSpecialOption", ""},
    {"memoMemo", ""},
    {"cbAutoStart", ""},
    {"cbStartTime", ""},
};

// A control found in none of the special cases or tables prints nothing. The map lookups use at(),
// so a form that lacks the control's key throws std::out_of_range.
void PrintRow(const Row& row, const TestFileForm& form, std::ostream& out) {
  const std::string_view control = row.control;
  if (control == "edName") {
    out << "  Name: " << GbkToUtf8(form.name) << '\n';
    return;
  }
  if (control == "memoMemo") {
    out << "  Memo: " << GbkToUtf8(form.memo) << '\n';
    return;
  }
  if (control == "rbDouble") {
    out << "  Interface: " << InterfaceCaptions()[form.double_sided ? 1 : 0] << '\n';
    return;
  }
  for (const NumberControl& c : NumberControls()) {
    if (control != c.control) continue;
    out << "  " << c.field << ": " << form.texts.at(c.control);
    if (*row.unit != '\0') out << ' ' << row.unit;
    out << '\n';
    return;
  }
  for (const ListControl& c : ListControls()) {
    if (control != c.control) continue;
    const int index = form.lists.at(c.control);
    const auto captions = c.captions();
    out << "  " << c.field << ": ";
    // An index outside the captions, such as -1 or one past the end, is printed as the bare number
    // with a note instead of a caption.
    if (index >= 0 && static_cast<size_t>(index) < captions.size()) {
      out << captions[static_cast<size_t>(index)] << '\n';
    } else {
      out << index << " (列表中没有这一项)\n";
    }
    return;
  }
  for (const CheckControl& c : CheckControls()) {
    if (control != c.control) continue;
    out << "  " << c.field << ": " << (form.checks.at(c.control) ? "是" : "否") << '\n';
    return;
  }
}

}  // namespace

int RunTestFile(Args args, std::ostream& out, std::ostream& err) {
  // Exactly two arguments are taken: the action and the file.
  if (args.size() != 2 || (args[0] != "show" && args[0] != "check")) {
    err << kUsage;
    return kExitUsage;
  }
  const Loaded loaded = Load(args[1], out, err);
  if (!loaded.ok) return kExitFailure;

  if (args[0] == "show") {
    for (const LoadedTestFile& one : loaded.files) {
      const TestFileForm form = FormFromTestFile(one.record);
      out << "测试文件 " << Number(one.number) << '\n';
      for (const Row& row : kRows) PrintRow(row, form, out);
    }
    return kExitOk;
  }

  bool all_pass = true;
  for (const LoadedTestFile& one : loaded.files) {
    // As the editor judges a loaded test file confirmed without a change.
    const TestFileForm form = FormFromTestFile(one.record);
    const std::optional<std::string> failure = CheckInput(form, form);
    // An empty optional means the file passed and prints "OK"; otherwise the failure text is
    // printed.
    out << "测试文件 " << Number(one.number) << ": " << failure.value_or("OK") << '\n';
    // The loop keeps going after a failure, so every test file gets its line before the exit
    // status is chosen.
    all_pass = all_pass && !failure;
  }
  return all_pass ? kExitOk : kExitFailure;
}

}  // namespace kq::tools
