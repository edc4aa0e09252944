#include "core/test_file_form.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/decimal.h"

namespace kq {
namespace {

// GBK bytes of the default names and remarks.
const std::string kAppleDataCable = "\xc6\xbb\xb9\xfb\xca\xfd\xbe\xdd\xcf\xdf";  // 苹果数据线
const std::string kAppleChargingCable = "\xc6\xbb\xb9\xfb\xb3\xe4\xb5\xe7\xcf\xdf";  // 苹果充电线
const std::string kAppleDataPlug = "\xc6\xbb\xb9\xfb\xca\xfd\xbe\xdd\xcd\xb7";  // 苹果数据头
const std::string kAppleChargingPlug = "\xc6\xbb\xb9\xfb\xb3\xe4\xb5\xe7\xcd\xb7";  // 苹果充电头
const std::string kUsbCable = "\xc6\xd5\xcd\xa8USB\xcf\xdf";                        // 普通USB线
const std::string kUsbDataCable = "\xc6\xd5\xcd\xa8USB\xca\xfd\xbe\xdd\xcf\xdf";  // 普通USB数据线

// The form the default values give, with a valid current limit: passes every check.
TestFileForm ValidForm() {
  TestFileForm form = FormFromTestFile(TestFile{});
  ApplyDefaults(DefaultKind::kAppleDataCable, form);
  form.texts["edLimitCurrent"] = "2.00";
  return form;
}

const NumberControl& Number(const std::string& control) {
  for (const NumberControl& c : NumberControls()) {
    if (control == c.control) return c;
  }
  ADD_FAILURE() << "no numeric edit " << control;
  return NumberControls()[0];
}

TEST(TestFileForm, ControlTablesCoverTheRecord) {
  std::set<std::string> controls;
  std::set<std::string> fields;
  for (const NumberControl& c : NumberControls()) {
    controls.insert(c.control);
    fields.insert(c.field);
  }
  for (const ListControl& c : ListControls()) {
    controls.insert(c.control);
    fields.insert(c.field);
  }
  for (const CheckControl& c : CheckControls()) {
    controls.insert(c.control);
    fields.insert(c.field);
  }
  // With Name, Interface and Memo these are the record's 75 fields, each shown once.
  EXPECT_EQ(NumberControls().size(), 40u);
  EXPECT_EQ(ListControls().size(), 16u);
  EXPECT_EQ(CheckControls().size(), 15u);
  EXPECT_EQ(controls.size(), 71u);
  EXPECT_EQ(fields.size(), 71u);
  EXPECT_EQ(Number("edChargeVoltage").member, &TestFile::OutputVoltage);
  EXPECT_EQ(Number("edMinQuiescentCurrent").scale_digits, 2);
  EXPECT_EQ(Number("edMinDpLeakRes").scale_digits, 1);
  EXPECT_EQ(Number("edUSideRes").scale_digits, 0);

  const std::vector<size_t> sizes = {
      ProductTypeCaptions().size(),     InterfaceCaptions().size(),
      OutputModeCaptions().size(),      ScanStepCaptions().size(),
      OverCurrentModeCaptions().size(), ConnectionTypeCaptions().size(),
      HostShieldTypeCaptions().size(),  ClientShieldTypeCaptions().size(),
      ChipVersionCaptions().size(),     ChipContentCaptions().size(),
      SpecialOptionCaptions().size(),   AutoStartCaptions().size(),
      StartTimeCaptions().size(),       SampleModeCaptions().size()};
  EXPECT_EQ(sizes, (std::vector<size_t>{7, 2, 2, 4, 2, 11, 5, 5, 2, 3, 1, 5, 5, 3}));
  EXPECT_STREQ(ProductTypeCaptions()[5], "普通数据线");
  EXPECT_STREQ(ConnectionTypeCaptions()[10], "直通");
  EXPECT_STREQ(ClientShieldTypeCaptions()[3], "直通(连主端铁壳)");
}

TEST(TestFileForm, ShowsEachUnitInItsFormat) {
  TestFile r;
  r.OutputVoltage = 5000;
  r.MaxQuiescentCurrent = 2000;
  r.MinIDRes = 46;
  r.SampleTime = 10;
  r.MinOpenVoltage = 15;  // rounded half away from zero
  r.MaxOpenVoltage = -15;
  r.DSideRes = -7;
  r.ProductType = 7;  // beyond the captions: shown as stored
  r.DpType = -1;
  r.Interface = 2;
  r.CheckDm = 5;
  r.AdjustResult = 1;
  SetText(r.Name, "ab");
  SetText(r.Memo, "x\r\ny");

  const TestFileForm form = FormFromTestFile(r);
  EXPECT_EQ(form.texts.at("edChargeVoltage"), "5.00");
  EXPECT_EQ(form.texts.at("edMaxQuiescentCurrent"), "20.00");
  EXPECT_EQ(form.texts.at("edMinIDRes"), "4.6");
  EXPECT_EQ(form.texts.at("edSampleTime"), "0.01");
  EXPECT_EQ(form.texts.at("edMinOpenVoltage"), "0.02");
  EXPECT_EQ(form.texts.at("edMaxOpenVoltage"), "-0.02");
  EXPECT_EQ(form.texts.at("edDSideRes"), "-7");
  EXPECT_EQ(form.texts.at("edLimitCurrent"), "0.00");
  EXPECT_EQ(form.lists.at("cbProductType"), 7);
  EXPECT_EQ(form.lists.at("cbDpType"), -1);
  EXPECT_TRUE(form.double_sided);
  EXPECT_TRUE(form.checks.at("cbDm"));
  EXPECT_TRUE(form.checks.at("cbAdjustResult"));
  EXPECT_FALSE(form.checks.at("cbDp"));
  EXPECT_EQ(form.name, "ab");
  EXPECT_EQ(form.memo, "x\r\ny");
}

TEST(TestFileForm, ReadsTypedTextsExactly) {
  const struct {
    const char* control;
    const char* text;
    int16_t TestFile::*member;
    int16_t stored;
  } cases[] = {
      {"edMinIDRes", "4.6", &TestFile::MinIDRes, 46},
      {"edSampleTime", "0.01", &TestFile::SampleTime, 10},
      {"edChargeVoltage", "0.001", &TestFile::OutputVoltage, 1},
      {"edChargeVoltage", "0.0004", &TestFile::OutputVoltage, 0},
      {"edChargeVoltage", "4.9999", &TestFile::OutputVoltage, 4999},  // truncated, not rounded
      {"edChargeVoltage", "-0.0019", &TestFile::OutputVoltage, -1},
      {"edChargeVoltage", "70", &TestFile::OutputVoltage, 4464},  // 70000, low 16 bits
      {"edChargeVoltage", "abc", &TestFile::OutputVoltage, 0},
      {"edChargeVoltage", "99999999999999999", &TestFile::OutputVoltage, 0},
      {"edMaxQuiescentCurrent", "20.0", &TestFile::MaxQuiescentCurrent, 2000},
      {"edDSideRes", "abc", &TestFile::DSideRes, 116},
      {"edDSideRes", "1.5", &TestFile::DSideRes, 116},
      {"edDSideRes", "-5", &TestFile::DSideRes, -5},
      {"edUSideRes", "70000", &TestFile::USideRes, 4464},
  };
  for (const auto& c : cases) {
    TestFileForm form = ValidForm();
    form.texts[c.control] = c.text;
    EXPECT_EQ(TestFileFromForm(form, TestFile{}).*(c.member), c.stored)
        << c.control << " " << c.text;
  }

  // Stored and shown again as typed.
  TestFileForm form = ValidForm();
  form.texts["edMinIDRes"] = "4.6";
  form.texts["edSampleTime"] = "0.01";
  const TestFileForm again = FormFromTestFile(TestFileFromForm(form, TestFile{}));
  EXPECT_EQ(again.texts.at("edMinIDRes"), "4.6");
  EXPECT_EQ(again.texts.at("edSampleTime"), "0.01");
}

TEST(TestFileForm, ReadsListsChecksAndTexts) {
  TestFileForm form = ValidForm();
  form.lists["cbProductType"] = 300;  // int8: low bits
  form.lists["cbDpType"] = -1;        // nothing selected
  form.lists.erase("cbDmType");       // a list the form does not carry: nothing selected
  form.lists["cbStartTime"] = 70000;
  form.checks["cbAdjustResult"] = true;
  form.double_sided = false;
  form.name = "a";
  for (int i = 0; i < 25; ++i) form.name += "\xc6\xbb";  // 51 bytes
  form.memo = "a";
  for (int i = 0; i < 80; ++i) form.memo += "\xc6\xbb";

  TestFile r = TestFileFromForm(form, TestFile{});
  EXPECT_EQ(r.ProductType, 44);
  EXPECT_EQ(r.DpType, -1);
  EXPECT_EQ(r.DmType, -1);
  EXPECT_EQ(r.StartTime, 4464);
  EXPECT_EQ(r.AdjustResult, 1);
  EXPECT_EQ(r.Interface, 0);
  // Neither text ends in half a character: 49 and 99 bytes.
  EXPECT_EQ(GetText(r.Name), form.name.substr(0, 49));
  EXPECT_EQ(r.Name[49], 0);
  EXPECT_EQ(GetText(r.Memo), form.memo.substr(0, 99));
  EXPECT_EQ(r.Memo[99], 0);

  // A text ends at its first NUL, with nothing behind it in the field.
  form.name = std::string("ab\0cd", 5);
  form.memo = std::string("\0x", 2);
  SetText(r.Name, "zzzzzz");
  SetText(r.Memo, "zzzzzz");
  r = TestFileFromForm(form, r);
  TestFile ab;
  SetText(ab.Name, "ab");
  EXPECT_EQ(r.Name, ab.Name);
  EXPECT_EQ(r.Memo, TestFile{}.Memo);
}

TEST(TestFileForm, CutsGbkTextOnCharacterBoundaries) {
  const struct {
    std::string text;
    size_t max;
    std::string cut;
  } cases[] = {
      {"abcdef", 4, "abcd"},
      {"ab", 4, "ab"},
      {"\xc6\xbb\xb9\xfb", 3, "\xc6\xbb"},
      {"a\xc6\xbb", 2, "a"},
      {"\xc6"
       "A"
       "b",
       2,
       "\xc6"
       "A"},                        // a lead byte takes whatever byte follows
      {"\x80\x81\x40", 2, "\x80"},  // 0x80 stands alone, 0x81 leads
      {"\xff\xc6\xbb", 2, "\xff"},  // 0xFF stands alone
      {"ab\xc6", 5, "ab\xc6"},      // nothing to cut
      {"\xc6\xbb", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CutGbkText(c.text, c.max), c.cut) << testing::PrintToString(c.text) << " " << c.max;
  }
}

TEST(TestFileForm, UneditedRecordRoundTripsEveryByte) {
  std::mt19937 gen(742);
  auto random = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
  for (int round = 0; round < 500; ++round) {
    TestFile r;
    // A 50-byte GBK name and a remark of several lines.
    std::string name;
    while (name.size() < 50) {
      name += static_cast<char>(random(0x81, 0xFE));
      name += static_cast<char>(random(0x40, 0xFE));
    }
    if (round % 2) name = name.substr(0, static_cast<size_t>(random(0, 25)) * 2);
    SetText(r.Name, name);
    std::string memo = "\xc6\xbb\xb9\xfb\r\nline 2\r\n";
    while (memo.size() < static_cast<size_t>(random(10, 100)))
      memo += static_cast<char>(random(1, 255));
    SetText(r.Memo, memo);
    r.Interface = static_cast<uint8_t>(random(0, 1));
    for (const NumberControl& c : NumberControls()) {
      // Values the display shows exactly.
      const int step = c.scale_digits - c.decimals == 1 ? 10 : 1;
      r.*(c.member) = static_cast<int16_t>(random(-3276, 3276) * step);
    }
    TestFileForm any = FormFromTestFile(r);
    for (auto& [control, index] : any.lists) index = random(-1, 20);
    for (auto& [control, ticked] : any.checks) ticked = random(0, 1) == 1;
    any.double_sided = r.Interface != 0;
    r = TestFileFromForm(any, r);
    r.Reserved67 = static_cast<uint8_t>(random(0, 255));
    for (auto& b : r.Reserved180) b = static_cast<uint8_t>(random(0, 255));
    for (auto& b : r.Reserved313) b = static_cast<uint8_t>(random(0, 255));

    EXPECT_EQ(TestFileFromForm(FormFromTestFile(r), r), r) << "round " << round;

    // Reserved bytes come from the base record, every field from the form.
    TestFile base;
    base.Reserved180[5] = 0x5A;
    TestFile expected = r;
    expected.Reserved67 = 0;
    expected.Reserved180 = base.Reserved180;
    expected.Reserved313 = {};
    EXPECT_EQ(TestFileFromForm(FormFromTestFile(r), base), expected) << "round " << round;
  }
}

// Show, then read what is shown, for every 16-bit value: the stored value comes back when the
// display holds it exactly; otherwise it becomes the value the display rounded to, which is then
// stable. Rounding beyond the 16 bits of the field wraps, as storing any typed value does.
// The edits that share a display format share the values between them, so that each record tests
// many values at once: the 28 mV/mA/ms edits and the 8 resistance edits each see all 65536.
TEST(TestFileForm, ShowThenReadEveryValue) {
  std::map<std::pair<int, int>, int> format_size;
  for (const NumberControl& c : NumberControls()) ++format_size[{c.scale_digits, c.decimals}];
  ASSERT_EQ((format_size[{3, 2}]), 28);
  ASSERT_EQ((format_size[{1, 1}]), 8);

  for (int step = 0; step < 65536 / 8; ++step) {
    TestFile r;
    std::map<std::pair<int, int>, int> position;
    for (const NumberControl& c : NumberControls()) {
      const int size = format_size[{c.scale_digits, c.decimals}];
      const int share = (65536 + size - 1) / size;
      const int index = position[{c.scale_digits, c.decimals}]++;
      r.*(c.member) = static_cast<int16_t>(-32768 + (index * share + step) % 65536);
    }
    const TestFile once = TestFileFromForm(FormFromTestFile(r), r);
    const TestFile twice = TestFileFromForm(FormFromTestFile(once), once);
    for (const NumberControl& c : NumberControls()) {
      const int v = r.*(c.member);
      int64_t divisor = 1;
      for (int i = c.decimals; i < c.scale_digits; ++i) divisor *= 10;
      const int64_t magnitude = (v < 0 ? -v : v);
      const int64_t rounded_magnitude = (magnitude + divisor / 2) / divisor * divisor;
      const int64_t rounded = v < 0 ? -rounded_magnitude : rounded_magnitude;
      ASSERT_EQ(once.*(c.member), static_cast<int16_t>(static_cast<uint16_t>(rounded)))
          << c.control << " " << v;
      if (rounded >= -32768 && rounded <= 32767) {
        ASSERT_EQ(twice.*(c.member), once.*(c.member)) << c.control << " " << v;
      }
    }
  }
}

TEST(TestFileForm, ChecksStopAtTheFirstFailure) {
  const struct {
    std::vector<std::pair<std::string, std::string>> edits;
    std::optional<std::string> message;
  } cases[] = {
      {{}, std::nullopt},
      {{{"edChargeVoltage", "12.01"}}, "输出电压错误,请设成0-12V。"},
      {{{"edChargeVoltage", "-0.01"}}, "输出电压错误,请设成0-12V。"},
      // 12.00 V passes its range, then meets the scan's upper end.
      {{{"edChargeVoltage", "12.00"}}, "过压保护电压扫描范围上限小于仪器输出电压。"},
      {{{"edChargeVoltage", "12.00"}, {"edHighOverVoltage", "12.00"}},
       "过压保护电压扫描范围上限小于仪器输出电压。"},
      {{{"edChargeVoltage", "5.00"}, {"edHighOverVoltage", "5.00"}},
       "过压保护电压扫描范围上限小于仪器输出电压。"},
      {{{"edChargeVoltage", "0.0004"}}, std::nullopt},
      {{{"edChargeVoltage", " +5 "}}, std::nullopt},
      {{{"edMaxOpenVoltage", "12.00"}}, std::nullopt},
      {{{"edMaxOpenVoltage", "12.0009"}}, std::nullopt},
      {{{"edMaxOpenVoltage", "12.001"}}, "空载电压上限错误,请设成0-12V。"},
      {{{"edMinOpenVoltage", "5.00"}, {"edMaxOpenVoltage", "5.00"}},
       "空载电压上限比下限小,请重新输入。"},
      {{{"edMinOpenVoltage", "5.001"}, {"edMaxOpenVoltage", "5.00"}},
       "空载电压上限比下限小,请重新输入。"},
      {{{"edMinOpenVoltage", "4.999"}, {"edMaxOpenVoltage", "5.00"}}, std::nullopt},
      {{{"edChargeVoltage", "abc"}}, NotANumberMessage("abc")},
      {{{"edChargeVoltage", ""}}, NotANumberMessage("")},
      {{{"edChargeVoltage", "1e3"}}, NotANumberMessage("1e3")},
      {{{"edMinOpenVoltage", "99999999999999999"}}, "空载电压下限错误,请设成0-12V。"},
      // The first failing check wins, conversions included.
      {{{"edChargeVoltage", "13"}, {"edSampleTime", "abc"}}, "输出电压错误,请设成0-12V。"},
      {{{"edLimitCurrent", "abc"}, {"edSampleTime", "11"}}, NotANumberMessage("abc")},
      {{{"edSampleTime", "10.00"}}, std::nullopt},
      {{{"edSampleTime", "10.01"}}, "重负载采样时间错误,请设成0-10秒。"},
      {{{"edMaxQuiescentCurrent", "50.01"}}, "静态电流上限错误,请设成0-50mA。"},
      {{{"edMaxOverCurrent", "5.01"}}, "过流流上限错误,请设成0-5A。"},
      {{{"edMinDpVoltage", "2.41"},
        {"edMaxDpVoltage", "2.45"},
        {"edMinDpRes", "0.0"},
        {"edMaxDpRes", "30.0"}},
       std::nullopt},
      {{{"edMaxDpRes", "150"}}, "D+直通电阻上限错误,请设成0-100Ω"},
      {{{"edMaxDmRes", "100.1"}}, "D-直通电阻上限错误,请设成0-100Ω"},
      {{{"edDSideRes", "abc"}}, "仪器下面内阻错误,请设成0-1000mΩ。"},
      {{{"edDSideRes", "1.0"}}, "仪器下面内阻错误,请设成0-1000mΩ。"},
      {{{"edDSideRes", "1001"}}, "仪器下面内阻错误,请设成0-1000mΩ。"},
      {{{"edDSideRes", "99999999999999999"}}, "仪器下面内阻错误,请设成0-1000mΩ。"},
      {{{"edUSideRes", "-1"}}, "仪器上面内阻错误,请设成0-1000mΩ。"},
      {{{"edDSideRes", "0"}, {"edUSideRes", "1000"}}, std::nullopt},
      {{{"edMinIDRes", "5.6"}}, "Type-C识别电阻上限比下限小,请重新输入。"},
      // The DQ low level has no range of its own, but must fit its 16-bit field: beyond it the
      // stored value would wrap (40 V would become -25.536 V).
      {{{"edMaxDQLowLevel", "-1"}}, std::nullopt},
      {{{"edMaxDQLowLevel", "32.767"}}, std::nullopt},
      {{{"edMaxDQLowLevel", "-32.768"}}, std::nullopt},
      {{{"edMaxDQLowLevel", "32.768"}}, "\"32.768\"超出范围。"},
      {{{"edMaxDQLowLevel", "-32.769"}}, "\"-32.769\"超出范围。"},
      {{{"edMaxDQLowLevel", "40"}}, "\"40\"超出范围。"},
      {{{"edMaxDQLowLevel", "abc"}}, NotANumberMessage("abc")},
      {{{"edMaxDQLowLevel", "99999999999999999"}}, "\"99999999999999999\"超出范围。"},
      {{{"edMaxDQLowLevel", "abc"}, {"edSampleTime", "11"}}, "重负载采样时间错误,请设成0-10秒。"},
  };
  for (const auto& c : cases) {
    TestFileForm form = ValidForm();
    for (const auto& [control, text] : c.edits) form.texts[control] = text;
    EXPECT_EQ(CheckInput(form), c.message) << testing::PrintToString(c.edits);
  }
  EXPECT_EQ(NotANumberMessage("abc"), "\"abc\"不是有效的数值。");
}

TEST(TestFileForm, EveryRangedEditHasItsOwnCheck) {
  // Nothing but the numbers is validated.
  TestFileForm form = ValidForm();
  form.name = "\xff";
  form.memo.assign(300, 'x');
  for (auto& [control, index] : form.lists) index = -1;
  for (auto& [control, ticked] : form.checks) ticked = !ticked;
  form.double_sided = false;
  EXPECT_EQ(CheckInput(form), std::nullopt);

  std::set<std::string> messages;
  for (const NumberControl& c : NumberControls()) {
    if (std::string(c.control) == "edMaxDQLowLevel") continue;
    TestFileForm bad = ValidForm();
    bad.texts[c.control] = "-1";
    const std::optional<std::string> message = CheckInput(bad);
    ASSERT_TRUE(message) << c.control;
    EXPECT_NE(message->find("错误,请设成0-"), std::string::npos) << c.control << " " << *message;
    messages.insert(*message);
  }
  EXPECT_EQ(messages.size(), NumberControls().size() - 1);
}

TEST(TestFileForm, DefaultsOfEveryKindPassAndGiveTheirRecords) {
  TestFile common;
  common.Interface = 1;
  common.OutputVoltage = 5000;
  common.LimitCurrent = 2000;  // typed by the operator, not a default
  common.MinOpenVoltage = 4800;
  common.MaxOpenVoltage = 5400;
  common.MinQuiescentCurrent = 0;
  common.MaxQuiescentCurrent = 2000;
  common.LowLoadCurrent = 200;
  common.MinLowLoadVoltage = 4600;
  common.MaxLowLoadVoltage = 5400;
  common.HighLoadCurrent = 1000;
  common.MinHighLoadVoltage = 4400;
  common.MaxHighLoadVoltage = 5400;
  common.SampleTime = 10;
  common.SampleMode = 0;
  common.HighOverVoltage = 6800;
  common.MinOverVoltage = 5800;
  common.MaxOverVoltage = 6500;
  common.MinOverCurrent = 800;
  common.MaxOverCurrent = 1500;
  common.MinScanCurrent = 50;
  common.MaxScanCurrent = 2000;
  common.ScanStep = 2;
  common.OverCurrentMode = 0;
  common.OverCurrentVoltage = 4500;
  common.DpType = common.DmType = 10;
  common.MinDpVoltage = common.MinDmVoltage = 2000;
  common.MaxDpVoltage = common.MaxDmVoltage = 3000;
  common.MinDpRes = common.MinDmRes = 0;
  common.MaxDpRes = common.MaxDmRes = 300;
  common.MinDpLeakRes = common.MinDmLeakRes = 200;
  common.ChipVersion = 1;
  common.ChipID = common.Msn = common.Asn = 1;
  common.MaxDQLowLevel = 300;
  common.MinStandbyVoltage = 3000;
  common.MaxStandbyVoltage = 5400;
  common.MinStandbyLoadVoltage = 0;
  common.MaxStandbyLoadVoltage = 3600;
  common.DSideRes = common.USideRes = 116;
  common.MinIDRes = 46;
  common.MaxIDRes = 56;
  common.AutoStart = 3;
  common.StartTime = 2;
  common.CheckOpenVoltage = common.CheckQuiescentCurrent = 1;
  common.CheckLowLoadVoltage = common.CheckHighLoadVoltage = 1;
  common.CheckDp = common.CheckDm = common.CheckSolution = common.CheckStandbyVoltage = 1;

  const struct {
    DefaultKind kind;
    std::string name;
    int8_t product_type;
    int16_t connection;
    std::string remark;
  } kinds[] = {
      {DefaultKind::kAppleDataCable, kAppleDataCable, 0, 10, kAppleDataCable},
      {DefaultKind::kAppleChargingCable, kAppleChargingCable, 0, 3, kAppleChargingCable},
      {DefaultKind::kAppleDataPlug, kAppleDataPlug, 1, 10, kAppleDataPlug},
      {DefaultKind::kAppleChargingPlug, kAppleChargingPlug, 1, 3, kAppleChargingCable},
      {DefaultKind::kUsbCable, kUsbCable, 5, 10, kUsbDataCable},
  };
  for (const auto& k : kinds) {
    TestFileForm form = FormFromTestFile(TestFile{});
    form.texts["edLimitCurrent"] = "2.00";
    form.memo = "old\r\nremark";
    ApplyDefaults(k.kind, form);
    EXPECT_EQ(CheckInput(form), std::nullopt) << static_cast<int>(k.kind);

    TestFile expected = common;
    SetText(expected.Name, k.name);
    SetText(expected.Memo, k.remark);
    expected.ProductType = k.product_type;
    expected.DpType = expected.DmType = k.connection;
    if (k.kind == DefaultKind::kAppleDataPlug || k.kind == DefaultKind::kAppleChargingPlug) {
      expected.CheckStandbyVoltage = 0;
    }
    if (k.kind == DefaultKind::kUsbCable) {
      expected.Interface = 0;
      expected.CheckSolution = 0;
      expected.CheckStandbyVoltage = 0;
    }
    EXPECT_EQ(TestFileFromForm(form, TestFile{}), expected) << static_cast<int>(k.kind);
  }

  // What the defaults leave alone keeps what the controls showed.
  TestFileForm form = FormFromTestFile(TestFile{});
  form.texts["edLimitCurrent"] = "3.50";
  form.lists["cbOutputMode"] = 1;
  form.checks["cbCheckOverVoltage"] = true;
  form.checks["cbOverCurrent"] = true;
  form.checks["cbHostShield"] = true;
  ApplyDefaults(DefaultKind::kUsbCable, form);
  const TestFile r = TestFileFromForm(form, TestFile{});
  EXPECT_EQ(r.LimitCurrent, 3500);
  EXPECT_EQ(r.OutputMode, 1);
  EXPECT_EQ(r.CheckOverVoltage, 1);
  EXPECT_EQ(r.CheckOverCurrent, 1);
  EXPECT_EQ(r.CheckHostShield, 0);
  EXPECT_EQ(form.texts.at("edMaxDQLowLevel"), "0.3");
  EXPECT_EQ(form.texts.at("edMaxQuiescentCurrent"), "20.0");
  EXPECT_EQ(form.texts.at("edHighLoadCurrent"), "1.0");
}

// An unedited control gives back the raw value it showed only when that value passes the field's
// check itself; otherwise the value its text converts to is stored, so confirming never stores
// what the check would refuse.
TEST(TestFileForm, UneditedValuesTheChecksRefuseAreStoredAsShown) {
  const struct {
    const char* control;
    int16_t raw;
    int16_t stored;
  } cases[] = {
      {"edMaxOpenVoltage", 12004, 12000},  // shows 12.00
      {"edMaxOpenVoltage", 11996, 11996},  // shows 12.00 too, and passes
      {"edMinOpenVoltage", -4, 0},         // shows 0.00
      {"edSampleTime", 10004, 10000},
      {"edChargeVoltage", 4995, 4995},
      {"edMaxDpRes", 1000, 1000},
      // The DQ edit shows 32.77 and -32.77, beyond its field, but the values fit it.
      {"edMaxDQLowLevel", 32767, 32767},
      {"edMaxDQLowLevel", -32768, -32768},
  };
  for (const auto& c : cases) {
    TestFile shown = TestFileFromForm(ValidForm(), TestFile{});
    shown.*(Number(c.control).member) = c.raw;
    const TestFileForm form = FormFromTestFile(shown);
    EXPECT_EQ(CheckInput(form, form), std::nullopt) << c.control << " " << c.raw;
    TestFile confirmed = TestFileFromForm(form, shown);
    KeepUnedited(confirmed, form, form, shown);
    EXPECT_EQ(confirmed.*(Number(c.control).member), c.stored) << c.control << " " << c.raw;
  }
  // Typed, the DQ text that shows such a value is refused: it does not fit.
  TestFileForm typed = ValidForm();
  TestFileForm shown = typed;
  typed.texts["edMaxDQLowLevel"] = "32.77";
  EXPECT_EQ(CheckInput(typed, shown), "\"32.77\"超出范围。");
}

// A raw value taken back must keep its order with what was typed next to it: 4795 shows "4.80",
// and a lower limit typed as 4.799 passes against the text but would be stored above 4795.
TEST(TestFileForm, UneditedValuesGiveWayToTheOrderOfTypedOnes) {
  const struct {
    const char* unedited;
    int16_t raw;
    const char* typed;
    const char* text;
    int16_t stored;  // of the unedited field
  } cases[] = {
      {"edMaxOpenVoltage", 4795, "edMinOpenVoltage", "4.799", 4800},
      {"edMinOpenVoltage", 4804, "edMaxOpenVoltage", "4.801", 4800},
      {"edChargeVoltage", 5004, "edHighOverVoltage", "5.001", 5000},
      {"edMaxOpenVoltage", 4795, "edMinOpenVoltage", "4.70", 4795},  // in order: kept
  };
  for (const auto& c : cases) {
    TestFile shown = TestFileFromForm(ValidForm(), TestFile{});
    shown.MinOpenVoltage = 4700;
    shown.MaxOpenVoltage = 5500;
    shown.*(Number(c.unedited).member) = c.raw;
    const TestFileForm shown_form = FormFromTestFile(shown);
    TestFileForm form = shown_form;
    form.texts[c.typed] = c.text;
    ASSERT_EQ(CheckInput(form, shown_form), std::nullopt) << c.typed << " " << c.text;
    TestFile confirmed = TestFileFromForm(form, shown);
    KeepUnedited(confirmed, form, shown_form, shown);
    EXPECT_EQ(confirmed.*(Number(c.unedited).member), c.stored) << c.unedited;
    EXPECT_LT(confirmed.MinOpenVoltage, confirmed.MaxOpenVoltage);
    EXPECT_LT(confirmed.OutputVoltage, confirmed.HighOverVoltage);
  }
}

// After "默认值" the editor compares what is confirmed with the defaults, not with the record shown
// before them: a default whose text equals the old text still stores the default's value.
TEST(TestFileForm, DefaultsReplaceTheRecordTheyAreComparedWith) {
  TestFile before = TestFileFromForm(ValidForm(), TestFile{});
  before.MinOpenVoltage = 4804;  // shows 4.80, the default's text
  before.OutputVoltage = 4996;   // shows 5.00
  before.SampleTime = 14;        // shows 0.01
  before.LimitCurrent = 15;      // shows 0.02; the defaults leave it alone
  before.OutputMode = 1;
  before.Reserved180[3] = 9;
  for (DefaultKind kind :
       {DefaultKind::kAppleDataCable, DefaultKind::kAppleChargingCable, DefaultKind::kAppleDataPlug,
        DefaultKind::kAppleChargingPlug, DefaultKind::kUsbCable}) {
    TestFileForm form = FormFromTestFile(before);
    ApplyDefaults(kind, form);
    TestFile with_defaults = before;
    ApplyDefaults(kind, with_defaults);

    TestFile expected = TestFileFromForm(form, before);
    expected.LimitCurrent = 15;
    EXPECT_EQ(with_defaults, expected) << static_cast<int>(kind);

    TestFile confirmed = TestFileFromForm(form, before);
    KeepUnedited(confirmed, form, form, with_defaults);
    EXPECT_EQ(confirmed.MinOpenVoltage, 4800);
    EXPECT_EQ(confirmed.OutputVoltage, 5000);
    EXPECT_EQ(confirmed.SampleTime, 10);
    EXPECT_EQ(confirmed.LimitCurrent, 15);
    EXPECT_EQ(confirmed.OutputMode, 1);
  }
}

}  // namespace
}  // namespace kq
