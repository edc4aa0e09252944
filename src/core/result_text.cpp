/*
 * Turns test results and test files into the texts and cell styles of three views: the five-column
 * result grid, the record grid and the spreadsheet (the last two are the "record views").
 * ItemSideText is the shared formatter of one item on one side of the plug; ResultGridCell and
 * RecordCell call it per cell and add test conditions, references, fill and ink taken from the
 * per-item status bytes that ItemStatusByte picks out. Numbers go through Printf or through
 * FormatPicture, which rounds half away from zero on the 15-digit decimal value. The name tables
 * are indexed by item, connection or shield code, and the static_asserts tie their lengths to the
 * grid and item counts.
 */
#include "core/result_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "core/test_file_form.h"

namespace kq {
namespace {

// Indexed by item number minus 1 in TestItemName, so the order must follow the item numbering
// starting at 1.
constexpr const char* kItemNames[] = {
    "空载电压",     "轻负载电压", "重负载电压", "过压保护", "最大电流",     "D+",
    "D-",           "主端铁壳",   "从端铁壳",   "芯片协议", "通信脚低电平", "芯片ID/信息",
    "MOS管,电源",   "待机空载",   "待机带载",   "芯片信息", "MSN/ASN",      "ASN",
    "主控芯片方案", "TYPE-C电阻", "静态电流",
};
static_assert(std::size(kItemNames) == kTestItemCount);

// Indexed directly by the connection code; ConnectionText uses entries 4 to 7 with a resistance
// appended, and HasResistanceText relies on the same codes.
constexpr const char* kConnectionNames[] = {
    "悬空",
    "接VCC",
    "接GND",
    "D+D-短路",
    "D+D-短路,电阻接VCC",
    "D+D-短路,电阻接GND",
    "通过电阻接VCC",
    "通过电阻接GND",
    "分压",
    "D+D-短路,分压",
    "直通",
    "D+D-交叉",
    "空脚不悬空",
};

// Indexed by the host and client shield codes through ShieldName; a code past the end shows as
// empty text.
constexpr const char* kShieldNames[] = {
    "悬空", "接VCC", "接GND", "直通", "悬空、接GND、直通", "接D+", "接D-",
    "接DQ", "未知",  "已写",  "空白",
};

constexpr const char* kResultGridHeaders[] = {
    "测试项目", "测试条件", "下面(D面)测试结果", "上面(U面)测试结果", "参考值",
};
static_assert(std::size(kResultGridHeaders) == kResultGridColumnCount);

constexpr const char* kRecordColumnHeaders[] = {
    "序号",     "空载电压",   "轻负载电压", "重负载电压", "过压保护", "最大电流",
    "D+",       "D-",         "主端铁壳",   "从端铁壳",   "芯片协议", "芯片程序",
    "MOS管",    "待机空载",   "待机带载",   "76数据",     "78(MSN)",  "7A(ASN)",
    "芯片方案", "Type-C电阻", "空载电流",   "测试时间",
};
static_assert(std::size(kRecordColumnHeaders) == kRecordColumnCount);

// The item of each record column; 0 for the record number and the time.
constexpr int kRecordColumnItems[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                      12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 0};
static_assert(std::size(kRecordColumnItems) == kRecordColumnCount);

constexpr const char* kExempt = "免测";
constexpr const char* kNotTested = "未测";
constexpr const char* kUnknown = "未知";
constexpr const char* kBlank = "空白";

// Compares in int64_t so that negative or oversized indices give "" instead of reading outside the
// table.
template <size_t N>
const char* TableText(const char* const (&table)[N], int64_t index) {
  return index >= 0 && index < static_cast<int64_t>(N) ? table[index] : "";
}

// snprintf into a string of any length (a float near its maximum prints 40 digits).
template <typename... Args>
std::string Printf(const char* format, Args... args) {
  static_assert(sizeof...(Args) > 0);
  // 96 bytes hold most texts in one pass; longer ones are formatted a second time into a string of
  // the exact length.
  char buffer[96];
  const int n = std::snprintf(buffer, sizeof buffer, format, args...);
  // snprintf reports an encoding error with a negative count, which gives empty text.
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
  // One byte more than the count, because snprintf always writes a terminating NUL; the resize
  // then drops it.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, args...);
  text.resize(static_cast<size_t>(n));
  return text;
}

std::string Decode(ByteTextDecoder decode, const std::string& bytes) {
  // Without a decoder the raw bytes are shown as they are.
  return decode != nullptr ? decode(bytes) : bytes;
}

// Both the record grid and the spreadsheet count as record views; only the result grid does not.
bool IsRecordView(ResultView view) { return view != ResultView::kResultGrid; }

// "免测" and "未测" in place of the value.
template <typename ValueText>
std::string WithStatusTexts(uint8_t status, ValueText value_text) {
  // value_text is called only when neither status text applies, so no value is formatted for
  // exempt or untested items.
  if (status == kStatusExempt) return kExempt;
  if (status == kStatusNotTested) return kNotTested;
  return value_text();
}

std::string HexBytes(const uint8_t* bytes, size_t count) {
  std::string text;
  // Two upper-case hex digits and a space per byte, trailing space included: {0x0A, 0xFF} gives
  // "0A FF ".
  for (size_t i = 0; i < count; ++i) text += Printf("%02X ", static_cast<unsigned>(bytes[i]));
  return text;
}

std::string AdjustSuffix(const TestFile& file, ResultView view) {
  if (file.AdjustResult == 0) return {};
  // Record views get the shorter suffix to fit their narrower columns.
  return IsRecordView(view) ? "-修" : "-修正";
}

std::string LoadVoltageText(int16_t voltage, float resistance) {
  // A NaN resistance compares false and counts as not available, like a negative one.
  if (resistance >= 0) {
    // Voltage in millivolts: 5123 with 1.5 Ω gives "5.12V(1.50Ω)".
    return Printf("%0.2fV(%0.2fΩ)", voltage * 0.001, static_cast<double>(resistance));
  }
  return Printf("%0.2fV", voltage * 0.001);
}

std::string OverVoltageText(int16_t code) {
  // Negative codes mean below the magnitude, and codes from 15000 mean above code − 15000 mV:
  // −4500 gives "<4.50V", 15800 gives ">0.80V".
  if (code < 0) return Printf("<%0.2fV", -code * 0.001);
  if (code >= 15000) return Printf(">%0.2fV", (code - 15000) * 0.001);
  return Printf("%0.2fV", code * 0.001);
}

std::string MaxCurrentText(int16_t code) {
  // Codes from 10000 mean above code − 10000 mA (12500 gives ">2.50A"), negative ones below the
  // magnitude; the literal "<" and ">" pass through the picture.
  if (code >= 10000) return FormatPicture((code - 10000) * 0.001, ">0.00A");
  if (code < 0) return FormatPicture(-code * 0.001, "<0.00A");
  return FormatPicture(code * 0.001, "0.00A");
}

// The D+ and D− fields of a side gathered in one shape, so ConnectionText serves both lines.
struct LineFields {
  int32_t connection;
  int32_t voltage;
  int32_t resistance;
  int32_t second_resistance;
  uint32_t second_kind;
};

LineFields DpFields(const SideResult& s) {
  return {s.DpConnection, s.DpVoltage, s.DpResistance, s.DpSecondResistance,
          s.DpSecondResistanceKind};
}
LineFields DmFields(const SideResult& s) {
  return {s.DmConnection, s.DmVoltage, s.DmResistance, s.DmSecondResistance,
          s.DmSecondResistanceKind};
}

// The connections whose text carries a resistance value; ResultGridCell uses this to pick the
// small font.
bool HasResistanceText(int32_t connection) {
  return (connection >= 4 && connection <= 7) || connection == 10;
}

// `dp` tells which line this is, so second-resistance kind 1 names the other line.
std::string ConnectionText(const LineFields& f, bool dp) {
  switch (f.connection) {
    case 8:
      return Printf("分压%0.2fV", f.voltage * 0.001);
    case 9:
      return Printf("D+D-短路,分压%0.2fV", f.voltage * 0.001);
    case 10: {
      // Resistance in units of 0.1 Ω; the second resistance, in units of 0.1 K, is added only up
      // to 3000 (300.0 K) and for a nonzero kind: 52, kind 2, 1234 gives "直通5.2Ω,对GND电阻123.4K".
      std::string text = Printf("直通%0.1fΩ", f.resistance * 0.1);
      if (f.second_resistance <= 3000 && f.second_kind != 0) {
        switch (f.second_kind) {
          case 1:
            text += dp ? ",对D-电阻" : ",对D+电阻";
            break;
          case 2:
            text += ",对GND电阻";
            break;
          case 3:
            text += ",对VCC电阻";
            break;
          case 4:
            text += ",漏电阻";
            break;
          default:  // an unknown kind: the value without a label
            break;
        }
        text += FormatPicture(f.second_resistance * 0.1, "0.0K");
      }
      return text;
    }
    case 4:
    case 5:
    case 6:
    case 7:
      // Codes 4 to 7 are in the table, so indexing it directly stays in range.
      return Printf("%s(%0.1fK)", kConnectionNames[f.connection], f.resistance * 0.1);
    default:
      // Out-of-range codes give empty text through the bounds check of TableText.
      return ConnectionTypeName(f.connection);
  }
}

std::string ChipProtocolText(const SideResult& s, PlugSide which, ResultView view) {
  const uint8_t status = s.ChipProtocolStatus;
  std::string text;
  if (status != kStatusExempt) {
    // The orientation prefix ("B:" for 1, "A:" for 2) is left off for an exempt item.
    if (s.Orientation == 1) text = "B:";
    if (s.Orientation == 2) text = "A:";
  }
  if (which == PlugSide::kD) {
    // The D side reports the iOS generation by the protocol flag; the U side reports only whether
    // the ID read succeeded. Any other status falls through to its name after the prefix.
    if (status == kStatusOk || status == kStatusProtocolText) {
      if (s.ChipProtocolFlag == 0) return text + "iOS6";
      return text + (IsRecordView(view) ? "iOS7,8,9" : "iOS6-12");
    }
  } else if (status == kStatusOk) {
    return text + (view == ResultView::kSpreadsheet ? "CMD74-OK" : "ReadID-OK");
  }
  return text + ItemStatusName(status);
}

std::string ChipIdText(const SideResult& s) {
  return s.ChipIdReply == kChipIdReplyOk ? HexBytes(s.ChipId.data(), s.ChipId.size()) : kUnknown;
}

// The chip information has no status byte: products that carry no authentication chip show it
// exempt. The result grid asks whether the product is an Apple one, the record views whether it
// is an ordinary data cable.
bool ChipInfoExempt(const TestFile& file, ResultView view) {
  // Product type 5 is the test in the record views; this matches the value RecordCell computes for
  // column 15.
  return IsRecordView(view) ? file.ProductType == 5 : !IsAppleProduct(file.ProductType);
}

bool SolutionShown(const TestFile& file, ResultView view) {
  const bool product =
      IsRecordView(view) ? file.ProductType != 5 : IsAppleProduct(file.ProductType);
  return product && file.CheckSolution != 0;
}

std::string SerialText(uint8_t reply, uint8_t reply_ok, const std::array<uint8_t, 23>& text,
                       const char* grid_prefix, ByteTextDecoder decode) {
  std::string value = kUnknown;
  if (reply == reply_ok) {
    value = GetText(text);
    value = value.empty() ? std::string(kBlank) : Decode(decode, value);
  }
  return grid_prefix != nullptr ? grid_prefix + value : value;
}

std::string MsnText(const SideResult& s, ResultView view, ByteTextDecoder decode) {
  return SerialText(s.MsnReply, kMsnReplyOk, s.MsnText,
                    IsRecordView(view) ? nullptr : "MSN:", decode);
}

std::string AsnText(const SideResult& s, bool grid_prefix, ByteTextDecoder decode) {
  return SerialText(s.AsnReply, kAsnReplyOk, s.AsnText, grid_prefix ? "ASN:" : nullptr, decode);
}

// Record column 15 and the U column of item 12: the D side's chip information.
std::string ChipInfoText(const TestFile& file, const SideResult& s, ResultView view) {
  if (ChipInfoExempt(file, view)) return kExempt;
  if (s.ChipInfoReply != kChipInfoReplyOk) return kUnknown;
  return HexBytes(s.ChipInfo.data(), s.ChipInfo.size());
}

// Both bounds use the same scale: 4750 and 5250 at 0.001 with "%0.2f - %0.2fV" give "4.75 -
// 5.25V".
std::string Range2f(const char* format, int16_t low, int16_t high, double scale) {
  return Printf(format, low * scale, high * scale);
}

// A caption index outside the list gives empty text.
const char* Caption(std::span<const char* const> captions, int index) {
  return index >= 0 && static_cast<size_t>(index) < captions.size() ? captions[index] : "";
}

// Types 8 and 9 show the voltage window, type 10 the resistance window in Ω followed by the
// minimum leak resistance in K, and any other type just its name.
std::string LineReference(int16_t type, int16_t min_voltage, int16_t max_voltage, int16_t min_res,
                          int16_t max_res, int16_t min_leak_res) {
  switch (type) {
    case 8:
      return Range2f("分压%0.2f - %0.2fV", min_voltage, max_voltage, 0.001);
    case 9:
      return Range2f("短路,分压%0.2f-%0.2fV", min_voltage, max_voltage, 0.001);
    case 10:
      return Printf("直通%0.1f-%0.1fΩ,%0.1fK", min_res * 0.1, max_res * 0.1, min_leak_res * 0.1);
    default:
      return ConnectionTypeName(type);
  }
}

// The background status of a result grid data cell.
uint8_t GridCellStatus(const TestResult& r, int item, int column) {
  const bool u_column = column == 3;
  const SideResult& side = u_column ? r.USide : r.DSide;
  switch (item) {
    case kItemChipId:
      // The U cell of the chip ID row shows chip information, which has no status byte: 0 or 1
      // from the product type.
      if (u_column) return IsAppleProduct(r.File.ProductType) ? 0 : 1;
      return side.ChipIdStatus;
    case kItemMsnAsn:
      return u_column ? r.DSide.AsnStatus : side.MsnStatus;
    case kItemSolution:
      // Only the D column of an Apple product with the solution check on gets 0; every other cell
      // of the row gets 1.
      return IsAppleProduct(r.File.ProductType) && r.File.CheckSolution != 0 && !u_column ? 0 : 1;
    default:
      return ItemStatusByte(side, item, r.File.ProductType).value_or(0);
  }
}

// The U column (column 3) of the result grid.
std::string GridUText(const TestResult& r, int item, ByteTextDecoder decode) {
  const SideResult& u = r.USide;
  switch (item) {
    case kItemOverVoltage:
    case kItemMaxCurrent:
      // Product type 4 falls through to ItemSideText and shows the line status; other products
      // show only "免测" or nothing here.
      if (r.File.ProductType == 4) break;
      return item == kItemOverVoltage ? (u.OverVoltageStatus == kStatusExempt ? kExempt : "")
                                      : (u.MaxCurrentStatus == kStatusExempt ? kExempt : "");
    case kItemChipId:
      return ChipInfoText(r.File, r.DSide, ResultView::kResultGrid);
    case kItemMsnAsn:
      return WithStatusTexts(r.DSide.AsnStatus, [&] { return AsnText(r.DSide, true, decode); });
    case kItemSolution:
    case kItemIDRes:
    case kItemQuiescentCurrent:
      return kExempt;
    default:
      break;
  }
  return ItemSideText(r.File, u, PlugSide::kU, item, ResultView::kResultGrid, decode);
}

// Rounds the decimal digits `digits` (most significant first) up by one unit in the last place.
void IncrementDigits(std::string& digits) {
  // Carries from the last digit: "199" becomes "200", and "99" becomes "100" through the inserted
  // leading 1.
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

}  // namespace

const char* TestItemName(int item, int product_type) {
  if (product_type == 4 && item == kItemOverVoltage) return "GND线";
  if (product_type == 4 && item == kItemMaxCurrent) return "VCC线";
  // Items outside 1 to kTestItemCount give "" through TableText.
  return TableText(kItemNames, static_cast<int64_t>(item) - 1);
}

std::optional<uint8_t> ItemStatusByte(const SideResult& s, int item, int product_type) {
  switch (item) {
    case kItemOpenVoltage:
      return s.OpenVoltageStatus;
    case kItemLowLoad:
      return s.LowLoadStatus;
    case kItemHighLoad:
      return s.HighLoadStatus;
    case kItemOverVoltage:
      return product_type == 4 ? s.GndLineStatus : s.OverVoltageStatus;
    case kItemMaxCurrent:
      return product_type == 4 ? s.VccLineStatus : s.MaxCurrentStatus;
    case kItemDp:
      return s.DpStatus;
    case kItemDm:
      return s.DmStatus;
    case kItemHostShield:
      return s.HostShieldStatus;
    case kItemClientShield:
      return s.ClientShieldStatus;
    case kItemChipProtocol:
      return s.ChipProtocolStatus;
    case kItemDQLowLevel:
      return s.DQLowLevelStatus;
    case kItemChipId:
      return s.ChipIdStatus;
    case kItemPowerSwitch:
      return s.PowerSwitchStatus;
    case kItemStandbyVoltage:
      return s.StandbyVoltageStatus;
    case kItemStandbyLoad:
      return s.StandbyLoadStatus;
    case kItemMsnAsn:
      return s.MsnStatus;
    case kItemAsn:
      return s.AsnStatus;
    case kItemIDRes:
      return s.IDResStatus;
    case kItemQuiescentCurrent:
      return s.QuiescentCurrentStatus;
    // Callers take value_or(0) for these items.
    default:  // chip information, chip solution
      return std::nullopt;
  }
}

const char* ConnectionTypeName(int index) { return TableText(kConnectionNames, index); }
std::span<const char* const> ConnectionTypeNames() { return kConnectionNames; }
const char* ShieldName(int index) { return TableText(kShieldNames, index); }

// '0' characters in the picture are digit places and all others are copied literally; the first
// '.' splits integer from fraction places, and integer digits beyond the picture's places all go
// out at the first integer place.
std::string FormatPicture(double value, std::string_view picture) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";

  const size_t point = picture.find('.');
  int int_places = 0;
  int frac_places = 0;
  for (size_t i = 0; i < picture.size(); ++i) {
    if (picture[i] == '0')
      (point == std::string_view::npos || i < point ? int_places : frac_places)++;
  }

  // 15 significant digits: the decimal value the binary number stands for.
  char scientific[32];
  // %.14e gives 15 significant digits, so 12.345 (stored a little below) is read as
  // 12.3450000000000 and rounds to "12.35", where %.2f would print 12.34.
  std::snprintf(scientific, sizeof scientific, "%.14e", std::fabs(value));
  std::string mantissa{scientific[0]};
  mantissa.append(scientific + 2, 14);
  // The exponent starts at offset 17, after "d." and 14 digits and the 'e'; atoi takes its sign.
  const int exponent = std::atoi(scientific + 17);  // after "d.dddddddddddddde"

  // The digits of |value| × 10^frac_places, rounded half away from zero.
  const int keep = exponent + 1 + frac_places;
  std::string digits;
  // A negative keep means the value is below half of the last place; digits stays empty and the
  // padding below turns it into zero.
  if (keep >= 0) {
    digits = mantissa.substr(0, static_cast<size_t>(std::min(keep, 15)));
    if (keep < 15 && mantissa[static_cast<size_t>(keep)] >= '5') {
      // With keep 0 every digit is rounding input: 0.006 and "0.00" go "" → "0" → "1" → padded
      // "001", giving "0.01".
      if (digits.empty()) digits = "0";
      IncrementDigits(digits);
    } else if (keep > 15) {
      // At keep 15 there is no further digit to round by; beyond it the missing places are zeros.
      digits.append(static_cast<size_t>(keep - 15), '0');
    }
  }
  // Pads so that at least one integer digit stands in front of the fraction digits.
  if (digits.size() < static_cast<size_t>(frac_places) + 1) {
    digits.insert(0, static_cast<size_t>(frac_places) + 1 - digits.size(), '0');
  }
  // A value that rounds to zero loses its minus sign: −0.001 with "0.00" gives "0.00".
  const bool zero = digits.find_first_not_of('0') == std::string::npos;

  std::string int_digits = digits.substr(0, digits.size() - static_cast<size_t>(frac_places));
  const std::string frac_digits = digits.substr(int_digits.size());
  // Leading zeros are stripped and then restored only up to the picture's integer places: 0.5 with
  // "0.0" keeps one "0".
  int_digits.erase(0, std::min(int_digits.find_first_not_of('0'), int_digits.size()));
  if (int_digits.size() < static_cast<size_t>(int_places)) {
    int_digits.insert(0, static_cast<size_t>(int_places) - int_digits.size(), '0');
  }
  const size_t extra = int_digits.size() - static_cast<size_t>(int_places);

  std::string text = value < 0 && !zero ? "-" : "";
  size_t next_int = 0;
  size_t next_frac = 0;
  for (size_t i = 0; i < picture.size(); ++i) {
    const char c = picture[i];
    const bool before_point = point == std::string_view::npos || i < point;
    if (i == point) {
      // With no integer places in the picture, any integer digits are written just before the
      // point (none for values under 1).
      if (int_places == 0) text += int_digits;  // a picture without integer places
      text += '.';
    } else if (c == '0' && before_point) {
      // The first integer place takes the `extra` digits as well: 123.4 with "0.0" prints "123.4".
      const size_t n = next_int == 0 ? extra + 1 : 1;
      text.append(int_digits, next_int, n);
      next_int += n;
    } else if (c == '0') {
      text += frac_digits[next_frac++];
    } else {
      text += c;
    }
  }
  return text;
}

std::string ItemSideText(const TestFile& file, const SideResult& s, PlugSide which, int item,
                         ResultView view, ByteTextDecoder decode) {
  // Items without a status byte count as status 0 here.
  const auto status = ItemStatusByte(s, item, file.ProductType).value_or(0);
  const auto with_status = [status](auto value_text) {
    return WithStatusTexts(status, value_text);
  };
  switch (item) {
    case kItemOpenVoltage:
      return with_status([&] { return FormatPicture(s.OpenVoltage * 0.001, "0.00V"); });
    case kItemLowLoad:
      return with_status([&] {
        return LoadVoltageText(s.LowLoadVoltage, s.LowLoadResistance) + AdjustSuffix(file, view);
      });
    case kItemHighLoad:
      return with_status([&] {
        return LoadVoltageText(s.HighLoadVoltage, s.HighLoadResistance) + AdjustSuffix(file, view);
      });
    case kItemOverVoltage:
      // Peripherals test the GND and VCC lines here. The result grid names the line's status;
      // the record views keep the measured value and only colour it by the line's status.
      if (file.ProductType == 4 && !IsRecordView(view)) return ItemStatusName(s.GndLineStatus);
      return with_status([&] { return OverVoltageText(s.OverVoltageCode); });
    case kItemMaxCurrent:
      if (file.ProductType == 4 && !IsRecordView(view)) return ItemStatusName(s.VccLineStatus);
      return with_status(
          [&] { return MaxCurrentText(s.MaxCurrentCode) + AdjustSuffix(file, view); });
    case kItemDp:
      return with_status([&] { return ConnectionText(DpFields(s), true); });
    case kItemDm:
      return with_status([&] { return ConnectionText(DmFields(s), false); });
    case kItemHostShield:
      return with_status([&] { return std::string(ShieldName(s.HostShield)); });
    case kItemClientShield:
      return with_status([&] { return std::string(ShieldName(s.ClientShield)); });
    case kItemChipProtocol:
      return ChipProtocolText(s, which, view);
    case kItemDQLowLevel:
      // Only the D side's low level is measured; "未测" is not shown for it.
      if (which == PlugSide::kU || status == kStatusExempt) return kExempt;
      return FormatPicture(s.DQLowLevel * 0.001, "0.00V");
    case kItemChipId:
      return with_status([&] { return ChipIdText(s); });
    case kItemPowerSwitch:
      // Only the status name, with no measured value.
      return ItemStatusName(s.PowerSwitchStatus);
    case kItemStandbyVoltage:
      return with_status([&] { return FormatPicture(s.StandbyVoltage * 0.001, "0.00V"); });
    case kItemStandbyLoad:
      return with_status([&] { return FormatPicture(s.StandbyLoadVoltage * 0.001, "0.00V"); });
    case kItemChipInfo:
      return ChipInfoText(file, s, view);
    case kItemMsnAsn:
      return with_status([&] { return MsnText(s, view, decode); });
    case kItemAsn:
      return with_status([&] { return AsnText(s, false, decode); });
    case kItemSolution:
      if (!SolutionShown(file, view)) return kExempt;
      // The chip model name followed by its score.
      return ChipModelName(s.ChipMaker, s.ChipModel, s.ChipVariant) +
             "  评分:" + std::to_string(s.ChipScore);
    case kItemIDRes:
      return with_status([&] {
        // IDResistance is in units of 0.1 K, so anything above 1000 (100.0 K) is shown as a limit.
        if (s.IDResistance > 1000) return std::string(">100K");
        return FormatPicture(s.IDResistance * 0.1, "0.0K");
      });
    case kItemQuiescentCurrent:
      return with_status([&] { return FormatPicture(s.QuiescentCurrent * 0.01, "0.00mA"); });
    default:
      return {};
  }
}

const char* ResultGridHeader(int column) { return TableText(kResultGridHeaders, column); }

int ResultGridItem(int row) {
  // Row 0 is the header row; data rows are offset by one into kResultGridItems, and out-of-range
  // rows give item 0.
  if (row < 1 || row >= kResultGridRowCount) return 0;
  return kResultGridItems[static_cast<size_t>(row - 1)];
}

std::string TestConditionText(const TestResult& r, int item) {
  const TestFile& f = r.File;
  const SideResult& d = r.DSide;
  const SideResult& u = r.USide;
  switch (item) {
    case kItemLowLoad:
      if (d.LowLoadStatus == kStatusExempt && u.LowLoadStatus == kStatusExempt) return {};
      // D measured / U measured / set current: 1003, 998 and 1000 give "1.003/0.998/1.00A"; empty
      // only when both sides are exempt.
      return Printf("%0.3f/%0.3f/%0.2fA", d.MeasuredLowLoadCurrent * 0.001,
                    u.MeasuredLowLoadCurrent * 0.001, f.LowLoadCurrent * 0.001);
    case kItemHighLoad:
      if (d.HighLoadStatus == kStatusExempt && u.HighLoadStatus == kStatusExempt) return {};
      return Printf("%0.3f/%0.3f/%0.2fA", d.MeasuredHighLoadCurrent * 0.001,
                    u.MeasuredHighLoadCurrent * 0.001, f.HighLoadCurrent * 0.001);
    case kItemOverVoltage:
      if (f.ProductType == 4 || d.OverVoltageStatus == kStatusExempt) return {};
      return Range2f("%0.2f-%0.2fV", f.OutputVoltage, f.HighOverVoltage, 0.001);
    case kItemMaxCurrent:
      if (f.ProductType == 4 || d.MaxCurrentStatus == kStatusExempt) return {};
      return Range2f("%0.2f-%0.2fA", f.MinScanCurrent, f.MaxScanCurrent, 0.001);
    case kItemDp:
    case kItemDm:
    case kItemChipProtocol:
      if (!IsAppleProduct(f.ProductType)) return {};
      return f.CheckNcPin != 0 ? "检测空脚" : "不检测空脚";
    case kItemSolution:
      return "仅供参考";
    default:
      return {};
  }
}

std::string ReferenceText(const TestResult& r, int item) {
  const TestFile& f = r.File;
  const SideResult& d = r.DSide;
  if (item == kItemMsnAsn) {
    // Each half has its own status: an exempt MSN still shows the ASN's reference.
    std::string text;
    // "MSN caption/" appears only with a non-exempt MSN, so an exempt ASN leaves a trailing "/".
    if (d.MsnStatus != kStatusExempt)
      text = Caption(ChipContentCaptions(), f.Msn) + std::string("/");
    if (d.AsnStatus != kStatusExempt) text += Caption(ChipContentCaptions(), f.Asn);
    return text;
  }
  // Only the D side's status decides whether the reference is blank.
  if (ItemStatusByte(d, item, f.ProductType).value_or(0) == kStatusExempt) return {};
  switch (item) {
    case kItemOpenVoltage:
      return Range2f("%0.2f - %0.2fV", f.MinOpenVoltage, f.MaxOpenVoltage, 0.001);
    case kItemLowLoad:
      return Range2f("%0.2f - %0.2fV", f.MinLowLoadVoltage, f.MaxLowLoadVoltage, 0.001);
    case kItemHighLoad:
      return Range2f("%0.2f - %0.2fV", f.MinHighLoadVoltage, f.MaxHighLoadVoltage, 0.001);
    case kItemOverVoltage:
      if (f.ProductType == 4) return {};
      return Range2f("%0.2f - %0.2fV", f.MinOverVoltage, f.MaxOverVoltage, 0.001);
    case kItemMaxCurrent:
      if (f.ProductType == 4) return {};
      return Range2f("%0.2f - %0.2fA", f.MinOverCurrent, f.MaxOverCurrent, 0.001);
    case kItemDp:
      return LineReference(f.DpType, f.MinDpVoltage, f.MaxDpVoltage, f.MinDpRes, f.MaxDpRes,
                           f.MinDpLeakRes);
    case kItemDm:
      return LineReference(f.DmType, f.MinDmVoltage, f.MaxDmVoltage, f.MinDmRes, f.MaxDmRes,
                           f.MinDmLeakRes);
    case kItemHostShield:
      return ShieldName(f.HostShieldType);
    case kItemClientShield:
      return ShieldName(f.ClientShieldType);
    case kItemChipProtocol:
      return f.ChipVersion != 0 ? "iOS7-12" : "iOS6-12";
    case kItemDQLowLevel:
      // Both zeros before the point are integer places, so 800 gives digits "00" there and the
      // text "0 - 0.80V".
      return FormatPicture(f.MaxDQLowLevel * 0.001, "0 - 0.00V");
    case kItemChipId:
      return Caption(ChipContentCaptions(), f.ChipID);
    case kItemStandbyVoltage:
      return Range2f("%0.2f - %0.2fV", f.MinStandbyVoltage, f.MaxStandbyVoltage, 0.001);
    case kItemStandbyLoad:
      return Range2f("%0.2f - %0.2fV", f.MinStandbyLoadVoltage, f.MaxStandbyLoadVoltage, 0.001);
    case kItemAsn:
      return Caption(ChipContentCaptions(), f.Asn);
    case kItemIDRes:
      // Two pictures joined: 45 and 1000 give "4.5 - 100.0K".
      return FormatPicture(f.MinIDRes * 0.1, "0.0") + FormatPicture(f.MaxIDRes * 0.1, " - 0.0K");
    case kItemQuiescentCurrent:
      return Range2f("%0.2f - %0.2fmA", f.MinQuiescentCurrent, f.MaxQuiescentCurrent, 0.01);
    default:  // MOS switch, chip information, chip solution
      return {};
  }
}

GridCell ResultGridCell(const TestResult& r, int row, int column, ByteTextDecoder decode) {
  GridCell cell;
  // Out-of-range cells come back as the default GridCell.
  if (row < 0 || row >= kResultGridRowCount || column < 0 || column >= kResultGridColumnCount) {
    return cell;
  }
  if (row == 0) {
    cell.text = ResultGridHeader(column);
    cell.bold = true;
    return cell;
  }
  const int item = ResultGridItem(row);
  if (column == 0) {
    cell.text = TestItemName(item, r.File.ProductType);
    cell.bold = true;
    return cell;
  }

  cell.fill = GridCell::Fill::kWhite;
  // Data cells stay white and empty until a result exists.
  if (r.HasResult == 0) return cell;

  // Exempt greys the cell first; status_ink is applied only in the data columns and may then set
  // blue for not tested or red for statuses from kStatusOpen.
  const uint8_t status = GridCellStatus(r, item, column);
  if (status == kStatusExempt) {
    cell.ink = GridCell::Ink::kGrey;
    cell.fill = GridCell::Fill::kExempt;
  }
  const auto status_ink = [&cell, status] {
    if (status == kStatusNotTested) cell.ink = GridCell::Ink::kBlue;
    if (status >= kStatusOpen) cell.ink = GridCell::Ink::kRed;
  };

  switch (column) {
    case 1:
      cell.text = TestConditionText(r, item);
      break;
    case 2:
      // With no D side the fill goes back to white even when the status was exempt, and no text is
      // shown.
      if (r.DSide.Present == 0) {
        cell.fill = GridCell::Fill::kWhite;
        return cell;
      }
      status_ink();
      cell.text =
          ItemSideText(r.File, r.DSide, PlugSide::kD, item, ResultView::kResultGrid, decode);
      break;
    case 3:
      // With no U side the cell takes the exempt fill but no text.
      if (r.USide.Present == 0) {
        cell.fill = GridCell::Fill::kExempt;
        return cell;
      }
      // These rows show "免测" on the U side whatever its status says.
      if (item != kItemSolution && item != kItemIDRes && item != kItemQuiescentCurrent) {
        status_ink();
      }
      cell.text = GridUText(r, item, decode);
      break;
    default:
      cell.text = ReferenceText(r, item);
      break;
  }

  if (item == kItemDp || item == kItemDm) {
    // Only column 3 reads the U side's connection; columns 1, 2 and 4 use the D side's.
    const SideResult& side = column == 3 ? r.USide : r.DSide;
    cell.small_font = HasResistanceText(item == kItemDp ? side.DpConnection : side.DmConnection) &&
                      !cell.text.empty();
  }
  return cell;
}

int ResultGridFontSize(int grid_width, int grid_height, bool small_font) {
  const int points = small_font ? 12 : 14;
  // Scales 12 or 14 points from a 834 × 473 design size, rounding to nearest (417 and 237 are half
  // the divisors) and taking the smaller: 1668 × 946 at 14 gives 28.
  return std::min((grid_width * points + 417) / 834, (grid_height * points + 237) / 473);
}

ResultGridLayout LayOutResultGrid(int grid_width, int grid_height) {
  // The shares add up to 844 of 864, so the columns leave 20/864 of the width unused; a width of
  // 864 gives exactly 120, 150, 200, 200 and 174.
  constexpr int kDesignShares[kResultGridColumnCount] = {120, 150, 200, 200, 174};
  ResultGridLayout layout;
  // One spare row's height is left out of the division.
  layout.row_height = grid_height / (kResultGridRowCount + 1);
  for (size_t i = 0; i < layout.column_widths.size(); ++i) {
    layout.column_widths[i] = grid_width * kDesignShares[i] / 864;
  }
  return layout;
}

std::string ResultHeaderLine(const TestResult& r, ByteTextDecoder decode) {
  // The test file number is shown 1-based with two digits: index 4 gives "测试文件:05".
  return Printf("测试文件:%02d", r.TestFileIndex + 1) +
         "  名称:" + Decode(decode, GetText(r.File.Name)) +
         "  类型:" + (IsAppleProduct(r.File.ProductType) ? "苹果" : "普通");
}

Verdict ResultVerdict(const TestResult& r) {
  Verdict v;
  // An instrument fault outranks pass and fail and uses the smaller third value, 30.
  if (r.InstrumentFault != 0) {
    v = {"仪器故障", Verdict::Colour::kRed, 30};
  } else if (r.Passed != 0) {
    v = {"OK", Verdict::Colour::kLime, 50};
  } else {
    v = {"NG", Verdict::Colour::kRed, 50};
  }
  // Without a result the colour and third value are kept but the text is cleared.
  if (r.HasResult == 0) v.text.clear();
  return v;
}

const char* RecordColumnHeader(int column) { return TableText(kRecordColumnHeaders, column); }

RecordCellText RecordCell(const TestFile& file, const SideResult& d, const SideResult& u,
                          int column, RecordView record_view, ByteTextDecoder decode) {
  RecordCellText cell;
  // Column 0 (record number) and the last column (time) have no content here.
  if (column < 1 || column >= kRecordColumnCount - 1) return cell;
  const int item = kRecordColumnItems[column];
  const bool spreadsheet = record_view == RecordView::kSpreadsheet;
  const ResultView view = spreadsheet ? ResultView::kSpreadsheet : ResultView::kRecordGrid;

  // Columns without a status byte take exempt or normal from the test file.
  std::optional<uint8_t> computed;
  // Columns 15 and 18 have no status byte, so both sides get the same status from the test file.
  if (column == 15) computed = file.ProductType == 5 ? 1 : 0;
  if (column == 18) computed = file.ProductType == 5 || file.CheckSolution == 0 ? 1 : 0;

  const uint8_t d_status = computed.value_or(ItemStatusByte(d, item, file.ProductType).value_or(0));
  const uint8_t u_status = computed.value_or(ItemStatusByte(u, item, file.ProductType).value_or(0));
  cell.upper_status = d_status;
  cell.lower_status = u_status;
  if (spreadsheet) {
    // In these columns the lower status also follows the D side.
    if (column == 14 || column == 19 || column == 20) cell.lower_status = d_status;
  } else if (column == 4 || column == 5) {
    cell.lower_status = d_status;
  }

  switch (column) {
    case 1:
    case 2:
    case 3:
    case 6:
    case 7:
    case 10:
      // Only these columns show a U line; every other column shows the D side alone in `upper`.
      cell.upper = ItemSideText(file, d, PlugSide::kD, item, view, decode);
      cell.lower = ItemSideText(file, u, PlugSide::kU, item, view, decode);
      break;
    case 15:
      // The D side's ten bytes of chip information, five on each line.
      if (ChipInfoExempt(file, view)) {
        cell.upper = kExempt;
      } else if (d.ChipInfoReply != kChipInfoReplyOk) {
        cell.upper = kUnknown;
      } else {
        // Splits the ten bytes of chip information over the two lines, five on each.
        cell.upper = HexBytes(d.ChipInfo.data(), 5);
        cell.lower = HexBytes(d.ChipInfo.data() + 5, 5);
      }
      break;
    default:
      cell.upper = ItemSideText(file, d, PlugSide::kD, item, view, decode);
      break;
  }
  return cell;
}

}  // namespace kq
