/*
 * Moves test file settings between a TestFile record and the editor's form, which holds a name, a
 * memo, a double-sided flag and maps from control names to edit texts, list indexes and ticks.
 * Three tables tie each control to its field: number edits, lists and checks. FormFromTestFile
 * fills a form from them and StoreForm reads a form back into a record. KeepUnedited then restores
 * the raw values of controls the operator left as shown, so that a value rounded for display is
 * not replaced by its rounded text. kInputChecks drives both CheckInput and the order fix-up in
 * KeepUnedited. DefaultForm builds per-kind starting values, which ApplyDefaults merges into a
 * form or stores into a record.
 */
#include "core/test_file_form.h"

#include "core/result_text.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <type_traits>

#include "core/decimal.h"

namespace kq {
namespace {

// ---- Captions -----------------------------------------------------------------------------------

constexpr const char* kProductTypes[] = {
    "苹果数据线/充电线", "苹果单头",   "苹果单头点测法", "苹果充电器",
    "苹果外设(C68A)",    "普通数据线", "普通充电器",
};
// A caption's position is the value stored in its field, e.g. a ScanStep of 2 shows kScanSteps[2],
// "50mA".
constexpr const char* kInterfaces[] = {"单面测式", "双面测试"};
constexpr const char* kOutputModes[] = {"一直输出", "只在测试时输出"};
constexpr const char* kScanSteps[] = {"10mA", "20mA", "50mA", "100mA"};
constexpr const char* kOverCurrentModes[] = {"最大功率点", "指定电压点"};
constexpr const char* kHostShieldTypes[] = {"悬空", "接VCC", "接GND", "直通(连从端铁壳)",
                                            "悬空、接GND、直通"};
constexpr const char* kClientShieldTypes[] = {"悬空", "接VCC", "接GND", "直通(连主端铁壳)",
                                              "悬空、接GND、直通"};
constexpr const char* kChipVersions[] = {"iOS6-12", "iOS7-12"};
constexpr const char* kChipContents[] = {"任意", "已写", "空白"};
constexpr const char* kSpecialOptions[] = {"无"};
constexpr const char* kAutoStarts[] = {"不启动", "检测到被测电压", "检测到输出电流",
                                       "检测到插头插入", "检测到插头或电压"};
constexpr const char* kStartTimes[] = {"最快", "快速", "中等", "慢速", "最慢"};
constexpr const char* kSampleModes[] = {"单次", "平均值", "最小值"};

// ---- Field access -------------------------------------------------------------------------------

using FieldGetter = TestFileFieldGetter;
using FieldSetter = TestFileFieldSetter;

// ---- Control tables, in the editor's layout order
// ------------------------------------------------

constexpr NumberControl kNumberControls[] = {
    {"edChargeVoltage", "OutputVoltage", &TestFile::OutputVoltage, 3, 2},
    {"edLimitCurrent", "LimitCurrent", &TestFile::LimitCurrent, 3, 2},
    {"edMinOpenVoltage", "MinOpenVoltage", &TestFile::MinOpenVoltage, 3, 2},
    {"edMaxOpenVoltage", "MaxOpenVoltage", &TestFile::MaxOpenVoltage, 3, 2},
    {"edMinQuiescentCurrent", "MinQuiescentCurrent", &TestFile::MinQuiescentCurrent, 2, 2},
    {"edMaxQuiescentCurrent", "MaxQuiescentCurrent", &TestFile::MaxQuiescentCurrent, 2, 2},
    {"edLowLoadCurrent", "LowLoadCurrent", &TestFile::LowLoadCurrent, 3, 2},
    {"edMinLowLoadVoltage", "MinLowLoadVoltage", &TestFile::MinLowLoadVoltage, 3, 2},
    {"edMaxLowLoadVoltage", "MaxLowLoadVoltage", &TestFile::MaxLowLoadVoltage, 3, 2},
    {"edHighLoadCurrent", "HighLoadCurrent", &TestFile::HighLoadCurrent, 3, 2},
    {"edMinHighLoadVoltage", "MinHighLoadVoltage", &TestFile::MinHighLoadVoltage, 3, 2},
    {"edMaxHighLoadVoltage", "MaxHighLoadVoltage", &TestFile::MaxHighLoadVoltage, 3, 2},
    {"edSampleTime", "SampleTime", &TestFile::SampleTime, 3, 2},
    {"edHighOverVoltage", "HighOverVoltage", &TestFile::HighOverVoltage, 3, 2},
    {"edMinOverVoltage", "MinOverVoltage", &TestFile::MinOverVoltage, 3, 2},
    {"edMaxOverVoltage", "MaxOverVoltage", &TestFile::MaxOverVoltage, 3, 2},
    {"edMinOverCurrent", "MinOverCurrent", &TestFile::MinOverCurrent, 3, 2},
    {"edMaxOverCurrent", "MaxOverCurrent", &TestFile::MaxOverCurrent, 3, 2},
    {"edMinScanCurrent", "MinScanCurrent", &TestFile::MinScanCurrent, 3, 2},
    {"edMaxScanCurrent", "MaxScanCurrent", &TestFile::MaxScanCurrent, 3, 2},
    {"edOverCurrentVoltage", "OverCurrentVoltage", &TestFile::OverCurrentVoltage, 3, 2},
    {"edMinDpVoltage", "MinDpVoltage", &TestFile::MinDpVoltage, 3, 2},
    {"edMaxDpVoltage", "MaxDpVoltage", &TestFile::MaxDpVoltage, 3, 2},
    {"edMinDpLeakRes", "MinDpLeakRes", &TestFile::MinDpLeakRes, 1, 1},
    {"edMinDpRes", "MinDpRes", &TestFile::MinDpRes, 1, 1},
    {"edMaxDpRes", "MaxDpRes", &TestFile::MaxDpRes, 1, 1},
    {"edMinDmVoltage", "MinDmVoltage", &TestFile::MinDmVoltage, 3, 2},
    {"edMaxDmVoltage", "MaxDmVoltage", &TestFile::MaxDmVoltage, 3, 2},
    {"edMinDmLeakRes", "MinDmLeakRes", &TestFile::MinDmLeakRes, 1, 1},
    {"edMinDmRes", "MinDmRes", &TestFile::MinDmRes, 1, 1},
    {"edMaxDmRes", "MaxDmRes", &TestFile::MaxDmRes, 1, 1},
    {"edMaxDQLowLevel", "MaxDQLowLevel", &TestFile::MaxDQLowLevel, 3, 2},
    {"edMinStandbyVoltage", "MinStandbyVoltage", &TestFile::MinStandbyVoltage, 3, 2},
    {"edMaxStandbyVoltage", "MaxStandbyVoltage", &TestFile::MaxStandbyVoltage, 3, 2},
    {"edMinStandbyLoadVoltage", "MinStandbyLoadVoltage", &TestFile::MinStandbyLoadVoltage, 3, 2},
    {"edMaxStandbyLoadVoltage", "MaxStandbyLoadVoltage", &TestFile::MaxStandbyLoadVoltage, 3, 2},
    {"edMinIDRes", "MinIDRes", &TestFile::MinIDRes, 1, 1},
    {"edMaxIDRes", "MaxIDRes", &TestFile::MaxIDRes, 1, 1},
    {"edDSideRes", "DSideRes", &TestFile::DSideRes, 0, 0},
    {"edUSideRes", "USideRes", &TestFile::USideRes, 0, 0},
};

// Pairs a list control's description with a getter and setter built for the member's own type.
// ProductType is int8_t while the other list fields are int16_t, so a plain member pointer of one
// type could not serve them all.
struct ListBinding {
  ListControl control;
  FieldGetter get;
  FieldSetter set;
};

// A template on the member pointer, so each row gets its own getter and setter and the whole table
// is built at compile time.
template <auto Member>
constexpr ListBinding List(const char* control, const char* field,
                           std::span<const char* const> (*captions)()) {
  return {{control, field, captions}, &GetTestFileField<Member>, &SetTestFileField<Member>};
}

// Several controls share one caption list: DpType and DmType, and ChipID, Msn and Asn. Interface
// has no list here; the form carries it as double_sided.
constexpr ListBinding kListBindings[] = {
    List<&TestFile::ProductType>("cbProductType", "ProductType", &ProductTypeCaptions),
    List<&TestFile::OutputMode>("cbOutputMode", "OutputMode", &OutputModeCaptions),
    List<&TestFile::SampleMode>("cbSampleMode", "SampleMode", &SampleModeCaptions),
    List<&TestFile::ScanStep>("cbScanStep", "ScanStep", &ScanStepCaptions),
    List<&TestFile::OverCurrentMode>("cbOverCurrentMode", "OverCurrentMode",
                                     &OverCurrentModeCaptions),
    List<&TestFile::DpType>("cbDpType", "DpType", &ConnectionTypeCaptions),
    List<&TestFile::DmType>("cbDmType", "DmType", &ConnectionTypeCaptions),
    List<&TestFile::HostShieldType>("cbHostShieldType", "HostShieldType", &HostShieldTypeCaptions),
    List<&TestFile::ClientShieldType>("cbClientShieldType", "ClientShieldType",
                                      &ClientShieldTypeCaptions),
    List<&TestFile::ChipVersion>("cbChipVersion", "ChipVersion", &ChipVersionCaptions),
    List<&TestFile::ChipID>("cbChipID", "ChipID", &ChipContentCaptions),
    List<&TestFile::Msn>("cbMsn", "Msn", &ChipContentCaptions),
    List<&TestFile::Asn>("cbAsn", "Asn", &ChipContentCaptions),
    List<&TestFile::SpecialOption>("cbSpecialOption", "SpecialOption", &SpecialOptionCaptions),
    List<&TestFile::AutoStart>("cbAutoStart", "AutoStart", &AutoStartCaptions),
    List<&TestFile::StartTime>("cbStartTime", "StartTime", &StartTimeCaptions),
};

// The control halves of kListBindings in the same order, so ListControls() can hand out a
// contiguous span of ListControl without the function pointers.
constexpr auto kListControls = [] {
  std::array<ListControl, std::size(kListBindings)> controls{};
  for (size_t i = 0; i < controls.size(); ++i) controls[i] = kListBindings[i].control;
  return controls;
}();

// The same pairing for ticks. AdjustResult is an int16_t among uint8_t flags, hence the typed
// getter and setter.
struct CheckBinding {
  CheckControl control;
  FieldGetter get;
  FieldSetter set;
};

template <auto Member>
constexpr CheckBinding Check(const char* control, const char* field) {
  return {{control, field}, &GetTestFileField<Member>, &SetTestFileField<Member>};
}

// All fourteen flags of bytes 53..66 appear, plus AdjustResult. Interface and Reserved67 are not
// ticks.
constexpr CheckBinding kCheckBindings[] = {
    Check<&TestFile::CheckOpenVoltage>("cbOpenVoltage", "CheckOpenVoltage"),
    Check<&TestFile::CheckQuiescentCurrent>("cbQuiescentCurrent", "CheckQuiescentCurrent"),
    Check<&TestFile::CheckLowLoadVoltage>("cbLowLoadVoltage", "CheckLowLoadVoltage"),
    Check<&TestFile::CheckHighLoadVoltage>("cbHighLoadVoltage", "CheckHighLoadVoltage"),
    Check<&TestFile::CheckOverVoltage>("cbCheckOverVoltage", "CheckOverVoltage"),
    Check<&TestFile::CheckOverCurrent>("cbOverCurrent", "CheckOverCurrent"),
    Check<&TestFile::CheckDp>("cbDp", "CheckDp"),
    Check<&TestFile::CheckDm>("cbDm", "CheckDm"),
    Check<&TestFile::CheckNcPin>("cbCheckNcPin", "CheckNcPin"),
    Check<&TestFile::CheckHostShield>("cbHostShield", "CheckHostShield"),
    Check<&TestFile::CheckClientShield>("cbClientShield", "CheckClientShield"),
    Check<&TestFile::CheckSolution>("cbCheckSolution", "CheckSolution"),
    Check<&TestFile::CheckStandbyVoltage>("cbStandbyVoltage", "CheckStandbyVoltage"),
    Check<&TestFile::CheckIDRes>("cbCheckIDRes", "CheckIDRes"),
    Check<&TestFile::AdjustResult>("cbAdjustResult", "AdjustResult"),
};

// Mirrors kCheckBindings in order, as kListControls does for the lists.
constexpr auto kCheckControls = [] {
  std::array<CheckControl, std::size(kCheckBindings)> controls{};
  for (size_t i = 0; i < controls.size(); ++i) controls[i] = kCheckBindings[i].control;
  return controls;
}();

// A linear search by name that returns nullptr for an unknown control. The callers in this file
// dereference the result unchecked, so every edit named in kInputChecks, and
// kUncheckedNumberControl, must appear in kNumberControls.
const NumberControl* FindNumberControl(std::string_view control) {
  for (const NumberControl& c : kNumberControls) {
    if (control == c.control) return &c;
  }
  return nullptr;
}

// A control the form does not carry reads as an empty edit: not a number.
const std::string& TextOf(const TestFileForm& form, const std::string& control) {
  // A static, so the returned reference stays valid after the call.
  static const std::string kEmpty;
  auto it = form.texts.find(control);
  return it == form.texts.end() ? kEmpty : it->second;
}

// The resistance edits the instrument's own wiring is described by; a text that is not an integer
// stands for the instrument's typical 116 mΩ.
constexpr int16_t kDefaultSideRes = 116;

// ---- Validation ---------------------------------------------------------------------------------

struct InputCheck {
  // The values are in field units. With 3 scale digits, 0..12000 stands for the message's 0-12V.
  enum Kind {
    kRange,    // a decimal edit scaled to its field, lo..hi inclusive
    kInteger,  // an integer edit, lo..hi inclusive; not an integer counts as -1
    kOrder,    // first < second, both already converted by earlier range checks
  } kind;
  const char* first;
  const char* second;  // kOrder only
  int64_t lo;
  int64_t hi;
  const char* message;
};

// RunChecks walks the table top to bottom and stops at the first failure. Each kOrder row must
// therefore follow the range rows of both its edits, or the comparison would see 0 for an edit not
// yet converted. For example, the charge voltage against the over-voltage scan limit comes only
// after both range rows. kOrder is strict, so equal lower and upper limits are refused.
constexpr InputCheck kInputChecks[] = {
    {InputCheck::kRange, "edChargeVoltage", nullptr, 0, 12000, "输出电压错误,请设成0-12V。"},
    {InputCheck::kRange, "edLimitCurrent", nullptr, 0, 5000, "输出限流错误,请设成0-5A。"},
    {InputCheck::kRange, "edMinOpenVoltage", nullptr, 0, 12000, "空载电压下限错误,请设成0-12V。"},
    {InputCheck::kRange, "edMaxOpenVoltage", nullptr, 0, 12000, "空载电压上限错误,请设成0-12V。"},
    {InputCheck::kOrder, "edMinOpenVoltage", "edMaxOpenVoltage", 0, 0,
     "空载电压上限比下限小,请重新输入。"},
    {InputCheck::kRange, "edMinQuiescentCurrent", nullptr, 0, 5000,
     "静态电流下限错误,请设成0-50mA。"},
    {InputCheck::kRange, "edMaxQuiescentCurrent", nullptr, 0, 5000,
     "静态电流上限错误,请设成0-50mA。"},
    {InputCheck::kOrder, "edMinQuiescentCurrent", "edMaxQuiescentCurrent", 0, 0,
     "静态电流上限比下限小,请重新输入。"},
    {InputCheck::kRange, "edLowLoadCurrent", nullptr, 0, 5000, "轻负载电流错误,请设成0-5A。"},
    {InputCheck::kRange, "edMinLowLoadVoltage", nullptr, 0, 12000,
     "轻负载电压下限错误,请设成0-12V。"},
    {InputCheck::kRange, "edMaxLowLoadVoltage", nullptr, 0, 12000,
     "轻负载电压上限错误,请设成0-12V。"},
    {InputCheck::kOrder, "edMinLowLoadVoltage", "edMaxLowLoadVoltage", 0, 0,
     "轻负载电压上限比下限小,请重新输入。"},
    {InputCheck::kRange, "edHighLoadCurrent", nullptr, 0, 5000, "重负载电流错误,请设成0-5A。"},
    {InputCheck::kRange, "edMinHighLoadVoltage", nullptr, 0, 12000,
     "重负载电压下限错误,请设成0-12V。"},
    {InputCheck::kRange, "edMaxHighLoadVoltage", nullptr, 0, 12000,
     "重负载电压上限错误,请设成0-12V。"},
    {InputCheck::kOrder, "edMinHighLoadVoltage", "edMaxHighLoadVoltage", 0, 0,
     "重负载电压上限比下限小,请重新输入。"},
    {InputCheck::kRange, "edHighOverVoltage", nullptr, 0, 12000,
     "过压保护电压扫描范围上限错误,请设成0-12V。"},
    // The over-voltage scan must start above what the instrument already puts out.
    {InputCheck::kOrder, "edChargeVoltage", "edHighOverVoltage", 0, 0,
     "过压保护电压扫描范围上限小于仪器输出电压。"},
    {InputCheck::kRange, "edMinOverVoltage", nullptr, 0, 12000,
     "过压保护电压下限错误,请设成0-12V。"},
    {InputCheck::kRange, "edMaxOverVoltage", nullptr, 0, 12000,
     "过压保护电压上限错误,请设成0-12V。"},
    {InputCheck::kOrder, "edMinOverVoltage", "edMaxOverVoltage", 0, 0,
     "过压保护电压上限比下限小,请重新输入。"},
    {InputCheck::kRange, "edMinScanCurrent", nullptr, 0, 5000, "扫描电流下限错误,请设成0-5A。"},
    {InputCheck::kRange, "edMaxScanCurrent", nullptr, 0, 5000, "扫描电流上限错误,请设成0-5A。"},
    {InputCheck::kOrder, "edMinScanCurrent", "edMaxScanCurrent", 0, 0,
     "扫描电流上限比下限小,请重新输入。"},
    {InputCheck::kRange, "edMinOverCurrent", nullptr, 0, 5000, "过流下限错误,请设成0-5A。"},
    {InputCheck::kRange, "edMaxOverCurrent", nullptr, 0, 5000, "过流流上限错误,请设成0-5A。"},
    {InputCheck::kOrder, "edMinOverCurrent", "edMaxOverCurrent", 0, 0,
     "过流上限比下限小,请重新输入。"},
    {InputCheck::kRange, "edOverCurrentVoltage", nullptr, 0, 12000,
     "最大电流指定电压错误,请设成0-12V。"},
    {InputCheck::kRange, "edMinDpVoltage", nullptr, 0, 6000, "D+分压下限错误,请设成0-6V。"},
    {InputCheck::kRange, "edMaxDpVoltage", nullptr, 0, 6000, "D+分压上限错误,请设成0-6V。"},
    {InputCheck::kOrder, "edMinDpVoltage", "edMaxDpVoltage", 0, 0,
     "D+分压上限比下限小,请重新输入。"},
    {InputCheck::kRange, "edMinDpRes", nullptr, 0, 1000, "D+直通电阻下限错误,请设成0-100Ω。"},
    {InputCheck::kRange, "edMaxDpRes", nullptr, 0, 1000, "D+直通电阻上限错误,请设成0-100Ω"},
    {InputCheck::kOrder, "edMinDpRes", "edMaxDpRes", 0, 0, "D+直通电阻上限比下限小,请重新输入。"},
    {InputCheck::kRange, "edMinDpLeakRes", nullptr, 0, 3000, "D+漏电阻下限错误,请设成0-300KΩ。"},
    {InputCheck::kRange, "edMinDmVoltage", nullptr, 0, 6000, "D-分压下限错误,请设成0-6V。"},
    {InputCheck::kRange, "edMaxDmVoltage", nullptr, 0, 6000, "D-分压上限错误,请设成0-6V。"},
    {InputCheck::kOrder, "edMinDmVoltage", "edMaxDmVoltage", 0, 0,
     "D-分压上限比下限小,请重新输入。"},
    {InputCheck::kRange, "edMinDmRes", nullptr, 0, 1000, "D-直通电阻下限错误,请设成0-100Ω。"},
    {InputCheck::kRange, "edMaxDmRes", nullptr, 0, 1000, "D-直通电阻上限错误,请设成0-100Ω"},
    {InputCheck::kOrder, "edMinDmRes", "edMaxDmRes", 0, 0, "D-直通电阻上限比下限小,请重新输入。"},
    {InputCheck::kRange, "edMinDmLeakRes", nullptr, 0, 3000, "D-漏电阻下限错误,请设成0-300KΩ。"},
    {InputCheck::kRange, "edMinStandbyVoltage", nullptr, 0, 6000, "待机空载下限错误,请设成0-6V。"},
    {InputCheck::kRange, "edMaxStandbyVoltage", nullptr, 0, 6000, "待机空载上限错误,请设成0-6V。"},
    {InputCheck::kOrder, "edMinStandbyVoltage", "edMaxStandbyVoltage", 0, 0,
     "待机空载上限比下限小,请重新输入。"},
    {InputCheck::kRange, "edMinStandbyLoadVoltage", nullptr, 0, 6000,
     "待机带载下限错误,请设成0-6V。"},
    {InputCheck::kRange, "edMaxStandbyLoadVoltage", nullptr, 0, 6000,
     "待机带载上限错误,请设成0-6V。"},
    {InputCheck::kOrder, "edMinStandbyLoadVoltage", "edMaxStandbyLoadVoltage", 0, 0,
     "待机带载上限比下限小,请重新输入。"},
    {InputCheck::kInteger, "edDSideRes", nullptr, 0, 1000, "仪器下面内阻错误,请设成0-1000mΩ。"},
    {InputCheck::kInteger, "edUSideRes", nullptr, 0, 1000, "仪器上面内阻错误,请设成0-1000mΩ。"},
    {InputCheck::kRange, "edMinIDRes", nullptr, 0, 1000, "Type-C识别电阻下限错误,请设成0-100K。"},
    {InputCheck::kRange, "edMaxIDRes", nullptr, 0, 1000, "Type-C识别电阻上限错误,请设成0-100K。"},
    {InputCheck::kOrder, "edMinIDRes", "edMaxIDRes", 0, 0,
     "Type-C识别电阻上限比下限小,请重新输入。"},
    {InputCheck::kRange, "edSampleTime", nullptr, 0, 10000, "重负载采样时间错误,请设成0-10秒。"},
};

// The DQ low level has no limits of its own, but its text must convert to a value its 16-bit
// field holds, or reading the controls would store a value the operator never saw (40 V would
// wrap to -25.536 V).
constexpr char kUncheckedNumberControl[] = "edMaxDQLowLevel";

// Whether `value` stored in the field of a numeric edit passes that edit's own check.
bool Accepts(std::string_view control, int64_t value) {
  // The first non-order row naming the control decides. Of the number edits, only edMaxDQLowLevel
  // has no such row.
  for (const InputCheck& check : kInputChecks) {
    if (check.kind != InputCheck::kOrder && control == check.first) {
      return value >= check.lo && value <= check.hi;
    }
  }
  return true;  // the DQ level: any value of its field
}

// ---- Default values -----------------------------------------------------------------------------

// Names and remarks of the default kinds, as the GBK bytes the form holds.
struct KindDefaults {
  // Row n serves the DefaultKind whose value is n. product_type indexes the product captions (0, 1
  // or 5 here) and connection_type indexes the connection captions (10 or 3).
  const char* name;
  int product_type;
  int connection_type;
  const char* remark;
};
constexpr KindDefaults kKindDefaults[] = {
    // 苹果数据线, remark 苹果数据线
    {"\xc6\xbb\xb9\xfb\xca\xfd\xbe\xdd\xcf\xdf", 0, 10, "\xc6\xbb\xb9\xfb\xca\xfd\xbe\xdd\xcf\xdf"},
    // 苹果充电线, remark 苹果充电线
    {"\xc6\xbb\xb9\xfb\xb3\xe4\xb5\xe7\xcf\xdf", 0, 3, "\xc6\xbb\xb9\xfb\xb3\xe4\xb5\xe7\xcf\xdf"},
    // 苹果数据头, remark 苹果数据头
    {"\xc6\xbb\xb9\xfb\xca\xfd\xbe\xdd\xcd\xb7", 1, 10, "\xc6\xbb\xb9\xfb\xca\xfd\xbe\xdd\xcd\xb7"},
    // 苹果充电头, remark 苹果充电线 (the charging plug shares the cable's remark)
    {"\xc6\xbb\xb9\xfb\xb3\xe4\xb5\xe7\xcd\xb7", 1, 3, "\xc6\xbb\xb9\xfb\xb3\xe4\xb5\xe7\xcf\xdf"},
    // 普通USB线, remark 普通USB数据线
    {"\xc6\xd5\xcd\xa8"
     "USB\xcf\xdf",
     5, 10,
     "\xc6\xd5\xcd\xa8"
     "USB\xca\xfd\xbe\xdd\xcf\xdf"},
};

// GBK lead bytes are 0x81..0xFE. Everything else, ASCII included, counts as one byte on its own.
bool IsGbkLeadByte(uint8_t byte) { return byte >= 0x81 && byte <= 0xFE; }

}  // namespace

// Each accessor spans a static table, so the spans stay valid for the whole program.
std::span<const char* const> ProductTypeCaptions() { return kProductTypes; }
std::span<const char* const> InterfaceCaptions() { return kInterfaces; }
std::span<const char* const> OutputModeCaptions() { return kOutputModes; }
std::span<const char* const> ScanStepCaptions() { return kScanSteps; }
std::span<const char* const> OverCurrentModeCaptions() { return kOverCurrentModes; }
// The measured results add two texts the test file cannot ask for.
std::span<const char* const> ConnectionTypeCaptions() { return ConnectionTypeNames().first(11); }
std::span<const char* const> HostShieldTypeCaptions() { return kHostShieldTypes; }
std::span<const char* const> ClientShieldTypeCaptions() { return kClientShieldTypes; }
std::span<const char* const> ChipVersionCaptions() { return kChipVersions; }
std::span<const char* const> ChipContentCaptions() { return kChipContents; }
std::span<const char* const> SpecialOptionCaptions() { return kSpecialOptions; }
std::span<const char* const> AutoStartCaptions() { return kAutoStarts; }
std::span<const char* const> StartTimeCaptions() { return kStartTimes; }
std::span<const char* const> SampleModeCaptions() { return kSampleModes; }

// These spans list the controls in the editor's layout order, the same order the tables above
// hold.
std::span<const NumberControl> NumberControls() { return kNumberControls; }
std::span<const ListControl> ListControls() { return kListControls; }
std::span<const CheckControl> CheckControls() { return kCheckControls; }

// Every control of the three tables gets an entry, so a form built here carries them all. Any
// nonzero Interface reads as double-sided, and storing the form back writes 1. A list field
// holding an index past its captions is passed on as it is.
TestFileForm FormFromTestFile(const TestFile& record) {
  TestFileForm form;
  form.name = GetText(record.Name);
  form.memo = GetText(record.Memo);
  form.double_sided = record.Interface != 0;
  for (const NumberControl& c : kNumberControls) {
    form.texts[c.control] = FormatScaled(record.*(c.member), c.scale_digits, c.decimals);
  }
  for (const ListBinding& b : kListBindings) {
    form.lists[b.control.control] = static_cast<int>(b.get(record));
  }
  for (const CheckBinding& b : kCheckBindings) {
    form.checks[b.control.control] = b.get(record) != 0;
  }
  return form;
}

namespace {

// Stores the controls of `form` into `record`. With `carried_only`, controls the form does not
// carry leave their fields alone; otherwise they read as an empty edit, no list entry, no tick.
void StoreForm(const TestFileForm& form, bool carried_only, TestFile& record) {
  // The name, memo and interface are always written, even with carried_only.
  SetGbkText(record.Name, form.name);
  SetGbkText(record.Memo, form.memo);
  record.Interface = form.double_sided ? 1 : 0;
  for (const NumberControl& c : kNumberControls) {
    if (carried_only && !form.texts.contains(c.control)) continue;
    const std::string& text = TextOf(form, c.control);
    int64_t value = 0;
    // Only the two side resistances have 0 scale digits. Their text goes through the integer
    // parser, and a failure stores 116 where the scaled edits store 0.
    if (c.scale_digits == 0) {
      const DecimalResult r = ParseDecimalInteger(text);
      value = r.ok() ? r.value : kDefaultSideRes;
    } else {
      const DecimalResult r = ParseScaled(text, c.scale_digits);
      value = r.ok() ? r.value : 0;
    }
    // No range is enforced here. Only the low 16 bits are kept: 70000 would become 4464 (70000 -
    // 65536), which is why CheckInput must accept the form first.
    record.*(c.member) = static_cast<int16_t>(static_cast<uint16_t>(value));
  }
  for (const ListBinding& b : kListBindings) {
    auto it = form.lists.find(b.control.control);
    if (carried_only && it == form.lists.end()) continue;
    // A missing list entry stores -1. SetTestFileField keeps the low bits, so ProductType gets the
    // byte 0xFF and the int16_t lists get -1.
    b.set(record, it == form.lists.end() ? -1 : it->second);
  }
  for (const CheckBinding& b : kCheckBindings) {
    auto it = form.checks.find(b.control.control);
    if (carried_only && it == form.checks.end()) continue;
    // A missing tick, like an unticked one, stores 0.
    b.set(record, it != form.checks.end() && it->second ? 1 : 0);
  }
}

}  // namespace

// Starting from base keeps the fields no control edits, the reserved bytes and Reserved67. Every
// control is written, and the ones the form lacks are written as empty.
TestFile TestFileFromForm(const TestFileForm& form, const TestFile& base) {
  TestFile record = base;
  StoreForm(form, false, record);
  return record;
}

// For each control whose value in `form` matches what was shown, the shown record's raw value
// replaces the one read from the text. A number edit takes its raw value only if that value passes
// its own range check; otherwise the text's conversion, which CheckInput has approved, stays.
void KeepUnedited(TestFile& record, const TestFileForm& form, const TestFileForm& shown_form,
                  const TestFile& shown_record) {
  if (form.name == shown_form.name) record.Name = shown_record.Name;
  if (form.memo == shown_form.memo) record.Memo = shown_record.Memo;
  if (form.double_sided == shown_form.double_sided) record.Interface = shown_record.Interface;
  // Value read from the text, for every edit that takes its raw value back.
  std::map<std::string_view, int16_t> from_text;
  // FormatScaled may round, so an untouched text can convert to a value other than the raw one it
  // came from. Comparing texts, not values, avoids that.
  for (const NumberControl& c : kNumberControls) {
    const int16_t raw = shown_record.*(c.member);
    if (TextOf(form, c.control) == TextOf(shown_form, c.control) && Accepts(c.control, raw)) {
      from_text[c.control] = record.*(c.member);
      record.*(c.member) = raw;
    }
  }
  // A raw value must also keep its order with the values compared with it: an upper limit of
  // 4795 shows "4.80", and a lower limit typed as 4.799 passes against the text but not against
  // 4795. Such raw values give way to their texts, which the checks have accepted together.
  for (bool changed = true; changed;) {
    changed = false;
    for (const InputCheck& check : kInputChecks) {
      if (check.kind != InputCheck::kOrder) continue;
      const NumberControl* first = FindNumberControl(check.first);
      const NumberControl* second = FindNumberControl(check.second);
      // Skipping only pairs that are strictly in order matches kOrder's strict comparison.
      if (record.*(first->member) < record.*(second->member)) continue;
      for (const NumberControl* c : {first, second}) {
        if (auto it = from_text.find(c->control); it != from_text.end()) {
          record.*(c->member) = it->second;
          from_text.erase(it);
          changed = true;
        }
      }
    }
  }
  // True when both maps lack the control, or both hold it with the same value.
  const auto same = [](const auto& a, const auto& b, const char* control) {
    auto x = a.find(control);
    auto y = b.find(control);
    return (x == a.end()) == (y == b.end()) && (x == a.end() || x->second == y->second);
  };
  for (const ListBinding& b : kListBindings) {
    if (same(form.lists, shown_form.lists, b.control.control)) b.set(record, b.get(shown_record));
  }
  for (const CheckBinding& b : kCheckBindings) {
    if (same(form.checks, shown_form.checks, b.control.control)) {
      b.set(record, b.get(shown_record));
    }
  }
}

std::string NotANumberMessage(const std::string& text) {
  return "\"" + text + "\"不是有效的数值。";
}

namespace {

// Returns the first failing check's message, or nullopt when all pass. shown_form only affects the
// DQ level edit.
std::optional<std::string> RunChecks(const TestFileForm& form, const TestFileForm* shown_form) {
  // Converted values of the edits checked so far; the order checks only compare edits whose range
  // check has already passed.
  std::map<std::string, int64_t, std::less<>> converted;
  for (const InputCheck& check : kInputChecks) {
    switch (check.kind) {
      case InputCheck::kRange: {
        const std::string& text = TextOf(form, check.first);
        const DecimalResult r = ParseScaled(text, FindNumberControl(check.first)->scale_digits);
        // A text that is not a number gets its own message quoting it. Any other parse error, such
        // as a value too large, falls through as out of range.
        if (r.error == DecimalError::kNotANumber) return NotANumberMessage(text);
        // Too large for any field: outside every range.
        if (!r.ok() || r.value < check.lo || r.value > check.hi) return check.message;
        converted[check.first] = r.value;
        break;
      }
      case InputCheck::kInteger: {
        const DecimalResult r = ParseDecimalInteger(TextOf(form, check.first));
        // An unparsable text counts as -1, below every lo of 0, so it fails with the row's
        // message. Integer results do not enter `converted`, and no order row names them.
        const int64_t value = r.ok() ? r.value : -1;
        if (value < check.lo || value > check.hi) return check.message;
        break;
      }
      case InputCheck::kOrder: {
        // operator[] would insert 0 for an edit not yet converted. The table's order rules that
        // out.
        if (!(converted[check.first] < converted[check.second])) return check.message;
        break;
      }
    }
  }
  // The DQ level is checked after the table. A text that is not a number fails even if it was
  // shown unchanged.
  const std::string& text = TextOf(form, kUncheckedNumberControl);
  const DecimalResult r =
      ParseScaled(text, FindNumberControl(kUncheckedNumberControl)->scale_digits);
  if (r.error == DecimalError::kNotANumber) return NotANumberMessage(text);
  // An unchanged text needs no conversion: Accepts lets any raw value through for this edit, so
  // KeepUnedited puts the shown record's value back.
  if (shown_form != nullptr && text == TextOf(*shown_form, kUncheckedNumberControl)) {
    return std::nullopt;
  }
  // The scaled value must fit the int16_t field, as StoreForm would otherwise wrap it.
  if (!r.ok() || r.value < INT16_MIN || r.value > INT16_MAX) return "\"" + text + "\"超出范围。";
  return std::nullopt;
}

}  // namespace

// Without a shown form, the DQ level text must always convert into range.
std::optional<std::string> CheckInput(const TestFileForm& form) { return RunChecks(form, nullptr); }

std::optional<std::string> CheckInput(const TestFileForm& form, const TestFileForm& shown_form) {
  return RunChecks(form, &shown_form);
}

namespace {

// The controls the defaults of `kind` set, and only those.
TestFileForm DefaultForm(DefaultKind kind) {
  // The common values for every kind come first, then the kind's row, then its overrides.
  // edLimitCurrent, cbOutputMode, cbCheckOverVoltage and cbOverCurrent are never set here, so
  // applying defaults leaves them as they were. The DpType and DmType indexes below are
  // overwritten by the kind's connection type.
  TestFileForm form;
  auto& t = form.texts;
  auto& l = form.lists;
  auto& c = form.checks;
  form.double_sided = true;
  t["edChargeVoltage"] = "5.00";
  t["edMinOpenVoltage"] = "4.80";
  t["edMaxOpenVoltage"] = "5.40";
  t["edMinQuiescentCurrent"] = "0.00";
  t["edMaxQuiescentCurrent"] = "20.0";
  t["edLowLoadCurrent"] = "0.20";
  t["edMinLowLoadVoltage"] = "4.60";
  t["edMaxLowLoadVoltage"] = "5.40";
  t["edHighLoadCurrent"] = "1.0";
  t["edMinHighLoadVoltage"] = "4.40";
  t["edMaxHighLoadVoltage"] = "5.40";
  t["edSampleTime"] = "0.01";
  l["cbSampleMode"] = 0;
  t["edHighOverVoltage"] = "6.80";
  t["edMinOverVoltage"] = "5.80";
  t["edMaxOverVoltage"] = "6.50";
  t["edMinOverCurrent"] = "0.80";
  t["edMaxOverCurrent"] = "1.50";
  t["edMinScanCurrent"] = "0.05";
  t["edMaxScanCurrent"] = "2.00";
  l["cbScanStep"] = 2;
  l["cbOverCurrentMode"] = 0;
  t["edOverCurrentVoltage"] = "4.50";
  l["cbDpType"] = 10;
  l["cbDmType"] = 10;
  t["edMinDpVoltage"] = "2.00";
  t["edMaxDpVoltage"] = "3.00";
  t["edMinDmVoltage"] = "2.00";
  t["edMaxDmVoltage"] = "3.00";
  t["edMinDpRes"] = "0.0";
  t["edMaxDpRes"] = "30.0";
  t["edMinDmRes"] = "0.0";
  t["edMaxDmRes"] = "30.0";
  t["edMinDpLeakRes"] = "20.0";
  t["edMinDmLeakRes"] = "20.0";
  l["cbHostShieldType"] = 0;
  l["cbClientShieldType"] = 0;
  l["cbChipVersion"] = 1;
  l["cbChipID"] = 1;
  l["cbMsn"] = 1;
  l["cbAsn"] = 1;
  t["edMaxDQLowLevel"] = "0.3";
  t["edMinStandbyVoltage"] = "3.00";
  t["edMaxStandbyVoltage"] = "5.40";
  t["edMinStandbyLoadVoltage"] = "0.0";
  t["edMaxStandbyLoadVoltage"] = "3.60";
  c["cbAdjustResult"] = false;
  t["edDSideRes"] = "116";
  t["edUSideRes"] = "116";
  t["edMinIDRes"] = "4.6";
  t["edMaxIDRes"] = "5.6";
  c["cbCheckIDRes"] = false;
  c["cbCheckNcPin"] = false;
  l["cbSpecialOption"] = 0;
  l["cbAutoStart"] = 3;
  l["cbStartTime"] = 2;
  form.memo.clear();
  for (const char* on :
       {"cbOpenVoltage", "cbQuiescentCurrent", "cbLowLoadVoltage", "cbHighLoadVoltage", "cbDp",
        "cbDm", "cbCheckSolution", "cbStandbyVoltage"}) {
    c[on] = true;
  }
  c["cbHostShield"] = false;
  c["cbClientShield"] = false;

  // An index outside kKindDefaults falls back to row 0.
  const int index = static_cast<int>(kind);
  const KindDefaults& k =
      kKindDefaults[index >= 0 && index < static_cast<int>(std::size(kKindDefaults)) ? index : 0];
  form.name = k.name;
  l["cbProductType"] = k.product_type;
  l["cbDpType"] = k.connection_type;
  l["cbDmType"] = k.connection_type;
  form.memo = k.remark;
  // The per-kind overrides. Some of the USB cable's assignments repeat the common values and
  // change nothing.
  switch (kind) {
    case DefaultKind::kAppleDataPlug:
    case DefaultKind::kAppleChargingPlug:
      c["cbStandbyVoltage"] = false;
      break;
    case DefaultKind::kUsbCable:
      form.double_sided = false;
      c["cbDp"] = true;
      c["cbDm"] = true;
      c["cbHostShield"] = false;
      c["cbClientShield"] = false;
      c["cbCheckSolution"] = false;
      c["cbStandbyVoltage"] = false;
      break;
    case DefaultKind::kAppleDataCable:
    case DefaultKind::kAppleChargingCable:
      break;
  }
  return form;
}

}  // namespace

// The name, memo and double-sided flag are always replaced. The other controls are overwritten
// only where the defaults carry them, and every other entry of the form stays.
void ApplyDefaults(DefaultKind kind, TestFileForm& form) {
  const TestFileForm defaults = DefaultForm(kind);
  form.name = defaults.name;
  form.memo = defaults.memo;
  form.double_sided = defaults.double_sided;
  for (const auto& [control, text] : defaults.texts) form.texts[control] = text;
  for (const auto& [control, index] : defaults.lists) form.lists[control] = index;
  for (const auto& [control, ticked] : defaults.checks) form.checks[control] = ticked;
}

// carried_only keeps the record's values for the controls DefaultForm leaves out. The default
// texts are parsed exactly as an operator's would be.
void ApplyDefaults(DefaultKind kind, TestFile& record) {
  StoreForm(DefaultForm(kind), true, record);
}

// Input that already fits comes back unchanged. Longer input is cut at a character boundary. For
// example, with a limit of 2, "A" followed by a two-byte character keeps only "A": at i = 1 the
// character would need bytes 1..2, and 1 + 2 exceeds 2.
std::string CutGbkText(const std::string& bytes, size_t max_bytes) {
  if (bytes.size() <= max_bytes) return bytes;
  size_t i = 0;
  while (i < max_bytes) {
    // A lead byte always takes the byte after it, whatever that byte is.
    const size_t width = IsGbkLeadByte(static_cast<uint8_t>(bytes[i])) ? 2 : 1;
    // Stops before a character that would cross the limit, so no lead byte is left without its
    // second byte.
    if (i + width > max_bytes) break;
    i += width;
  }
  return bytes.substr(0, i);
}

}  // namespace kq
