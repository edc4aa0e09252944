#include "export/record_export.h"

#include <algorithm>
#include <cctype>

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <system_error>

#include "core/test_file.h"
#include "core/test_result.h"

namespace kq {
namespace {

namespace fs = std::filesystem;

static_assert(2 * kMaxExportRecords + 6 <= LXW_ROW_MAX);

// Colours as 0xRRGGBB. Fills: the header row's light green and the exempt cells' light turquoise
// (entries 35 and 34 of the classic spreadsheet palette, which the old sheets used by index).
constexpr lxw_color_t kHeaderFill = 0xCCFFCC;
constexpr lxw_color_t kExemptFill = 0xCCFFFF;
// Fonts. Black must be set explicitly (0 means "no colour" to libxlsxwriter): a normal cell is
// black on purpose, unlike a U cell that gets no colour settings at all.
constexpr lxw_color_t kBlackInk = LXW_COLOR_BLACK;
constexpr lxw_color_t kGreyInk = 0x808080;
constexpr lxw_color_t kBlueInk = 0x0000FF;
constexpr lxw_color_t kRedInk = 0xFF0000;

constexpr double kFontSize = 9;
constexpr char kTextFormat[] = "@";

// Column 1 of a record's rows says only whether the record passed.
constexpr ItemStatus kFailedRecordStatus = kStatusOutOfLimits;

constexpr int kTimeColumn = kRecordColumnCount - 1;

std::string PathText(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string WriteError(const fs::path& path, const std::string& cause) {
  return "无法写入文件 " + PathText(path) + ": " + cause;
}

std::string ErrnoText(int code) { return std::generic_category().message(code); }

// A name beside `path` that does not exist yet: the rename at the end then stays on one file
// system and replaces the file in one step.
std::optional<fs::path> TemporaryName(const fs::path& path) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp-%08x", static_cast<unsigned>(random()));
    fs::path temp = path;
    temp += suffix;
    std::error_code ec;
    if (!fs::exists(temp, ec) && !ec) return temp;
  }
  return std::nullopt;
}

// Where a cell sits in its record: the D row is closed by a line above, the U row by one below,
// so each record reads as one framed block.
enum class Edge { kTop, kBottom };

// How a status paints a cell; nothing means no colour settings at all.
using Paint = std::optional<StatusClass>;

// The few formats the sheet uses, each created once: libxlsxwriter keeps formats per workbook,
// and one per cell would grow with the records.
class Formats {
 public:
  explicit Formats(lxw_workbook* workbook) : workbook_(workbook) {
    column_ = Text();
    header_ = Text();
    if (header_ != nullptr) {
      format_set_left(header_, LXW_BORDER_THIN);
      Fill(header_, kHeaderFill);
    }
    label_ = Text();
    if (label_ != nullptr) format_set_align(label_, LXW_ALIGN_RIGHT);
    for (Edge edge : {Edge::kTop, Edge::kBottom}) {
      for (Paint paint : {Paint{}, Paint{StatusClass::kNormal}, Paint{StatusClass::kExempt},
                          Paint{StatusClass::kNotTested}, Paint{StatusClass::kFailure}}) {
        lxw_format* f = Text();
        if (f == nullptr) continue;
        format_set_left(f, LXW_BORDER_THIN);
        if (edge == Edge::kTop) {
          format_set_top(f, LXW_BORDER_THIN);
        } else {
          format_set_bottom(f, LXW_BORDER_THIN);
        }
        if (paint) Colour(f, *paint);
        cells_[Index(edge, paint)] = f;
      }
    }
  }

  bool ok() const { return ok_; }
  // "@" and 9 points: every column, and so every cell the sheet writes.
  lxw_format* column() const { return column_; }
  lxw_format* header() const { return header_; }
  lxw_format* label() const { return label_; }
  lxw_format* value() const { return column_; }
  lxw_format* cell(Edge edge, Paint paint) const { return cells_[Index(edge, paint)]; }

 private:
  static size_t Index(Edge edge, Paint paint) {
    const size_t p = paint ? 1 + static_cast<size_t>(*paint) : 0;
    return (edge == Edge::kTop ? 0 : 5) + p;
  }

  lxw_format* Text() {
    lxw_format* f = workbook_add_format(workbook_);
    if (f == nullptr) {
      ok_ = false;
      return nullptr;
    }
    format_set_num_format(f, kTextFormat);
    format_set_font_size(f, kFontSize);
    return f;
  }

  static void Fill(lxw_format* f, lxw_color_t colour) {
    // A solid pattern shows the background colour; the pattern's own colour stays automatic.
    format_set_pattern(f, LXW_PATTERN_SOLID);
    format_set_bg_color(f, colour);
  }

  static void Colour(lxw_format* f, StatusClass paint) {
    switch (paint) {
      case StatusClass::kNormal:
        format_set_font_color(f, kBlackInk);
        break;
      case StatusClass::kExempt:
        format_set_font_color(f, kGreyInk);
        Fill(f, kExemptFill);
        break;
      case StatusClass::kNotTested:
        format_set_font_color(f, kBlueInk);
        break;
      case StatusClass::kFailure:
        format_set_font_color(f, kRedInk);
        break;
    }
  }

  lxw_workbook* workbook_;
  bool ok_ = true;
  lxw_format* column_ = nullptr;
  lxw_format* header_ = nullptr;
  lxw_format* label_ = nullptr;
  std::array<lxw_format*, 10> cells_{};
};

// Writes cells in order and keeps the first error; later writes are skipped.
class SheetWriter {
 public:
  explicit SheetWriter(lxw_worksheet* sheet) : sheet_(sheet) {}

  void Write(size_t row, int column, const std::string& text, lxw_format* format) {
    if (error_ != LXW_NO_ERROR) return;
    const std::string valid = ValidUtf8(text);
    error_ = worksheet_write_string(sheet_, static_cast<lxw_row_t>(row),
                                    static_cast<lxw_col_t>(column), valid.c_str(), format);
  }
  lxw_error error() const { return error_; }

 private:
  lxw_worksheet* sheet_;
  lxw_error error_ = LXW_NO_ERROR;
};

// The U row shows an exempt item greyed only when the D row is exempt as well; otherwise an
// exempt U side keeps the cell plain.
Paint UPaint(uint8_t u_status, uint8_t d_status) {
  if (u_status == kStatusExempt && d_status != kStatusExempt) return std::nullopt;
  return ClassOfStatus(u_status);
}

// The whole sheet; stops at the first write that fails and returns its error.
lxw_error WriteSheet(lxw_worksheet* sheet, const Formats& formats, const RecordStore& store,
                     ByteTextDecoder decode,
                     const std::function<std::string(double ole_time)>& time_text,
                     const std::function<void(size_t done)>& progress) {
  for (int c = 0; c < kRecordColumnCount; ++c) {
    const lxw_error e =
        worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                             kExportColumnWidths[c], formats.column());
    if (e != LXW_NO_ERROR) return e;
  }

  SheetWriter out(sheet);
  for (int c = 0; c < kRecordColumnCount; ++c) {
    out.Write(0, c, RecordColumnHeader(c), formats.header());
  }

  const size_t n = store.count();
  // Consecutive records mostly share their test file: decode it once per change.
  std::optional<int32_t> file_offset;
  TestFile file;
  for (size_t k = 0; k < n && out.error() == LXW_NO_ERROR; ++k) {
    const TestRecord record = store.Record(k);
    if (file_offset != record.TestFileOffset) {
      file = store.RecordTestFile(k);
      file_offset = record.TestFileOffset;
    }
    std::array<RecordCellText, kRecordColumnCount> cells;
    for (int c = 1; c < kTimeColumn; ++c) {
      cells[c] = RecordCell(file, record.DSide, record.USide, c, RecordView::kSpreadsheet, decode);
    }
    cells[0].upper = std::to_string(k);
    cells[0].upper_status = cells[0].lower_status =
        record.Passed != 0 ? kStatusOk : kFailedRecordStatus;
    if (time_text) cells[kTimeColumn].upper = time_text(record.Time);

    const size_t d_row = 2 * k + 1;  // 0-based rows: the header is row 0
    for (int c = 0; c < kRecordColumnCount; ++c) {
      out.Write(d_row, c, cells[c].upper,
                formats.cell(Edge::kTop, ClassOfStatus(cells[c].upper_status)));
    }
    for (int c = 0; c < kRecordColumnCount; ++c) {
      out.Write(d_row + 1, c, cells[c].lower,
                formats.cell(Edge::kBottom, UPaint(cells[c].lower_status, cells[c].upper_status)));
    }
    if (progress) progress(k + 1);
  }

  // One empty row, then the summary: labels right-aligned beside their values.
  const std::pair<const char*, std::string> summary[] = {
      {"记录总数", std::to_string(n)},
      {"良品", std::to_string(store.good())},
      {"坏品", std::to_string(store.bad())},
      {"良品率", store.YieldText()},
  };
  size_t row = 2 * n + 2;
  for (const auto& [label, value] : summary) {
    out.Write(row, 2, label, formats.label());
    out.Write(row, 3, value, formats.value());
    ++row;
  }
  return out.error();
}

// Whether errno says more than libxlsxwriter's own text for this error: only for the file
// operations, where it holds the system's reason (permissions, a missing folder, a full disk).
bool IsFileError(lxw_error e) {
  return e == LXW_ERROR_CREATING_XLSX_FILE || e == LXW_ERROR_CREATING_TMPFILE ||
         e == LXW_ERROR_READING_TMPFILE || e == LXW_ERROR_ZIP_FILE_OPERATION;
}

std::string LibraryCause(lxw_error e, int saved_errno) {
  std::string cause = lxw_strerror(e);
  if (IsFileError(e) && saved_errno != 0) cause += " (" + ErrnoText(saved_errno) + ")";
  return cause;
}

}  // namespace

std::string ExportRecordsXlsx(const RecordStore& store, const fs::path& path,
                              ByteTextDecoder decode,
                              const std::function<std::string(double ole_time)>& time_text,
                              const std::function<void(size_t done)>& progress) {
  if (store.count() > kMaxExportRecords) {
    return WriteError(path, std::to_string(store.count()) + " records, a sheet holds at most " +
                                std::to_string(kMaxExportRecords));
  }
  const std::optional<fs::path> temp = TemporaryName(path);
  if (!temp) return WriteError(path, "no free temporary name in its folder");
  const auto remove_temp = [&] {
    std::error_code ignored;
    fs::remove(*temp, ignored);
  };

  // Constant memory: each row goes to a temporary file once the next one starts, so memory stays
  // flat however many records there are. The sheet is written strictly row by row, and the
  // column formats, widths and cell formats it uses all work in this mode (merged ranges would
  // not; the sheet has none).
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* workbook = workbook_new_opt(PathText(*temp).c_str(), &options);
  if (workbook == nullptr) return WriteError(path, lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));

  errno = 0;
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
  if (sheet == nullptr) {
    // In constant memory mode the sheet needs its temporary file right away.
    const int saved_errno = errno;
    workbook_close(workbook);
    remove_temp();
    return WriteError(path, LibraryCause(LXW_ERROR_CREATING_TMPFILE, saved_errno));
  }
  const Formats formats(workbook);
  lxw_error error = formats.ok() ? WriteSheet(sheet, formats, store, decode, time_text, progress)
                                 : LXW_ERROR_MEMORY_MALLOC_FAILED;

  // The file itself is only created here, when the parts are zipped.
  errno = 0;
  const lxw_error closed = workbook_close(workbook);
  const int saved_errno = errno;
  if (error == LXW_NO_ERROR) error = closed;
  if (error != LXW_NO_ERROR) {
    remove_temp();
    return WriteError(path, LibraryCause(error, saved_errno));
  }

  std::error_code ec;
  fs::rename(*temp, path, ec);
  if (ec) {
    remove_temp();
    return WriteError(path, ec.message());
  }
  return {};
}

std::string ValidUtf8(std::string_view text) {
  constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = [&](size_t at) -> unsigned {
      return at < text.size() ? static_cast<uint8_t>(text[at]) : 0u;
    };
    const unsigned b0 = byte(i);
    size_t length = 0;
    // The allowed range of the second byte narrows for the lead bytes that could otherwise start
    // an overlong form, a surrogate or a value above U+10FFFF.
    unsigned low = 0x80, high = 0xBF;
    if (b0 < 0x80) {
      length = 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    }
    bool valid = length > 0 && i + length <= text.size();
    for (size_t j = 1; valid && j < length; ++j) {
      const unsigned b = byte(i + j);
      valid = j == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    }
    // U+FFFE and U+FFFF are valid UTF-8 but not characters an XML file may hold.
    if (valid && length == 3 && b0 == 0xEF && byte(i + 1) == 0xBF && byte(i + 2) >= 0xBE) {
      valid = false;
    }
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += kReplacement;
      ++i;
    }
  }
  return out;
}

std::filesystem::path WorkbookPath(const std::filesystem::path& chosen) {
  std::string extension = chosen.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::filesystem::path path = chosen;
  if (extension == ".xlsx") return path;
  if (extension == ".xls") return path.replace_extension(".xlsx");
  return path += ".xlsx";
}

}  // namespace kq
