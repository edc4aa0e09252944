/*
 * Checks how raw test-result fields become display text, colours and layout for the result grid,
 * the record grid and the spreadsheet. Case tables feed small values through FormatPicture, the
 * enumeration lookups and ItemSideText, one side at a time. SampleResult then builds one passing
 * double-sided result. Each grid and record case copies it, alters a few fields and asks
 * ResultGridCell or RecordCell for a single cell. The grid tests fix the column roles (item name,
 * condition, D side, U side, reference) and how status bytes pick fill and ink. The closing sweep
 * drives every byte value through every cell and expects no text longer than 200 characters.
 */
#include "core/result_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace kq {
namespace {

using Ink = GridCell::Ink;
using Fill = GridCell::Fill;
// Short aliases keep each case row of the tables below on one or two lines.
constexpr auto kGrid = ResultView::kResultGrid;
constexpr auto kRecord = ResultView::kRecordGrid;
constexpr auto kSheet = ResultView::kSpreadsheet;
constexpr auto kD = PlugSide::kD;
constexpr auto kU = PlugSide::kU;

TEST(PictureFormat, DigitPlacesRoundingAndLiterals) {
  const struct {
    double value;
    const char* picture;
    const char* text;
  } cases[] = {
      {4987 * 0.001, "0.00V", "4.99V"},
      {4985 * 0.001, "0.00V", "4.99V"},  // the decimal half, not the binary number below it
      {0.125, "0.00V", "0.13V"},
      {2.675, "0.00V", "2.68V"},
      {0.004, "0.00V", "0.00V"},
      {0.005, "0.00V", "0.01V"},
      {9.999, "0.00A", "10.00A"},
      {0.0, ">0.00A", ">0.00A"},
      {0.5, "<0.00A", "<0.50A"},
      {0.5, "0 - 0.00V", "0 - 0.50V"},
      {4.2, "0 - 0.00V", "0 - 4.20V"},
      {12.34, "0 - 0.00V", "1 - 2.34V"},
      {123.4, "0 - 0.00V", "12 - 3.40V"},
      {100.0, "0.0K", "100.0K"},
      {0.05, "0.0K", "0.1K"},
      {-0.05, "0.0K", "-0.1K"},
      {-0.04, "0.0K", "0.0K"},  // rounds to zero: no sign
      {-1.5, "0.00mA", "-1.50mA"},
      {327.67, "0.00mA", "327.67mA"},
      {75.0, "0.0", "75.0"},
      {5.1, " - 0.0K", " - 5.1K"},
      {1e20, "0.0", "100000000000000000000.0"},
      {1e-300, "0.00V", "0.00V"},
  };
  // Streaming the value and the picture names the failing row, since one EXPECT covers the whole
  // table.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatPicture(c.value, c.picture), c.text) << c.value << " " << c.picture;
  }
}

// Lookups by index return an empty string for anything outside their table, including negatives
// and int extremes. Connection names run to 12 and shield names to 10. Item names need an item
// from 1 to 21, and the grid header at 5 is already past its table.
TEST(EnumerationTexts, TablesAndWhatLiesBeyondThem) {
  EXPECT_STREQ(ConnectionTypeName(0), "悬空");
  EXPECT_STREQ(ConnectionTypeName(10), "直通");
  EXPECT_STREQ(ConnectionTypeName(12), "空脚不悬空");
  EXPECT_STREQ(ShieldName(3), "直通");
  EXPECT_STREQ(ShieldName(10), "空白");
  for (int beyond : {13, 255, INT_MAX, -1, INT_MIN}) EXPECT_STREQ(ConnectionTypeName(beyond), "");
  for (int beyond : {11, 255, -1}) EXPECT_STREQ(ShieldName(beyond), "");

  // The second argument changes the names of items 4 and 5: with 4 they become the GND and VCC
  // lines, while 0 or 5 keep the over-voltage and max-current names.
  EXPECT_STREQ(TestItemName(4, 0), "过压保护");
  EXPECT_STREQ(TestItemName(4, 4), "GND线");
  EXPECT_STREQ(TestItemName(5, 4), "VCC线");
  EXPECT_STREQ(TestItemName(5, 5), "最大电流");
  EXPECT_STREQ(TestItemName(21, 0), "静态电流");
  EXPECT_STREQ(TestItemName(0, 0), "");
  EXPECT_STREQ(TestItemName(22, 0), "");

  EXPECT_STREQ(ResultGridHeader(3), "上面(U面)测试结果");
  EXPECT_STREQ(ResultGridHeader(5), "");
  // ResultGridItem turns a grid row into an item number: row 2 holds item 21 and row 19 holds item
  // 19, while rows 0 and 20 give 0.
  EXPECT_EQ(ResultGridItem(2), 21);
  EXPECT_EQ(ResultGridItem(19), 19);
  EXPECT_EQ(ResultGridItem(0), 0);
  EXPECT_EQ(ResultGridItem(20), 0);
  EXPECT_STREQ(RecordColumnHeader(15), "76数据");
  EXPECT_STREQ(RecordColumnHeader(21), "测试时间");
  EXPECT_STREQ(RecordColumnHeader(22), "");
}

using Setup = std::function<void(TestFile&, SideResult&)>;

// One item on one side in one view. The setup writes into a fresh file and side, and text is the
// whole string that ItemSideText must return.
struct SideTextCase {
  const char* name;
  int item;
  PlugSide which;
  ResultView view;
  Setup setup;
  const char* text;
};

// Status 1 shows the exempt text and status 2 the not-tested text in place of a value, while a
// failing status such as 6 still prints the measured value. Voltages are in millivolts, so 5012
// prints 5.01V.
TEST(SideTexts, ValuesStatusesAndViews) {
  // Signed codes carry the side of the limit. For over voltage, a negative code prints its
  // magnitude after <, 14999 is a plain 15.00V, and 15000 already prints >0.00V. Max current turns
  // over at 10000 the same way, so 9999 prints 10.00A. Item 20 reads tenths of a kΩ (1001 gives
  // >100K), and item 21 reads hundredths of a mA (1234 gives 12.34mA).
  const SideTextCase cases[] = {
      {"open voltage", 1, kD, kGrid, [](TestFile&, SideResult& s) { s.OpenVoltage = 5012; },
       "5.01V"},
      {"exempt", 1, kD, kGrid, [](TestFile&, SideResult& s) { s.OpenVoltageStatus = 1; }, "免测"},
      {"not tested", 1, kU, kRecord, [](TestFile&, SideResult& s) { s.OpenVoltageStatus = 2; },
       "未测"},
      {"failure shows the value", 1, kD, kGrid,
       [](TestFile&, SideResult& s) {
         // A failing status keeps both the value and its sign: -300 mV prints -0.30V.
         s.OpenVoltageStatus = 6;
         s.OpenVoltage = -300;
       },
       "-0.30V"},
      {"no resistance", 2, kD, kGrid,
       [](TestFile&, SideResult& s) {
         // A negative resistance drops the bracketed suffix. The next case leaves the resistance
         // unset and gets (0.00Ω).
         s.LowLoadVoltage = 4987;
         s.LowLoadResistance = -1.0f;
       },
       "4.99V"},
      {"zero resistance", 2, kD, kGrid,
       [](TestFile&, SideResult& s) { s.LowLoadVoltage = 4987; }, "4.99V(0.00Ω)"},
      {"corrected, grid", 3, kU, kGrid,
       [](TestFile& f, SideResult& s) {
         // AdjustResult appends a correction marker after the resistance: the long form in the
         // grid, the short form in the record and spreadsheet views.
         f.AdjustResult = 1;
         s.HighLoadVoltage = 4800;
         s.HighLoadResistance = 0.125f;
       },
       "4.80V(0.12Ω)-修正"},  // printf rounds the binary 0.125 to even
      {"corrected, record", 2, kD, kRecord,
       [](TestFile& f, SideResult& s) {
         f.AdjustResult = 1;
         s.LowLoadVoltage = 5000;
         s.LowLoadResistance = -0.5f;
       },
       "5.00V-修"},
      {"over voltage below", 4, kD, kGrid,
       [](TestFile&, SideResult& s) { s.OverVoltageCode = -4200; }, "<4.20V"},
      {"over voltage above", 4, kD, kGrid,
       [](TestFile&, SideResult& s) { s.OverVoltageCode = 15000; }, ">0.00V"},
      {"over voltage itself", 4, kD, kGrid,
       [](TestFile&, SideResult& s) { s.OverVoltageCode = 14999; }, "15.00V"},
      {"GND line", 4, kD, kGrid,
       [](TestFile& f, SideResult& s) {
         // For product type 4, item 4 reports the GND line. Line status 16 gives its own text, and
         // the over-voltage code is not shown.
         f.ProductType = 4;
         s.GndLineStatus = 16;
         s.OverVoltageCode = 5000;
       },
       "GND开路"},
      {"max current above", 5, kD, kGrid,
       [](TestFile&, SideResult& s) { s.MaxCurrentCode = 10000; }, ">0.00A"},
      {"max current itself", 5, kD, kGrid,
       [](TestFile&, SideResult& s) { s.MaxCurrentCode = 9999; }, "10.00A"},
      {"max current below, corrected", 5, kD, kSheet,
       [](TestFile& f, SideResult& s) {
         // In the spreadsheet the short marker follows a below-limit current: -2345 prints
         // <2.35A-修, rounded at the decimal half.
         f.AdjustResult = 1;
         s.MaxCurrentCode = -2345;
       },
       "<2.35A-修"},
      {"VCC line", 5, kU, kGrid,
       [](TestFile& f, SideResult& s) {
         // Product type 4 turns item 5 into the VCC line, whose status 1 still shows the exempt
         // text.
         f.ProductType = 4;
         s.VccLineStatus = 1;
       },
       "免测"},
      {"through line to GND", 6, kD, kGrid,
       [](TestFile&, SideResult& s) {
         // Through connection 10 prints its resistance in tenths of an ohm (123 gives 12.3Ω) and
         // the second resistance in tenths of a kΩ (52 gives 5.2K). Kind 2 labels the second
         // resistance as against GND.
         s.DpConnection = 10;
         s.DpResistance = 123;
         s.DpSecondResistance = 52;
         s.DpSecondResistanceKind = 2;
       },
       "直通12.3Ω,对GND电阻5.2K"},
      {"through line, no second", 6, kD, kGrid,
       [](TestFile&, SideResult& s) {
         // With the kind left unset, the second resistance is omitted even though it is non-zero.
         s.DpConnection = 10;
         s.DpResistance = 123;
         s.DpSecondResistance = 52;
       },
       "直通12.3Ω"},
      {"through line, second too high", 6, kD, kGrid,
       [](TestFile&, SideResult& s) {
         s.DpConnection = 10;
         s.DpResistance = 123;
         // 3001 lies past the highest value printed; 3000 still prints as 300.0K in the D+ against
         // D- case below.
         s.DpSecondResistance = 3001;
         s.DpSecondResistanceKind = 2;
       },
       "直通12.3Ω"},
      {"through line, unknown kind", 6, kD, kGrid,
       [](TestFile&, SideResult& s) {
         s.DpConnection = 10;
         s.DpResistance = 123;
         s.DpSecondResistance = 52;
         // An unknown kind still appends the value, but with no label or comma before it.
         s.DpSecondResistanceKind = 7;
       },
       "直通12.3Ω5.2K"},
      {"D+ against D-", 6, kD, kGrid,
       [](TestFile&, SideResult& s) {
         // Kind 1 names the opposite data line: D+ reads against D- here, and D- against D+ in the
         // next case. The unset DpResistance prints 0.0Ω.
         s.DpConnection = 10;
         s.DpSecondResistance = 3000;
         s.DpSecondResistanceKind = 1;
       },
       "直通0.0Ω,对D-电阻300.0K"},
      {"D- against D+", 7, kU, kRecord,
       [](TestFile&, SideResult& s) {
         s.DmConnection = 10;
         s.DmResistance = 5;
         s.DmSecondResistance = 10;
         s.DmSecondResistanceKind = 1;
       },
       "直通0.5Ω,对D+电阻1.0K"},
      {"D- leakage", 7, kD, kGrid,
       [](TestFile&, SideResult& s) {
         // Kind 4 reports a leakage resistance: 1 prints 0.1K.
         s.DmConnection = 10;
         s.DmSecondResistance = 1;
         s.DmSecondResistanceKind = 4;
       },
       "直通0.0Ω,漏电阻0.1K"},
      {"resistor to VCC", 6, kD, kGrid,
       [](TestFile&, SideResult& s) {
         // Connection 6 reads the resistance in tenths of a kΩ, not of an ohm: 47 gives 4.7K.
         s.DpConnection = 6;
         s.DpResistance = 47;
       },
       "通过电阻接VCC(4.7K)"},
      {"shorted with resistor", 7, kD, kGrid,
       [](TestFile&, SideResult& s) {
         // Connection 5 prints the short and then the resistance to GND: 220 gives 22.0K.
         s.DmConnection = 5;
         s.DmResistance = 220;
       },
       "D+D-短路,电阻接GND(22.0K)"},
      {"divider", 6, kD, kGrid,
       [](TestFile&, SideResult& s) {
         // Divider connection 8 prints DpVoltage, in millivolts, with two decimals.
         s.DpConnection = 8;
         s.DpVoltage = 2005;
       },
       "分压2.00V"},  // printf: 2.005 is stored a little below
      {"shorted divider", 7, kD, kGrid,
       [](TestFile&, SideResult& s) {
         // Connection 9 prints the short before the divider voltage, 2700 giving 2.70V.
         s.DmConnection = 9;
         s.DmVoltage = 2700;
       },
       "D+D-短路,分压2.70V"},
      {"crossed", 6, kD, kGrid, [](TestFile&, SideResult& s) { s.DpConnection = 11; },
       "D+D-交叉"},
      {"connection beyond the table", 6, kD, kGrid,
       [](TestFile&, SideResult& s) { s.DpConnection = 13; }, ""},
      {"host shell", 8, kD, kGrid, [](TestFile&, SideResult& s) { s.HostShield = 7; }, "接DQ"},
      {"client shell beyond the table", 9, kD, kGrid,
       [](TestFile&, SideResult& s) { s.ClientShield = 11; }, ""},
      {"protocol exempt", 10, kD, kGrid,
       [](TestFile&, SideResult& s) {
         // Status 1 hides both the protocol and the orientation prefix.
         s.ChipProtocolStatus = 1;
         s.Orientation = 2;
       },
       "免测"},
      {"protocol A", 10, kD, kGrid, [](TestFile&, SideResult& s) { s.Orientation = 2; },
       "A:iOS6"},
      {"protocol B, flag", 10, kD, kGrid,
       [](TestFile&, SideResult& s) {
         // Orientation 1 gives the B: prefix and 2 gives A:, while 0 gives none. Flag 1 changes
         // the version text in the grid, and in the record view a flag of -1 gives yet another
         // text.
         s.Orientation = 1;
         s.ChipProtocolFlag = 1;
       },
       "B:iOS6-12"},
      {"protocol flag, record", 10, kD, kRecord,
       [](TestFile&, SideResult& s) { s.ChipProtocolFlag = -1; }, "iOS7,8,9"},
      {"protocol status 12", 10, kD, kGrid,
       [](TestFile&, SideResult& s) {
         // On the D side, status 12 prints like a pass. On the U side the same status gives the
         // unknown-error text.
         s.ChipProtocolStatus = 12;
         s.Orientation = 1;
       },
       "B:iOS6"},
      {"protocol failure", 10, kD, kGrid,
       [](TestFile&, SideResult& s) {
         // Failure status 7 keeps the orientation prefix in front of the no-response text.
         s.ChipProtocolStatus = 7;
         s.Orientation = 2;
       },
       "A:无响应"},
      {"protocol not tested", 10, kD, kGrid,
       [](TestFile&, SideResult& s) {
         // The not-tested text drops the prefix even with an orientation set.
         s.ChipProtocolStatus = 2;
         s.Orientation = 3;
       },
       "未测"},
      {"U protocol", 10, kU, kRecord, [](TestFile&, SideResult& s) { s.Orientation = 1; },
       "B:ReadID-OK"},
      {"U protocol, spreadsheet", 10, kU, kSheet, [](TestFile&, SideResult&) {}, "CMD74-OK"},
      {"U protocol status 12", 10, kU, kGrid,
       [](TestFile&, SideResult& s) { s.ChipProtocolStatus = 12; }, "未知错误"},
      {"DQ level not tested", 11, kD, kGrid,
       [](TestFile&, SideResult& s) {
         // The DQ level prints its millivolt value even when marked not tested. Only status 1
         // shows the exempt text on D, and the U side shows it with no setup at all.
         s.DQLowLevelStatus = 2;
         s.DQLowLevel = 350;
       },
       "0.35V"},
      {"DQ level exempt", 11, kD, kGrid,
       [](TestFile&, SideResult& s) { s.DQLowLevelStatus = 1; }, "免测"},
      {"DQ level, U side", 11, kU, kGrid, [](TestFile&, SideResult&) {}, "免测"},
      {"chip ID", 12, kD, kGrid,
       [](TestFile&, SideResult& s) {
         // Reply 0x75 lets the six ID bytes print as upper-case hex, each followed by a space. The
         // record case with 0x74 gets the unknown text instead.
         s.ChipIdReply = 0x75;
         s.ChipId = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};
       },
       "01 23 45 67 89 AB "},
      {"chip ID unread", 12, kD, kRecord,
       [](TestFile&, SideResult& s) { s.ChipIdReply = 0x74; }, "未知"},
      {"chip ID exempt", 12, kD, kGrid,
       [](TestFile&, SideResult& s) {
         // Status 1 wins over a valid reply.
         s.ChipIdStatus = 1;
         s.ChipIdReply = 0x75;
       },
       "免测"},
      {"power switch", 13, kD, kGrid,
       [](TestFile&, SideResult& s) { s.PowerSwitchStatus = 6; }, "超标"},
      {"standby", 15, kD, kGrid, [](TestFile&, SideResult& s) { s.StandbyLoadVoltage = 3300; },
       "3.30V"},
      {"chip info, ordinary product in the grid", 16, kD, kGrid,
       [](TestFile& f, SideResult& s) {
         // Product type 6 shows chip info as exempt in the grid, but the record view prints all
         // ten bytes.
         f.ProductType = 6;
         s.ChipInfoReply = 0x77;
       },
       "免测"},
      {"chip info, ordinary charger in the records", 16, kD, kRecord,
       [](TestFile& f, SideResult& s) {
         f.ProductType = 6;
         s.ChipInfoReply = 0x77;
         // Only byte 9 is set, so only the last of the ten hex pairs reads FE.
         s.ChipInfo[9] = 0xFE;
       },
       "00 00 00 00 00 00 00 00 00 FE "},
      {"MSN blank, grid", 17, kD, kGrid,
       [](TestFile&, SideResult& s) { s.MsnReply = 0x79; }, "MSN:空白"},
      {"MSN blank, record", 17, kD, kRecord,
       [](TestFile&, SideResult& s) { s.MsnReply = 0x79; }, "空白"},
      {"MSN", 17, kD, kGrid,
       [](TestFile&, SideResult& s) {
         // With reply 0x79, empty MSN text prints the blank text and other text prints as it is.
         // The MSN: prefix is added only in the grid.
         s.MsnReply = 0x79;
         SetText(s.MsnText, "F0T1234");
       },
       "MSN:F0T1234"},
      {"MSN unread", 17, kD, kGrid,
       [](TestFile&, SideResult& s) {
         // Reply 0x7B on the MSN gives the unknown text, whatever the text holds.
         s.MsnReply = 0x7B;
         SetText(s.MsnText, "F0T1234");
       },
       "MSN:未知"},
      {"ASN unread", 18, kD, kSheet,
       [](TestFile&, SideResult& s) {
         // The ASN uses other replies: 0 gives unknown even with text present, 0x7B with empty
         // text gives the blank text, and status 1 still wins.
         s.AsnReply = 0;
         SetText(s.AsnText, "C4H1234");
       },
       "未知"},
      {"ASN blank", 18, kD, kRecord, [](TestFile&, SideResult& s) { s.AsnReply = 0x7B; },
       "空白"},
      {"ASN exempt", 18, kD, kRecord,
       [](TestFile&, SideResult& s) {
         s.AsnReply = 0x7B;
         s.AsnStatus = 1;
       },
       "免测"},
      {"solution", 19, kD, kGrid,
       [](TestFile& f, SideResult& s) {
         // The solution shows only with CheckSolution set to 1. Maker, model and variant build the
         // chip name, with the variant in hex, and the score follows after two spaces.
         f.CheckSolution = 1;
         s.ChipMaker = 2;
         s.ChipModel = 4;
         s.ChipVariant = 0x3A;
         s.ChipScore = 87;
       },
       "山寨C68-3A  评分:87"},
      {"solution unchecked", 19, kD, kGrid, [](TestFile&, SideResult& s) { s.ChipMaker = 1; },
       "免测"},
      {"solution, ordinary charger: grid", 19, kD, kGrid,
       [](TestFile& f, SideResult&) {
         // Product type 6 keeps the solution exempt in the grid but shows it in the record view.
         // Product type 5 leaves it exempt in the spreadsheet as well.
         f.ProductType = 6;
         f.CheckSolution = 1;
       },
       "免测"},
      {"solution, ordinary charger: records", 19, kD, kRecord,
       [](TestFile& f, SideResult& s) {
         f.ProductType = 6;
         f.CheckSolution = 1;
         // Score 255 prints in full beside the unrecognised-chip text, since the maker is left
         // unset.
         s.ChipScore = 255;
       },
       "未识别  评分:255"},
      {"solution, ordinary data cable: records", 19, kD, kSheet,
       [](TestFile& f, SideResult&) {
         f.ProductType = 5;
         f.CheckSolution = 1;
       },
       "免测"},
      {"Type-C 100 kΩ", 20, kD, kGrid, [](TestFile&, SideResult& s) { s.IDResistance = 1000; },
       "100.0K"},
      {"Type-C above 100 kΩ", 20, kD, kGrid,
       [](TestFile&, SideResult& s) { s.IDResistance = 1001; }, ">100K"},
      {"quiescent current", 21, kD, kGrid,
       [](TestFile&, SideResult& s) { s.QuiescentCurrent = 1234; }, "12.34mA"},
      {"no such item", 22, kD, kGrid, [](TestFile&, SideResult&) {}, ""},
  };
  // Each case starts from a default-constructed file and side with only Present set, so its setup
  // writes just the fields it is about.
  for (const SideTextCase& c : cases) {
    TestFile file;
    SideResult side;
    side.Present = 1;
    c.setup(file, side);
    EXPECT_EQ(ItemSideText(file, side, c.which, c.item, c.view), c.text) << c.name;
  }
}

// ItemSideText takes an optional decoder for the raw serial bytes. The lambda maps one exact byte
// pair to a fixed character and anything else to ?, so the result shows the bytes went through it.
// Without a decoder the bytes pass through unchanged.
TEST(SideTexts, SerialTextsGoThroughTheDecoder) {
  SideResult side;
  side.MsnReply = 0x79;
  SetText(side.MsnText, "\xB0\xA1");
  const ByteTextDecoder decode = [](std::string_view bytes) {
    return bytes == "\xB0\xA1" ? std::string("啊") : std::string("?");
  };
  EXPECT_EQ(ItemSideText(TestFile{}, side, kD, 17, kGrid, decode), "MSN:啊");
  EXPECT_EQ(ItemSideText(TestFile{}, side, kD, 17, kGrid), "MSN:\xB0\xA1");
}

// A double-sided Apple data cable test with every item tested and passed.
TestResult SampleResult() {
  // No status field is set here, and the cases change only the fields they test.
  TestResult r;
  r.ResultSize = kTestResultTag;
  r.HasResult = 1;
  r.Passed = 1;
  // TestFileIndex counts from zero: 2 shows as 03 in the header line.
  r.TestFileIndex = 2;
  SetText(r.File.Name, "USB-L 1m");
  // Product type 0 gives the Apple type text in the header line and keeps the chip items active.
  // Types 5 and 6 make several of them exempt.
  r.File.ProductType = 0;
  // File limits are in millivolts and milliamps: OutputVoltage 5000 and HighOverVoltage 6500 give
  // the over-voltage condition 5.00-6.50V.
  r.File.OutputVoltage = 5000;
  r.File.LowLoadCurrent = 500;
  r.File.HighLoadCurrent = 2400;
  r.File.MinOpenVoltage = 4750;
  r.File.MaxOpenVoltage = 5250;
  r.File.HighOverVoltage = 6500;
  r.File.MinOverVoltage = 5800;
  r.File.MaxOverVoltage = 6200;
  // The scan currents build the max-current condition 1.00-3.00A, and the over-current limits
  // build the reference 2.00 - 2.80A.
  r.File.MinScanCurrent = 1000;
  r.File.MaxScanCurrent = 3000;
  r.File.MinOverCurrent = 2000;
  r.File.MaxOverCurrent = 2800;
  r.File.DpType = 10;
  // D+ limits are in tenths: 5 and 30 give 0.5-3.0Ω, and the leak limit of 1000 gives 100.0K in
  // the D+ reference.
  r.File.MinDpRes = 5;
  r.File.MaxDpRes = 30;
  r.File.MinDpLeakRes = 1000;
  r.File.DmType = 8;
  r.File.MinDmVoltage = 2000;
  r.File.MaxDmVoltage = 2800;
  r.File.HostShieldType = 3;
  r.File.ClientShieldType = 10;
  r.File.ChipVersion = 1;
  r.File.ChipID = 1;
  r.File.Msn = 2;
  r.File.Asn = 1;
  r.File.MaxDQLowLevel = 500;
  // ID resistance limits of 51 and 56 are tenths of a kΩ and show as 5.1 - 5.6K.
  r.File.MinIDRes = 51;
  r.File.MaxIDRes = 56;
  r.File.MinQuiescentCurrent = 0;
  // MaxQuiescentCurrent is in hundredths of a mA: 50 shows as 0.50mA in the reference.
  r.File.MaxQuiescentCurrent = 50;
  r.File.MinStandbyVoltage = 4500;
  r.File.MaxStandbyVoltage = 5000;
  // Both sides get the same passing readings. The negative load resistances keep the bracketed
  // resistance off the voltage texts.
  for (SideResult* s : {&r.DSide, &r.USide}) {
    s->Present = 1;
    s->OpenVoltage = 5010;
    s->MeasuredLowLoadCurrent = 498;
    s->LowLoadVoltage = 4950;
    s->LowLoadResistance = -1;
    s->HighLoadVoltage = 4700;
    s->HighLoadResistance = -1;
    s->DpConnection = 10;
    s->DpResistance = 12;
    s->DmConnection = 8;
    s->DmVoltage = 2400;
    s->HostShield = 3;
    s->ClientShield = 10;
  }
  // The U side reads a different light-load current, so the condition cell lists both: 498 and 501
  // mA beside the 500 mA setting give 0.498/0.501/0.50A.
  r.USide.MeasuredLowLoadCurrent = 501;
  // Orientation and the chip replies are set on D only, so the U column shows its own texts for
  // those rows.
  r.DSide.Orientation = 1;
  r.DSide.ChipIdReply = 0x75;
  r.DSide.ChipInfoReply = 0x77;
  r.DSide.MsnReply = 0x79;
  r.DSide.AsnReply = 0x7B;
  // The ASN text is on D only; the grid's U column for that row reads it from there.
  SetText(r.DSide.AsnText, "C4H0001");
  return r;
}

// One grid cell of SampleResult after setup: its expected text, background fill and text colour.
struct CellCase {
  const char* name;
  std::function<void(TestResult&)> setup;
  int row;
  int column;
  const char* text;
  Fill fill;
  Ink ink;
};

// Column 1 holds the condition, 2 the D side, 3 the U side and 4 the reference. Exempt cells get
// the exempt fill and grey ink, failures red ink and not-tested cells blue ink, but only where a
// row colours by status: the Type-C and quiescent U cells stay black. When just one side of the
// light load is exempt, the condition text stays and only its colour greys.
TEST(ResultGrid, CellsFollowTheirStatus) {
  const auto none = [](TestResult&) {};
  // The last case clears DSide entirely, which empties the D open-voltage cell but leaves it white
  // with black ink.
  const CellCase cases[] = {
      {"header", none, 0, 2, "下面(D面)测试结果", Fill::kNone, Ink::kBlack},
      {"item name", none, 2, 0, "静态电流", Fill::kNone, Ink::kBlack},
      {"open voltage D", none, 1, 2, "5.01V", Fill::kWhite, Ink::kBlack},
      {"open voltage reference", none, 1, 4, "4.75 - 5.25V", Fill::kWhite, Ink::kBlack},
      {"light load condition", none, 3, 1, "0.498/0.501/0.50A", Fill::kWhite, Ink::kBlack},
      {"light load condition, both exempt",
       [](TestResult& r) { r.DSide.LowLoadStatus = r.USide.LowLoadStatus = 1; }, 3, 1, "",
       Fill::kExempt, Ink::kGrey},
      {"light load condition, one side exempt", [](TestResult& r) { r.DSide.LowLoadStatus = 1; }, 3,
       1, "0.498/0.501/0.50A", Fill::kExempt, Ink::kGrey},
      {"over voltage condition", none, 5, 1, "5.00-6.50V", Fill::kWhite, Ink::kBlack},
      {"over voltage reference, exempt", [](TestResult& r) { r.DSide.OverVoltageStatus = 1; }, 5, 4,
       "", Fill::kExempt, Ink::kGrey},
      {"max current condition", none, 6, 1, "1.00-3.00A", Fill::kWhite, Ink::kBlack},
      {"max current reference", none, 6, 4, "2.00 - 2.80A", Fill::kWhite, Ink::kBlack},
      {"max current U, exempt", [](TestResult& r) { r.USide.MaxCurrentStatus = 1; }, 6, 3, "免测",
       Fill::kExempt, Ink::kGrey},
      {"max current U, tested", [](TestResult& r) { r.USide.MaxCurrentCode = 2500; }, 6, 3, "",
       Fill::kWhite, Ink::kBlack},
      {"max current U, failed", [](TestResult& r) { r.USide.MaxCurrentStatus = 6; }, 6, 3, "",
       Fill::kWhite, Ink::kRed},
      {"D+ condition", [](TestResult& r) { r.File.CheckNcPin = 1; }, 7, 1, "检测空脚", Fill::kWhite,
       Ink::kBlack},
      {"D+ reference", none, 7, 4, "直通0.5-3.0Ω,100.0K", Fill::kWhite, Ink::kBlack},
      {"D- reference", none, 8, 4, "分压2.00 - 2.80V", Fill::kWhite, Ink::kBlack},
      {"D- not tested", [](TestResult& r) { r.DSide.DmStatus = 2; }, 8, 2, "未测", Fill::kWhite,
       Ink::kBlue},
      {"D- failed on U", [](TestResult& r) { r.USide.DmStatus = 9; }, 8, 3, "分压2.40V",
       Fill::kWhite, Ink::kRed},
      {"host shell reference", none, 9, 4, "直通", Fill::kWhite, Ink::kBlack},
      {"client shell reference", none, 10, 4, "空白", Fill::kWhite, Ink::kBlack},
      {"shell type beyond the table", [](TestResult& r) { r.File.HostShieldType = 11; }, 9, 4, "",
       Fill::kWhite, Ink::kBlack},
      {"protocol condition, ordinary product", [](TestResult& r) { r.File.ProductType = 5; }, 11, 1,
       "", Fill::kWhite, Ink::kBlack},
      {"protocol D", none, 11, 2, "B:iOS6", Fill::kWhite, Ink::kBlack},
      {"protocol D, status 12", [](TestResult& r) { r.DSide.ChipProtocolStatus = 12; }, 11, 2,
       "B:iOS6", Fill::kWhite, Ink::kRed},
      {"protocol U", none, 11, 3, "ReadID-OK", Fill::kWhite, Ink::kBlack},
      {"protocol reference", none, 11, 4, "iOS7-12", Fill::kWhite, Ink::kBlack},
      {"DQ level U", none, 12, 3, "免测", Fill::kWhite, Ink::kBlack},
      {"DQ level reference", none, 12, 4, "0 - 0.50V", Fill::kWhite, Ink::kBlack},
      {"chip ID D", none, 13, 2, "00 00 00 00 00 00 ", Fill::kWhite, Ink::kBlack},
      {"chip ID reference", none, 13, 4, "已写", Fill::kWhite, Ink::kBlack},
      {"chip info U, Apple", [](TestResult& r) { r.USide.ChipIdStatus = 6; }, 13, 3,
       "00 00 00 00 00 00 00 00 00 00 ", Fill::kWhite, Ink::kBlack},
      {"chip info U, ordinary", [](TestResult& r) { r.File.ProductType = 6; }, 13, 3, "免测",
       Fill::kExempt, Ink::kGrey},
      {"MSN D", none, 14, 2, "MSN:空白", Fill::kWhite, Ink::kBlack},
      {"ASN in the U column comes from D",
       [](TestResult& r) {
         r.DSide.AsnStatus = 6;
         r.USide.AsnStatus = 1;
         SetText(r.USide.AsnText, "other");
       },
       14, 3, "ASN:C4H0001", Fill::kWhite, Ink::kRed},
      {"ASN exempt", [](TestResult& r) { r.DSide.AsnStatus = 1; }, 14, 3, "免测", Fill::kExempt,
       Ink::kGrey},
      {"MSN/ASN reference", none, 14, 4, "空白/已写", Fill::kWhite, Ink::kBlack},
      {"MSN/ASN reference, MSN exempt", [](TestResult& r) { r.DSide.MsnStatus = 1; }, 14, 4, "已写",
       Fill::kExempt, Ink::kGrey},
      {"MSN/ASN reference, ASN exempt", [](TestResult& r) { r.DSide.AsnStatus = 1; }, 14, 4,
       "空白/", Fill::kWhite, Ink::kBlack},
      {"MOS switch", [](TestResult& r) { r.DSide.PowerSwitchStatus = 4; }, 15, 2, "短路",
       Fill::kWhite, Ink::kRed},
      {"standby reference", none, 16, 4, "4.50 - 5.00V", Fill::kWhite, Ink::kBlack},
      {"Type-C reference", none, 18, 4, "5.1 - 5.6K", Fill::kWhite, Ink::kBlack},
      {"Type-C U failure stays black", [](TestResult& r) { r.USide.IDResStatus = 6; }, 18, 3,
       "免测", Fill::kWhite, Ink::kBlack},
      {"quiescent U not tested stays black",
       [](TestResult& r) { r.USide.QuiescentCurrentStatus = 2; }, 2, 3, "免测", Fill::kWhite,
       Ink::kBlack},
      {"quiescent reference", none, 2, 4, "0.00 - 0.50mA", Fill::kWhite, Ink::kBlack},
      {"solution condition", [](TestResult& r) { r.File.CheckSolution = 1; }, 19, 1, "仅供参考",
       Fill::kWhite, Ink::kBlack},
      {"solution condition, unchecked", none, 19, 1, "仅供参考", Fill::kExempt, Ink::kGrey},
      {"solution D", [](TestResult& r) { r.File.CheckSolution = 1; }, 19, 2, "未识别  评分:0",
       Fill::kWhite, Ink::kBlack},
      {"solution U", [](TestResult& r) { r.File.CheckSolution = 1; }, 19, 3, "免测", Fill::kExempt,
       Ink::kGrey},
      {"D side absent", [](TestResult& r) { r.DSide = {}; }, 1, 2, "", Fill::kWhite, Ink::kBlack},
  };
  // Each case starts from a fresh sample, so one setup never affects another.
  for (const CellCase& c : cases) {
    TestResult r = SampleResult();
    c.setup(r);
    const GridCell cell = ResultGridCell(r, c.row, c.column);
    EXPECT_EQ(cell.text, c.text) << c.name;
    EXPECT_EQ(cell.fill, c.fill) << c.name;
    EXPECT_EQ(cell.ink, c.ink) << c.name;
    // Only the header row and the item-name column are bold.
    EXPECT_EQ(cell.bold, c.row == 0 || c.column == 0) << c.name;
  }
}

// With HasResult cleared, the header row and name column keep their labels with no fill. Every
// data cell is white and empty, both for a default result and for the full sample.
TEST(ResultGrid, NoResultLeavesDataCellsWhiteAndEmpty) {
  for (const bool test_started : {true, false}) {
    TestResult r = test_started ? TestResult{} : SampleResult();
    r.HasResult = 0;
    for (int row = 0; row < kResultGridRowCount; ++row) {
      for (int column = 0; column < kResultGridColumnCount; ++column) {
        const GridCell cell = ResultGridCell(r, row, column);
        if (row == 0 || column == 0) {
          EXPECT_FALSE(cell.text.empty()) << row << "," << column;
          EXPECT_EQ(cell.fill, Fill::kNone);
        } else {
          EXPECT_EQ(cell.text, "") << row << "," << column;
          EXPECT_EQ(cell.fill, Fill::kWhite) << row << "," << column;
        }
      }
    }
  }
}

// Clearing Present on U empties and greys every data row of column 3, while column 2 keeps its
// texts.
TEST(ResultGrid, SingleSidedResultGreysTheWholeUColumn) {
  TestResult r = SampleResult();
  r.USide.Present = 0;
  for (int row = 1; row < kResultGridRowCount; ++row) {
    const GridCell cell = ResultGridCell(r, row, 3);
    EXPECT_EQ(cell.text, "") << row;
    EXPECT_EQ(cell.fill, Fill::kExempt) << row;
    EXPECT_FALSE(ResultGridCell(r, row, 2).text.empty()) << row;
  }
}

// Product type 4 renames rows 5 and 6 to the GND and VCC lines and clears their condition and
// reference cells. GND line status 3 is a red failure, and the D side's VCC cell reads OK.
TEST(ResultGrid, ProductType4ShowsTheLines) {
  TestResult r = SampleResult();
  r.File.ProductType = 4;
  r.DSide.GndLineStatus = 3;
  r.DSide.OverVoltageStatus = 1;
  r.USide.VccLineStatus = 1;
  EXPECT_EQ(ResultGridCell(r, 5, 0).text, "GND线");
  EXPECT_EQ(ResultGridCell(r, 6, 0).text, "VCC线");
  for (int row : {5, 6}) {
    EXPECT_EQ(ResultGridCell(r, row, 1).text, "") << row;
    EXPECT_EQ(ResultGridCell(r, row, 4).text, "") << row;
  }
  const GridCell gnd = ResultGridCell(r, 5, 2);
  EXPECT_EQ(gnd.text, "开路或未插好");
  EXPECT_EQ(gnd.ink, Ink::kRed);
  EXPECT_EQ(gnd.fill, Fill::kWhite);  // coloured by the GND line, not the over-voltage status
  const GridCell vcc = ResultGridCell(r, 6, 3);
  EXPECT_EQ(vcc.text, "免测");
  EXPECT_EQ(vcc.fill, Fill::kExempt);
  EXPECT_EQ(ResultGridCell(r, 6, 2).text, "OK");
}

// small_font is set for line texts that carry a resistance. That covers the D+ through line on
// both sides and the U D- cell once it becomes connection 4 with a resistance, but not the divider
// or the open-voltage cell.
TEST(ResultGrid, SmallFontForLineTextsWithAResistance) {
  TestResult r = SampleResult();  // D+ through line, D- divider on both sides
  EXPECT_TRUE(ResultGridCell(r, 7, 2).small_font);
  EXPECT_TRUE(ResultGridCell(r, 7, 3).small_font);
  EXPECT_FALSE(ResultGridCell(r, 8, 2).small_font);
  r.USide.DmConnection = 4;
  r.USide.DmResistance = 100;
  EXPECT_TRUE(ResultGridCell(r, 8, 3).small_font);
  EXPECT_FALSE(ResultGridCell(r, 8, 2).small_font);
  EXPECT_FALSE(ResultGridCell(r, 1, 2).small_font);

  // Font size follows the tighter of width and height. Doubling 834 by 473 doubles 14 to 28, a
  // 1134-wide grid at almost the same height stays 14, and 400 wide drops to 7. The small font at
  // the base size is 12.
  EXPECT_EQ(ResultGridFontSize(834, 473, false), 14);
  EXPECT_EQ(ResultGridFontSize(1134, 480, false), 14);
  EXPECT_EQ(ResultGridFontSize(834, 473, true), 12);
  EXPECT_EQ(ResultGridFontSize(1668, 946, false), 28);
  EXPECT_EQ(ResultGridFontSize(400, 900, false), 7);

  // At 864 by 441, rows are 21 high and the widths are 120, 150, 200, 200 and 174. For a 1000 by
  // 20 area only the reference column is checked, at 201.
  const ResultGridLayout layout = LayOutResultGrid(864, 441);
  EXPECT_EQ(layout.row_height, 21);
  EXPECT_EQ(layout.column_widths, (std::array<int, 5>{120, 150, 200, 200, 174}));
  EXPECT_EQ(LayOutResultGrid(1000, 20).column_widths[4], 201);
}

// The header line shows TestFileIndex plus one in two digits, then the file name and the
// product-type text.
TEST(ResultGrid, HeaderLineAndVerdict) {
  TestResult r = SampleResult();
  EXPECT_EQ(ResultHeaderLine(r), "测试文件:03  名称:USB-L 1m  类型:苹果");
  r.File.ProductType = 5;
  EXPECT_EQ(ResultHeaderLine(r), "测试文件:03  名称:USB-L 1m  类型:普通");

  // InstrumentFault outranks Passed, turning the verdict red at size 30. With no result the text
  // is empty, but colour and size still follow the flags.
  const struct {
    uint8_t has_result, passed, fault;
    const char* text;
    Verdict::Colour colour;
    int size;
  } cases[] = {
      {1, 1, 0, "OK", Verdict::Colour::kLime, 50},      {1, 0, 0, "NG", Verdict::Colour::kRed, 50},
      {1, 1, 1, "仪器故障", Verdict::Colour::kRed, 30}, {0, 1, 0, "", Verdict::Colour::kLime, 50},
      {0, 0, 1, "", Verdict::Colour::kRed, 30},
  };
  for (const auto& c : cases) {
    r.HasResult = c.has_result;
    r.Passed = c.passed;
    r.InstrumentFault = c.fault;
    const Verdict v = ResultVerdict(r);
    EXPECT_EQ(v.text, c.text);
    EXPECT_EQ(v.colour, c.colour) << c.text;
    EXPECT_EQ(v.font_size, c.size) << c.text;
  }
}

// One record column: the upper and lower lines, with the status codes that colour each.
struct RecordCase {
  const char* name;
  std::function<void(TestResult&)> setup;
  int column;
  RecordView view;
  RecordCellText expected;
};

TEST(RecordViews, UpperAndLowerLinesWithTheirStatuses) {
  const auto none = [](TestResult&) {};
  const RecordCase cases[] = {
      {"open voltage",
       [](TestResult& r) { r.USide.OpenVoltageStatus = 6; },
       1,
       RecordView::kGrid,
       {"5.01V", "5.01V", 0, 6}},
      {"light load corrected",
       [](TestResult& r) { r.File.AdjustResult = 1; },
       2,
       RecordView::kGrid,
       {"4.95V-修", "4.95V-修", 0, 0}},
      {"over voltage: D alone, lower status from D",
       [](TestResult& r) {
         // Over voltage shows D alone. In the grid view the lower status repeats D's 1 and ignores
         // U's 6.
         r.DSide.OverVoltageStatus = 1;
         r.USide.OverVoltageStatus = 6;
       },
       4,
       RecordView::kGrid,
       {"免测", "", 1, 1}},
      {"over voltage in the spreadsheet: U row from U",
       [](TestResult& r) {
         // The spreadsheet takes the lower status from U here, giving 6.
         r.DSide.OverVoltageStatus = 1;
         r.USide.OverVoltageStatus = 6;
       },
       4,
       RecordView::kSpreadsheet,
       {"免测", "", 1, 6}},
      // Peripherals: the measured value, coloured by the line's status (only the result grid
      // names the status).
      {"GND line: the value in the line's colour",
       [](TestResult& r) {
         // For product type 4 the record shows the measured voltage rather than the line text,
         // coloured by the GND line status instead of the over-voltage status.
         r.File.ProductType = 4;
         r.DSide.OverVoltageCode = 5000;
         r.DSide.GndLineStatus = kStatusOpen;
         r.USide.GndLineStatus = kStatusOutOfLimits;
       },
       4,
       RecordView::kGrid,
       {"5.00V", "", 3, 3}},
      {"GND line in the spreadsheet: U row from the U side's line",
       [](TestResult& r) {
         // In the spreadsheet the lower status comes from the U side's line status, and the
         // negative code still prints <4.20V.
         r.File.ProductType = 4;
         r.DSide.OverVoltageCode = -4200;
         r.DSide.OverVoltageStatus = 1;  // not the status of this item
         r.USide.GndLineStatus = kStatusGndOpen;
       },
       4,
       RecordView::kSpreadsheet,
       {"<4.20V", "", 0, 16}},
      {"VCC line exempt",
       [](TestResult& r) {
         // VCC line status 1 on D gives the exempt text, with status 1 on both lines.
         r.File.ProductType = 4;
         r.DSide.VccLineStatus = 1;
       },
       5,
       RecordView::kGrid,
       {"免测", "", 1, 1}},
      {"VCC line corrected, failed",
       [](TestResult& r) {
         // Here the failing line status colours the upper line only, and the corrected current
         // carries the short marker.
         r.File.ProductType = 4;
         r.File.AdjustResult = 1;
         r.DSide.MaxCurrentCode = 2345;
         r.DSide.VccLineStatus = kStatusGndOpen;
       },
       5,
       RecordView::kSpreadsheet,
       {"2.35A-修", "", 16, 0}},
      {"protocol",
       [](TestResult& r) { r.DSide.ChipProtocolFlag = 1; },
       10,
       RecordView::kGrid,
       {"B:iOS7,8,9", "ReadID-OK", 0, 0}},
      {"protocol in the spreadsheet",
       none,
       10,
       RecordView::kSpreadsheet,
       {"B:iOS6", "CMD74-OK", 0, 0}},
      {"chip ID",
       [](TestResult& r) { r.DSide.ChipIdStatus = 8; },
       11,
       RecordView::kGrid,
       {"00 00 00 00 00 00 ", "", 8, 0}},
      {"standby load in the spreadsheet",
       [](TestResult& r) {
         // In the spreadsheet, standby load repeats D's status below, unlike over voltage, so U's
         // 6 does not appear.
         r.DSide.StandbyLoadStatus = 1;
         r.USide.StandbyLoadStatus = 6;
       },
       14,
       RecordView::kSpreadsheet,
       {"免测", "", 1, 1}},
      {"chip info in two lines",
       [](TestResult& r) {
         // Bytes 0, 17, 34 and so on give hex pairs 00 to 99. The first five go on the upper line
         // and the next five on the lower line, which shows D's bytes even with the U reply
         // cleared.
         for (uint8_t i = 0; i < 10; ++i) r.DSide.ChipInfo[i] = static_cast<uint8_t>(i * 17);
         r.USide.ChipInfoReply = 0;
       },
       15,
       RecordView::kGrid,
       {"00 11 22 33 44 ", "55 66 77 88 99 ", 0, 0}},
      {"chip info unread",
       [](TestResult& r) { r.DSide.ChipInfoReply = 0x76; },
       15,
       RecordView::kGrid,
       {"未知", "", 0, 0}},
      {"chip info, ordinary data cable",
       [](TestResult& r) { r.File.ProductType = 5; },
       15,
       RecordView::kSpreadsheet,
       {"免测", "", 1, 1}},
      {"MSN blank", none, 16, RecordView::kGrid, {"空白", "", 0, 0}},
      {"ASN",
       [](TestResult& r) { r.DSide.AsnStatus = 2; },
       17,
       RecordView::kGrid,
       {"未测", "", 2, 0}},
      {"solution unchecked", none, 18, RecordView::kGrid, {"免测", "", 1, 1}},
      {"solution, ordinary charger",
       [](TestResult& r) {
         // With maker 1 and model 3, the record prints the chip name for product type 6, a type
         // the grid shows as exempt.
         r.File.ProductType = 6;
         r.File.CheckSolution = 1;
         r.DSide.ChipMaker = 1;
         r.DSide.ChipModel = 3;
       },
       18,
       RecordView::kGrid,
       {"原装C48  评分:0", "", 0, 0}},
      {"Type-C in the spreadsheet",
       [](TestResult& r) { r.DSide.IDResStatus = 6; },
       19,
       RecordView::kSpreadsheet,
       {"0.0K", "", 6, 6}},
      {"record number is the caller's", none, 0, RecordView::kSpreadsheet, {"", "", 0, 0}},
      {"time is the caller's", none, 21, RecordView::kGrid, {"", "", 0, 0}},
  };
  for (const RecordCase& c : cases) {
    TestResult r = SampleResult();
    c.setup(r);
    // RecordCell takes the file and both sides apart from the result. Columns 0 and 21 come back
    // empty for the caller to fill.
    const RecordCellText cell = RecordCell(r.File, r.DSide, r.USide, c.column, c.view);
    EXPECT_EQ(cell.upper, c.expected.upper) << c.name;
    EXPECT_EQ(cell.lower, c.expected.lower) << c.name;
    EXPECT_EQ(cell.upper_status, c.expected.upper_status) << c.name;
    EXPECT_EQ(cell.lower_status, c.expected.lower_status) << c.name;
  }
}

// Every byte value in every status byte, connection and shell index, through every cell of
// every view: nothing may crash or read past a table (run under AddressSanitizer to prove the
// second half). Fields that do not mask each other change together; a status of 1 would hide
// the value texts, so the index fields are swept with every status OK.
TEST(ResultTextSweep, AnyByteValueInAnyCell) {
  // Values are stored as bytes, so -1 becomes 255, and INT_MIN and -256 become 0 in the uint8
  // fields. The int connection fields keep them whole.
  const auto u8 = [](int v) { return static_cast<uint8_t>(v); };
  // Each group sets one family of fields to the same value, and the two sides receive different
  // values, so mismatched pairs are reached.
  const std::vector<std::function<void(SideResult&, int)>> groups = {
      [&](SideResult& s, int v) {
        // Every status byte changes at once, so all 256 codes meet the sample's readings on every
        // item.
        for (uint8_t SideResult::*status : {&SideResult::OpenVoltageStatus,
                                            &SideResult::QuiescentCurrentStatus,
                                            &SideResult::LowLoadStatus,
                                            &SideResult::HighLoadStatus,
                                            &SideResult::OverVoltageStatus,
                                            &SideResult::MaxCurrentStatus,
                                            &SideResult::DpStatus,
                                            &SideResult::DmStatus,
                                            &SideResult::HostShieldStatus,
                                            &SideResult::ClientShieldStatus,
                                            &SideResult::ChipProtocolStatus,
                                            &SideResult::DQLowLevelStatus,
                                            &SideResult::ChipIdStatus,
                                            &SideResult::MsnStatus,
                                            &SideResult::AsnStatus,
                                            &SideResult::PowerSwitchStatus,
                                            &SideResult::StandbyVoltageStatus,
                                            &SideResult::StandbyLoadStatus,
                                            &SideResult::IDResStatus,
                                            &SideResult::GndLineStatus,
                                            &SideResult::VccLineStatus}) {
          s.*status = u8(v);
        }
      },
      [&](SideResult& s, int v) {
        // Index and reply fields change while the statuses stay passing, so the table lookups are
        // actually reached.
        s.Orientation = s.HostShield = s.ClientShield = s.ChipMaker = s.ChipModel = u8(v);
        s.DpConnection = s.DmConnection = v;
        s.ChipIdReply = s.ChipInfoReply = s.MsnReply = s.AsnReply = u8(v);
      },
      [&](SideResult& s, int v) {
        // Maker 2 and connection 10 with second resistance 52 keep the paths on which model,
        // variant and second-resistance kind are printed.
        s.ChipMaker = 2;
        s.ChipModel = s.ChipVariant = u8(v);
        s.DpConnection = s.DmConnection = 10;
        // The kind is unsigned 32-bit, so -1 reaches it as 4294967295.
        s.DpSecondResistanceKind = s.DmSecondResistanceKind = static_cast<uint32_t>(v);
        s.DpSecondResistance = s.DmSecondResistance = 52;
      },
      [&](SideResult& s, int v) { s.Present = u8(v); },
  };
  std::vector<int> values;
  // All 256 byte values first, then negatives and int extremes for the wider fields.
  for (int v = 0; v < 256; ++v) values.push_back(v);
  for (int v : {-1, -256, INT_MIN, INT_MAX}) values.push_back(v);

  TestResult base = SampleResult();
  base.File.CheckSolution = 1;
  base.DSide.LowLoadResistance = base.USide.HighLoadResistance = 3.4e38f;  // 39 printed digits
  size_t long_texts = 0;
  // Product types 0, 4 and 5 take the Apple, line and ordinary branches seen above; -128 is the
  // lowest int8 value.
  for (int product_type : {0, 4, 5, -128}) {
    base.File.ProductType = static_cast<int8_t>(product_type);
    for (const auto& set : groups) {
      for (int v : values) {
        TestResult r = base;
        set(r.DSide, v);
        set(r.USide, v >= 0 && v < 256 ? 255 - v : v);  // the two sides differ
        // Rows and columns run one past each end, so -1 and the counts themselves must also return
        // a cell.
        for (int row = -1; row <= kResultGridRowCount; ++row) {
          for (int column = -1; column <= kResultGridColumnCount; ++column) {
            // Any text longer than 200 characters counts, with the bool adding 0 or 1.
            long_texts += ResultGridCell(r, row, column).text.size() > 200;
          }
        }
        // The record columns are probed the same way, one past each end and in both views.
        for (int column = -1; column <= kRecordColumnCount; ++column) {
          for (RecordView view : {RecordView::kGrid, RecordView::kSpreadsheet}) {
            const RecordCellText cell = RecordCell(r.File, r.DSide, r.USide, column, view);
            long_texts += cell.upper.size() > 200 || cell.lower.size() > 200;
          }
        }
      }
    }
  }
  // A single total keeps the sweep's output short; any oversized text in any cell makes it
  // non-zero.
  EXPECT_EQ(long_texts, 0u);

  // Test file enumerations shown in the reference column.
  for (int v : {-32768, -1, 11, 12, 255, 32767}) {
    // The file's enumeration fields are int16, so these values include its limits and the first
    // values past the connection and shield tables.
    TestResult r = SampleResult();
    r.File.DpType = r.File.DmType = r.File.HostShieldType = r.File.ClientShieldType =
        static_cast<int16_t>(v);
    r.File.ChipID = r.File.Msn = r.File.Asn = static_cast<int16_t>(v);
    // Only the reference column reads these file fields, so only it is checked.
    for (int row = 1; row < kResultGridRowCount; ++row) {
      EXPECT_LT(ResultGridCell(r, row, 4).text.size(), 200u);
    }
  }
}

}  // namespace
}  // namespace kq
