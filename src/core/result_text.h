// How a test result becomes text. The main window's result grid, the test record grid and the
// spreadsheet export all show the same items with the same number formats; the few places where
// they differ are chosen by ResultView. Everything here is a pure function of the result, so the
// windows only paint what these functions return. Texts are UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/test_file.h"
#include "core/test_result.h"

namespace kq {

// ---- Test items ---------------------------------------------------------------------------------

enum TestItem : int {
  kItemOpenVoltage = 1,
  kItemLowLoad = 2,
  kItemHighLoad = 3,
  kItemOverVoltage = 4,  // product type 4: the GND line
  kItemMaxCurrent = 5,   // product type 4: the VCC line
  kItemDp = 6,
  kItemDm = 7,
  kItemHostShield = 8,
  kItemClientShield = 9,
  kItemChipProtocol = 10,
  kItemDQLowLevel = 11,
  kItemChipId = 12,
  kItemPowerSwitch = 13,
  kItemStandbyVoltage = 14,
  kItemStandbyLoad = 15,
  kItemChipInfo = 16,
  kItemMsnAsn = 17,
  kItemAsn = 18,
  kItemSolution = 19,
  kItemIDRes = 20,
  kItemQuiescentCurrent = 21,
};
inline constexpr int kTestItemCount = 21;

// The item's name in the result grid; product type 4 renames items 4 and 5 "GND线" and "VCC线".
// Empty outside 1..21.
const char* TestItemName(int item, int product_type);

// The status byte of an item on one side. Product type 4 takes the GND and VCC line statuses for
// items 4 and 5; item 17 takes the MSN status. Items 16 and 19 (and numbers outside 1..21) have
// none.
std::optional<uint8_t> ItemStatusByte(const SideResult& side, int item, int product_type);

// ---- Enumeration texts --------------------------------------------------------------------------

// How D+ or D- is connected, 0..12. Empty for any other index (measured results may hold any
// 32-bit value).
const char* ConnectionTypeName(int index);
// All 13 connection texts; the first 11 are the test file's connection types.
std::span<const char* const> ConnectionTypeNames();
// How a plug's shell is connected, 0..10. Empty for any other index.
const char* ShieldName(int index);

// ---- Numbers ------------------------------------------------------------------------------------

// `value` through a picture such as "0.00V": every '0' is a digit place, '.' the decimal point,
// anything else is copied. The value is rounded half away from zero on its decimal value (15
// significant digits, so 4.987 is 4.987 and not the binary number just below it) to as many
// decimals as the picture has places after the point. Integer digits fill the places before the
// point from the right, with leading zeros ("0 - 0.00V" of 0.5 is "0 - 0.50V"); digits beyond
// the places go to the first place. A negative value that does not round to zero gets a leading
// minus sign.
std::string FormatPicture(double value, std::string_view picture);

// ---- Side texts ---------------------------------------------------------------------------------

// The views that show results. They differ in a few texts: "-修正"/"-修", "iOS6-12"/"iOS7,8,9",
// "ReadID-OK"/"CMD74-OK", "MSN:…"/the serial alone, and which products show the chip
// information and the chip solution.
enum class ResultView { kResultGrid, kRecordGrid, kSpreadsheet };

// The two contact positions of the plug: D (lower) and U (upper).
enum class PlugSide { kD, kU };

// Converts byte texts of the result (the test file's name, MSN and ASN, in the ANSI code page)
// to UTF-8. Without one the bytes are copied as they are.
using ByteTextDecoder = std::string (*)(std::string_view bytes);

// The text of one side for one item (1..21): "免测" for status 1 and "未测" for status 2 where
// the item has a status byte and no rule of its own, else the value text. Items 16 and 17 give
// the chip information and the MSN, item 18 the ASN. For peripherals (product type 4) items 4
// and 5 are the GND and VCC lines: the result grid shows the name of the line's status, the record
// views the measured value with the line's status texts. Empty outside 1..21.
std::string ItemSideText(const TestFile& file, const SideResult& side, PlugSide which, int item,
                         ResultView view, ByteTextDecoder decode = nullptr);

// ---- Result grid --------------------------------------------------------------------------------

inline constexpr int kResultGridRowCount = 20;
inline constexpr int kResultGridColumnCount = 5;
// The item of each grid row below the header row.
inline constexpr std::array<int, kResultGridRowCount - 1> kResultGridItems = {
    1, 21, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 17, 13, 14, 15, 20, 19};

// Column headers of row 0; empty outside 0..4.
const char* ResultGridHeader(int column);
// The item shown in `row` (1..19); 0 for the header row and rows outside the grid.
int ResultGridItem(int row);

// The test condition (column 1) and reference (column 4) texts of an item.
std::string TestConditionText(const TestResult& result, int item);
std::string ReferenceText(const TestResult& result, int item);

// What one cell of the result grid shows. The window fills the cell, then draws `text` on one
// line, vertically centred, 3 pixels right of the cell's left edge, clipped to the cell.
struct GridCell {
  enum class Fill { kNone, kWhite, kExempt };  // kNone: transparent (header row, item column)
  enum class Ink { kBlack, kGrey, kBlue, kRed };
  std::string text;  // empty: draw nothing
  Fill fill = Fill::kNone;
  Ink ink = Ink::kBlack;
  bool bold = false;        // header row and item column
  bool small_font = false;  // D+/D- texts with a resistance: ResultGridFontSize(.., true)
};
// The cell at `row` 0..19, `column` 0..4; an empty transparent cell outside the grid.
GridCell ResultGridCell(const TestResult& result, int row, int column,
                        ByteTextDecoder decode = nullptr);

// Point size of the grid's text for a grid of `grid_width` × `grid_height` pixels: 14 points at
// 834 × 473 scaled by the smaller ratio (12 points for the small font).
int ResultGridFontSize(int grid_width, int grid_height, bool small_font);

// Row height and column widths after the grid was resized to `grid_width` × `grid_height`.
struct ResultGridLayout {
  int row_height = 0;
  std::array<int, kResultGridColumnCount> column_widths{};
};
ResultGridLayout LayOutResultGrid(int grid_width, int grid_height);

// The header line under the grid: "测试文件:01  名称:…  类型:苹果".
std::string ResultHeaderLine(const TestResult& result, ByteTextDecoder decode = nullptr);

// The verdict label: "仪器故障" (red, 30 points), "OK" (lime, 50) or "NG" (red, 50); the text is
// empty when the record carries no finished result, the size and colour stay.
struct Verdict {
  enum class Colour { kLime, kRed };
  std::string text;
  Colour colour = Colour::kRed;
  int font_size = 50;
};
Verdict ResultVerdict(const TestResult& result);

// ---- Record views (record grid and spreadsheet) -------------------------------------------------

inline constexpr int kRecordColumnCount = 22;
// "序号", "空载电压", …, "测试时间"; empty outside 0..21.
const char* RecordColumnHeader(int column);

// One record in one column: the upper line (D side) and the lower line (U side, or the second
// half of the chip information; empty for the columns that show the D side alone), each with
// the status byte that colours it (ClassOfStatus). Columns 0 (record number) and 21 (time) are
// the caller's: their texts are empty and their statuses 0.
struct RecordCellText {
  std::string upper;
  std::string lower;
  uint8_t upper_status = 0;
  uint8_t lower_status = 0;
};
enum class RecordView { kGrid, kSpreadsheet };
// In the grid, `lower_status` of a column without a lower text is what a lower line would take
// (columns 4 and 5: the D side's byte). In the spreadsheet the U row is coloured even where it
// is empty: columns 4 and 5 take the U side's byte, 14, 19 and 20 the D side's byte.
RecordCellText RecordCell(const TestFile& file, const SideResult& d_side, const SideResult& u_side,
                          int column, RecordView view, ByteTextDecoder decode = nullptr);

}  // namespace kq
