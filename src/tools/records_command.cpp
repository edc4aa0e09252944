/*
 * Implements the records subcommand for test record files. RunRecords matches the first argument
 * and the argument count against the kActions table, then passes the remaining arguments to that
 * action's function. It falls back to the usage text, which is built from the same table. Both
 * actions load through LoadRecordsForTool, which reads the file with a size cap, hands the bytes
 * to RecordStore::Load and reports refusals and warnings on err. Show prints the grid as text, two
 * lines per record, and Export writes the spreadsheet workbook.
 */
#include "tools/records_command.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/result_text.h"
#include "export/record_export.h"
#include "tools/file_io.h"
#include "tools/gbk.h"

namespace kq::tools {
namespace {

constexpr std::string_view kPrefix = "kq742-tool records: ";

// Record files only grow by about half a kilobyte per cable; a gigabyte is millions of tests.
constexpr uintmax_t kMaxRecordFileSize = uintmax_t{1} << 31;  // as the record window opens

int Show(Args args, std::ostream& out, std::ostream& err);
int Export(Args args, std::ostream& out, std::ostream& err);

// One entry per action. A new action is a function over the arguments after its name plus one
// line here; the usage text is built from this table.
struct RecordsAction {
  std::string_view name;
  std::string_view arguments;  // for the usage line
  std::string_view summary;
  size_t argument_count;
  int (*run)(Args args, std::ostream& out, std::ostream& err);
};

// RunRecords checks argument_count before calling run, so the actions index args without their own
// bounds checks. A new entry's count must cover every index its function reads.
constexpr RecordsAction kActions[] = {
    {"show", "FILE", "print the records as the record window's grid shows them, and the totals", 1,
     &Show},
    {"export", "FILE OUT.xlsx",
     "write the record window's spreadsheet export (\".xls\" becomes \".xlsx\", any other ending "
     "gets \".xlsx\" behind it)",
     2, &Export},
};

void PrintUsage(std::ostream& s) {
  for (size_t i = 0; i < std::size(kActions); ++i) {
    s << (i == 0 ? "usage: " : "       ") << "kq742-tool records " << kActions[i].name << ' '
      << kActions[i].arguments << '\n';
  }
  for (const auto& a : kActions) {
    // Pads each name to eight columns so the summaries line up. A name of eight or more characters
    // gets a single space instead of a negative count.
    s << "  " << a.name << std::string(a.name.size() < 8 ? 8 - a.name.size() : 1, ' ') << a.summary
      << '\n';
  }
  s << "FILE is a test record file (.TRF732).\n";
}

void PrintRow(const std::vector<std::string>& cells, std::ostream& out) {
  for (size_t c = 0; c < cells.size(); ++c) {
    if (c > 0) out << " | ";
    out << cells[c];
  }
  out << '\n';
}

int Show(Args args, std::ostream& out, std::ostream& err) {
  RecordStore store;
  if (!LoadRecordsForTool(args[0], store, err)) return kExitFailure;

  // Each record prints as two rows because RecordCell yields an upper and a lower line per cell.
  // The header fills only the upper row.
  std::vector<std::string> upper(kRecordColumnCount);
  std::vector<std::string> lower(kRecordColumnCount);
  for (int c = 0; c < kRecordColumnCount; ++c) upper[c] = RecordColumnHeader(c);
  PrintRow(upper, out);
  for (size_t i = 0; i < store.count(); ++i) {
    const TestRecord record = store.Record(i);
    const TestFile file = store.RecordTestFile(i);
    // Only the middle columns come from RecordCell. Column 0 and the last column are filled below,
    // and their lower cells stay empty strings.
    for (int c = 1; c < kRecordColumnCount - 1; ++c) {
      RecordCellText cell =
          RecordCell(file, record.DSide, record.USide, c, RecordView::kGrid, &GbkToUtf8);
      upper[c] = std::move(cell.upper);
      lower[c] = std::move(cell.lower);
    }
    // Row numbers start at 1, so the record at index 0 prints as 1.
    upper[0] = std::to_string(i + 1);
    upper[kRecordColumnCount - 1] = RecordTimeText(record.Time);
    PrintRow(upper, out);
    PrintRow(lower, out);
  }
  out << "总数量：" << store.count() << "  良品数量：" << store.good() << "  坏品数量："
      << store.bad() << "  良品率：" << store.YieldText() << '\n';
  return kExitOk;
}

// The record window's export: the same workbook, under the same name.
int Export(Args args, std::ostream& out, std::ostream& err) {
  RecordStore store;
  if (!LoadRecordsForTool(args[0], store, err)) return kExitFailure;

  // The target path, not args[1], is both written and reported, so the final message names the
  // file actually created.
  const std::filesystem::path target = WorkbookPath(args[1]);

  // An empty string means success. Any other text is the reason and is printed after the prefix.
  const std::string error = ExportRecordsXlsx(store, target, &GbkToUtf8, &RecordTimeText);
  if (!error.empty()) {
    err << kPrefix << error << '\n';
    return kExitFailure;
  }
  out << store.count() << " records written to '" << target.string() << "'\n";
  return kExitOk;
}

}  // namespace

bool LoadRecordsForTool(const std::string& path, RecordStore& store, std::ostream& err) {
  std::vector<uint8_t> bytes;
  const FileResult read = ReadWholeFile(path, bytes, kMaxRecordFileSize);
  if (!read.ok) {
    err << kPrefix << read.message << '\n';
    return false;
  }
  // The bytes are moved into the store and are not used after this.
  const RecordStore::LoadResult loaded = store.Load(std::move(bytes));
  // Any status other than kLoaded is a refusal, turned into text by LoadRefusalText, and nothing
  // reaches out.
  if (loaded.status != RecordStore::LoadStatus::kLoaded) {
    err << kPrefix << "'" << path << "': " << LoadRefusalText(loaded.status) << '\n';
    return false;
  }
  // The warnings below follow only a successful load and never change the return value.
  if (loaded.other_version_date) {
    err << kPrefix << "'" << path
        << "': " << OtherVersionText(GbkToUtf8(*loaded.other_version_date)) << '\n';
  }
  // The records behind damage still load, so the file is shown; the operator hears of the loss.
  if (loaded.damaged_bytes > 0) {
    err << kPrefix << "'" << path << "': " << DamagedBytesText(loaded.damaged_bytes) << '\n';
  }
  if (loaded.skipped_chunks > 0) {
    err << kPrefix << "'" << path << "': " << SkippedChunksText(loaded.skipped_chunks) << '\n';
  }
  return true;
}

int RunRecords(Args args, std::ostream& out, std::ostream& err) {
  if (!args.empty()) {
    for (const auto& a : kActions) {
      // Both the name and the count must match. A known name with the wrong number of arguments
      // falls through to the usage text, just like an unknown name.
      if (args[0] == a.name && args.size() == 1 + a.argument_count) {
        // subspan(1) drops the action name, so each action sees its own arguments from index 0.
        return a.run(args.subspan(1), out, err);
      }
    }
  }
  PrintUsage(err);
  return kExitUsage;
}

}  // namespace kq::tools
