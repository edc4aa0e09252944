/*
 * Simulates the instrument's cable test on a fixed catalogue of good and faulty cables.
 * DrawCableUnit turns a catalogue entry into one piece with its own orientation, chip ID,
 * information block and serials. SimulateTest then fills a TestResult from a test file, measuring
 * the D side first and, when the interface has a U side, the U side from the same piece, which
 * copies the D side's scans and chip readings. SimIdBusAnswer replies to ID-bus requests with
 * CRC-8 checked frames, and SimulateChipTraffic plays the usual request sequence through it. All
 * randomness comes from one SimRandom passed in, so one seed gives the same pieces, readings and
 * frames.
 */
#include "sim/sim_cable.h"

#include <algorithm>
#include <climits>
#include <cstddef>

#include "core/frame.h"

namespace kq {
namespace {

// Designated initialisers: every field not named here keeps the SimCable default, so most faulty
// entries list only the field that makes them faulty.
constexpr SimCable kCatalogue[] = {
    {.id = "apple-data", .name = "苹果数据线(良品)"},
    {.id = "apple-charge",
     .name = "苹果充电线(良品)",
     .loop_resistance_mohm = 200,
     .dp_connection = 3,
     .dm_connection = 3,
     .dp_resistance = 0,
     .dm_resistance = 0},
    {.id = "apple-plug",
     .name = "苹果单头(良品)",
     .form = SimCableForm::kAppleSinglePlug,
     .loop_resistance_mohm = 60,
     .quiescent_current = 30,
     .dp_resistance = 3,
     .dm_resistance = 3},
    {.id = "typec-data",
     .name = "Type-C转苹果数据线(良品)",
     .loop_resistance_mohm = 220,
     .quiescent_current = 40,
     .dp_resistance = 16,
     .dm_resistance = 16,
     .host_shield = 2,
     .id_resistance = 51,
     .chip_model = 7,
     .chip_variant = 0x02,
     .chip_score = 96},
    {.id = "usb-data",
     .name = "普通USB数据线(良品)",
     .form = SimCableForm::kUsbCable,
     .loop_resistance_mohm = 300,
     .quiescent_current = 0,
     .over_voltage_trip_mv = 0,
     .current_limit_ma = 0,
     .dp_resistance = 22,
     .dm_resistance = 23,
     .host_shield = 3,
     .client_shield = 3,
     .has_chip = false,
     .chip_maker = 0,
     .chip_model = 0,
     .chip_variant = 0,
     .chip_score = 0,
     .chip_protocol_flag = 0,
     .dq_low_level_mv = 0},
    {.id = "open-dp", .name = "不良:D+开路", .dp_connection = 0, .dp_resistance = 0},
    {.id = "short-dp-dm",
     .name = "不良:D+D-短路",
     .dp_connection = 3,
     .dm_connection = 3,
     .dp_resistance = 0,
     .dm_resistance = 0},
    {.id = "weak-power", .name = "不良:线阻过大(重负载电压低)", .loop_resistance_mohm = 1200},
    {.id = "imitation-chip",
     .name = "不良:山寨芯片",
     .chip_maker = 2,
     .chip_model = 4,
     .chip_variant = 0x3A,
     .chip_score = 35,
     .chip_protocol_flag = 0,
     .dq_low_level_mv = 180},
    {.id = "blank-asn", .name = "不良:ASN空白", .blank_asn = true},
    {.id = "one-sided", .name = "不良:插头单面接触(未插好)", .u_contact = false},
    {.id = "clone-asn", .name = "克隆线(ASN重复)", .fixed_asn = "DYG9213J1YLGQ2V7C"},
    {.id = "instrument-fault", .name = "仪器故障", .instrument_fault = true},
};

// Both serials are 17 characters: a 3-character plant prefix, digits up to position 8, then
// characters from kSerialAlphabet.
constexpr size_t kSerialLength = 17;
// Serial characters: digits and capitals without I and O, which read like 1 and 0.
constexpr std::string_view kSerialAlphabet = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::string_view kAsnPlants[] = {"C4H", "DYG", "F0D", "G6T", "C8K", "DNP"};
constexpr std::string_view kMsnPlants[] = {"FC2", "FCK", "FD0", "FGM"};

// Clamps to the int16_t range before the cast, so 40000 becomes 32767 and -40000 becomes -32768
// instead of wrapping.
int16_t I16(long long v) { return static_cast<int16_t>(std::clamp<long long>(v, -32768, 32767)); }

// One random draw picks the plant, then five digits fill positions 3 to 7 and nine alphabet
// characters fill positions 8 to 16.
std::string DrawSerial(std::span<const std::string_view> plants, SimRandom& random) {
  std::string serial(
      plants[static_cast<size_t>(random.Between(0, static_cast<int>(plants.size()) - 1))]);
  while (serial.size() < 8) serial += static_cast<char>('0' + random.Between(0, 9));
  while (serial.size() < kSerialLength) {
    serial += kSerialAlphabet[static_cast<size_t>(
        random.Between(0, static_cast<int>(kSerialAlphabet.size()) - 1))];
  }
  return serial;
}

// Both bounds are inclusive: with limits 4750..5250 a reading of 5250 is kStatusOk and 5251 is
// kStatusOutOfLimits.
uint8_t InLimits(long long value, int lo, int hi) {
  return value >= lo && value <= hi ? kStatusOk : kStatusOutOfLimits;
}

// What one contact row of the instrument finds.
struct Contact {
  const SimCable* cable = nullptr;  // null: nothing touches these contacts
  bool powered = false;             // the output reaches the product and comes back
};

// The U side only touches the cable when the cable has u_contact; the D side always does while a
// cable is there.
Contact ContactOf(const TestFile& f, const SimCableUnit* unit, bool d_side) {
  if (unit == nullptr || unit->cable == nullptr) return {};
  const SimCable& c = *unit->cable;
  if (!d_side && !c.u_contact) return {};
  // A lone plug is only powered by a test set up for plugs; a cable test feeds the far end.
  const bool powered =
      c.form != SimCableForm::kAppleSinglePlug || f.ProductType == 1 || f.ProductType == 2;
  return {&c, powered};
}

// Whether the test also measures a U side: only interface 1, and only when the piece is absent or
// its cable is reversible.
bool UPresent(const TestFile& f, const SimCableUnit* unit) {
  return f.Interface == 1 && (unit == nullptr || unit->cable->reversible());
}

// Which status bytes a test file asks for on one side; every other one reads 1 "免测".
struct ItemSlot {
  // Pointer to the status member, so one table serves setting, looking up and judging each item.
  uint8_t SideResult::*status;
  bool tested;
};

// The status items of one side in a fixed order; quiescent current, DQ low level and ID resistance
// exist only on the D side.
std::vector<ItemSlot> Slots(const TestFile& f, bool d_side) {
  const bool apple = IsAppleProduct(f.ProductType);
  const bool lines = f.ProductType == 4;
  return {
      {&SideResult::OpenVoltageStatus, f.CheckOpenVoltage != 0},
      {&SideResult::QuiescentCurrentStatus, d_side && f.CheckQuiescentCurrent != 0},
      {&SideResult::LowLoadStatus, f.CheckLowLoadVoltage != 0},
      {&SideResult::HighLoadStatus, f.CheckHighLoadVoltage != 0},
      {&SideResult::OverVoltageStatus, f.CheckOverVoltage != 0},
      {&SideResult::MaxCurrentStatus, f.CheckOverCurrent != 0},
      {&SideResult::DpStatus, f.CheckDp != 0},
      {&SideResult::DmStatus, f.CheckDm != 0},
      {&SideResult::HostShieldStatus, f.CheckHostShield != 0},
      {&SideResult::ClientShieldStatus, f.CheckClientShield != 0},
      {&SideResult::ChipProtocolStatus, apple},
      {&SideResult::DQLowLevelStatus, d_side && apple},
      {&SideResult::ChipIdStatus, apple},
      {&SideResult::MsnStatus, apple},
      {&SideResult::AsnStatus, apple},
      {&SideResult::PowerSwitchStatus, apple},
      {&SideResult::StandbyVoltageStatus, apple && f.CheckStandbyVoltage != 0},
      {&SideResult::StandbyLoadStatus, apple && f.CheckStandbyVoltage != 0},
      {&SideResult::IDResStatus, d_side && f.CheckIDRes != 0},
      {&SideResult::GndLineStatus, lines},
      {&SideResult::VccLineStatus, lines},
  };
}

// A status missing from the table counts as not tested.
bool Tested(const TestFile& f, bool d_side, uint8_t SideResult::*status) {
  for (const ItemSlot& slot : Slots(f, d_side)) {
    if (slot.status == status) return slot.tested;
  }
  return false;
}

// A side on which nothing could be measured: every item asked for reads `status`.
SideResult UniformSide(const TestFile& f, bool d_side, uint8_t status, uint8_t orientation) {
  SideResult s;
  s.Present = 1;
  s.Orientation = orientation;
  for (const ItemSlot& slot : Slots(f, d_side)) s.*slot.status = slot.tested ? status : 1;
  s.LowLoadResistance = -1;
  s.HighLoadResistance = -1;
  s.IDResistance = 2000;
  return s;
}

struct LoadPoint {
  int ma = 0;
  int mv = 0;
};

// The electronic load set to `set_ma` on a powered product. A protected cable switches off once
// the current passes its limit; beyond the instrument's current limit the load pulls the output
// voltage down instead of getting more current.
LoadPoint Load(const TestFile& f, const SimCable& c, int set_ma) {
  // Example with 5000 mV output and a total loop of 300 mOhm: 2000 mA gives 5000 - 2000 * 300 /
  // 1000 = 4400 mV.
  set_ma = std::clamp(set_ma, 0, kSimMaxLoadMa);
  const long long out = std::max<int>(f.OutputVoltage, 0);
  const long long r = kSimSideResistanceMohm + c.loop_resistance_mohm;
  // Past the cable's own protection limit the output is cut: zero current and zero voltage.
  if (c.current_limit_ma > 0 && set_ma > c.current_limit_ma) return {};
  const int limit = f.LimitCurrent > 0 ? f.LimitCurrent : kSimMaxLoadMa;
  // Example with LimitCurrent 2000 and a load set to 3000 mA at 300 mOhm: the current stays 2000
  // and the voltage is 4400 * 2000 / 3000 = 2933 mV.
  if (set_ma > limit) {
    const long long at_limit = std::max(out - limit * r / 1000, 0LL);
    return {limit, static_cast<int>(at_limit * limit / set_ma)};
  }
  return {set_ma, static_cast<int>(std::max(out - set_ma * r / 1000, 0LL))};
}

// A voltage reading with a few millivolts of noise, never below 0.
int Noisy(int mv, SimRandom& random, int spread) {
  // A reading of 0 or less stays exactly 0, so an unpowered or cut output never shows noise.
  return mv <= 0 ? 0 : std::max(mv + random.Between(-spread, spread), 0);
}

// A measured data line against the connection the test file expects.
uint8_t JudgeLine(int measured, int expected, int resistance, int min_res, int max_res) {
  // Only connection type 10 is also judged by its resistance; any other matching type passes at
  // once.
  if (measured == expected) {
    if (measured != 10) return kStatusOk;
    return InLimits(resistance, min_res, max_res);
  }
  if (measured == 0) return kStatusOpen;
  if (measured == 3 || measured == 4 || measured == 5 || measured == 9) return kStatusShort;
  if (measured == 2) return kStatusShortToGnd;
  return kStatusConnectionError;
}

// An expected type of 4 accepts a measured 0, 2 or 3; any other expected type needs an exact
// match.
uint8_t JudgeShield(int measured, int expected) {
  const bool ok =
      expected == 4 ? (measured == 0 || measured == 2 || measured == 3) : measured == expected;
  if (ok) return kStatusOk;
  return measured == 0 ? kStatusOpen : kStatusConnectionError;
}

// What the chip must hold (ChipID, Msn, Asn: 0 any, 1 written, 2 blank) against what it holds.
uint8_t JudgeContent(int16_t rule, bool written) {
  if (rule == 1 && !written) return kStatusDataError;
  if (rule == 2 && written) return kStatusDataError;
  return kStatusOk;
}

// The over-voltage scan from the output voltage up to HighOverVoltage: the point where the
// product's protection cuts the output, coded as the layout says.
void ScanOverVoltage(const TestFile& f, const SimCable& c, SimRandom& random, SideResult& s) {
  const int out = std::max<int>(f.OutputVoltage, 0);
  const int trip =
      c.over_voltage_trip_mv > 0 ? c.over_voltage_trip_mv + random.Between(-20, 20) : 0;
  long long value;
  // No trip, or one above the scan's end: the code is 15000 plus HighOverVoltage (6000 gives
  // 21000) and the judged value HighOverVoltage + 1.
  if (trip == 0 || trip > f.HighOverVoltage) {
    s.OverVoltageCode = I16(15000LL + std::max<int>(f.HighOverVoltage, 0));
    value = f.HighOverVoltage + 1LL;
  } else if (trip < out) {
    s.OverVoltageCode = I16(-out);
    value = out - 1LL;
  } else {
    s.OverVoltageCode = I16(trip);
    value = trip;
  }
  s.OverVoltageStatus = InLimits(value, f.MinOverVoltage, f.MaxOverVoltage);
}

// The current scan: fills the load curve and finds the maximum current by the test file's
// OverCurrentMode (0 the maximum-power point, 1 the last point at or above OverCurrentVoltage).
void ScanCurrent(const TestFile& f, const SimCable& c, SimRandom& random, SideResult& s,
                 TestResult& r) {
  // Scan entries are 10 mA steps indexed by current / 10, so a scan from 500 to 3000 mA fills
  // entries 50 to 300 of the curve.
  const int first = std::clamp<int>(f.MinScanCurrent, 0, kSimMaxLoadMa) / 10;
  const int last = std::clamp<int>(f.MaxScanCurrent, 0, kSimMaxLoadMa) / 10;
  int found = -1;      // entry of the maximum current
  bool below = false;  // already past it at the first entry
  bool above = false;  // not reached by the end of the scan
  // With MinScanCurrent above MaxScanCurrent nothing is scanned and found stays -1.
  if (f.MinScanCurrent <= f.MaxScanCurrent) {
    // The search looks at the readings without their noise, as the instrument averages while it
    // steps; near a flat maximum the noise alone would otherwise pick the point.
    std::vector<LoadPoint> clean;
    for (int i = first; i <= last; ++i) {
      const LoadPoint p = Load(f, c, i * 10);
      const auto k = static_cast<size_t>(i);
      r.CurveCurrent[k] = I16(p.ma);
      r.CurveVoltage[k] = I16(Noisy(p.mv, random, 2));
      clean.push_back(p);
    }
    const int n = static_cast<int>(clean.size());
    // Mode 1 counts the leading points at or above OverCurrentVoltage; the maximum is the last of
    // them, entry first + k - 1.
    if (f.OverCurrentMode == 1) {
      int k = 0;
      while (k < n && clean[static_cast<size_t>(k)].mv >= f.OverCurrentVoltage) ++k;
      if (k == 0) {
        below = true;
      } else if (k == n) {
        above = true;
      } else {
        found = first + k - 1;
      }
    } else {
      long long best_power = -1;
      int best = 0;
      for (int k = 0; k < n; ++k) {
        const LoadPoint& p = clean[static_cast<size_t>(k)];
        const long long power = static_cast<long long>(p.ma) * p.mv;
        if (power > best_power) {
          best_power = power;
          best = k;
        }
      }
      if (best_power <= 0) {
        below = true;
      } else if (best == n - 1 && clean.back().ma == last * 10) {
        above = true;  // still rising: the maximum lies beyond the scan
      } else {
        found = first + best;
      }
    }
  }
  long long value;
  // Below: entry 50 gives code -500 and value 499; above: entry 300 gives code 13000 and value
  // 3001, both judged against the limits.
  if (below) {
    s.MaxCurrentCode = I16(-first * 10);
    value = first * 10 - 1LL;
  } else if (above) {
    s.MaxCurrentCode = I16(10000 + last * 10);
    value = last * 10 + 1LL;
  } else if (found >= 0) {
    s.MaxCurrentCode = r.CurveCurrent[static_cast<size_t>(found)];
    value = s.MaxCurrentCode;
  } else {
    s.MaxCurrentCode = 0;  // an empty scan measured nothing
    // LLONG_MIN lies below any int lower limit, so an empty scan always reads out of limits.
    value = LLONG_MIN;
  }
  s.MaxCurrentStatus = InLimits(value, f.MinOverCurrent, f.MaxOverCurrent);
}

// One load step (light or heavy): reading, optional correction by the side's resistance from
// the test file, and the loop resistance worked out from the drop.
void MeasureLoad(const TestFile& f, const SimCable& c, int set_ma, bool d_side, SimRandom& random,
                 int16_t& current, int16_t& voltage, float& resistance) {
  const LoadPoint p = Load(f, c, set_ma);
  int mv = Noisy(p.mv, random, 3);
  // The correction adds current times the side's resistance: 2000 mA with DSideRes 50 adds 100 mV.
  if (f.AdjustResult != 0 && p.ma > 0) mv += p.ma * (d_side ? f.DSideRes : f.USideRes) / 1000;
  current = I16(p.ma);
  voltage = I16(mv);
  // The drop from the set output voltage over the current: the loop through the instrument and
  // the product, less what the correction took away.
  resistance = -1;
  if (p.ma > 0) {
    // Millivolts over milliamps give ohms: (5000 - 4400) / 2000 = 0.3; a reading above the set
    // output is held at 0.
    resistance =
        std::max(0.0f, static_cast<float>(f.OutputVoltage - mv) / static_cast<float>(p.ma));
  }
}

SideResult MeasureSide(const TestFile& f, const SimCableUnit& unit, bool d_side,
                       const SideResult* d, SimRandom& random, TestResult& r) {
  const Contact contact = ContactOf(f, &unit, d_side);
  // The U side sees the plug the other way round: orientation 1 becomes 2 and 2 becomes 1.
  const uint8_t orientation =
      static_cast<uint8_t>(d_side ? unit.orientation : 3 - unit.orientation);
  if (contact.cable == nullptr) return UniformSide(f, d_side, kStatusOpen, orientation);
  const SimCable& c = *contact.cable;
  const bool p = contact.powered;
  const auto tested = [&](uint8_t SideResult::*status) { return Tested(f, d_side, status); };
  const int out = std::max<int>(f.OutputVoltage, 0);

  // Starts from every asked item reading open, so items skipped below for lack of power stay open.
  SideResult s = UniformSide(f, d_side, kStatusOpen, orientation);
  if (p) {
    s.OpenVoltage = I16(std::max(out - 4 - random.Between(0, 4), 0));
    s.SideVoltage = s.OpenVoltage;
  }
  if (tested(&SideResult::OpenVoltageStatus) && p) {
    s.OpenVoltageStatus = InLimits(s.OpenVoltage, f.MinOpenVoltage, f.MaxOpenVoltage);
  }
  if (tested(&SideResult::QuiescentCurrentStatus) && p) {
    s.QuiescentCurrent = I16(c.quiescent_current + random.Between(0, 4));
    s.QuiescentCurrentStatus =
        InLimits(s.QuiescentCurrent, f.MinQuiescentCurrent, f.MaxQuiescentCurrent);
  }
  if (tested(&SideResult::LowLoadStatus) && p) {
    MeasureLoad(f, c, f.LowLoadCurrent, d_side, random, s.MeasuredLowLoadCurrent, s.LowLoadVoltage,
                s.LowLoadResistance);
    s.LowLoadStatus = InLimits(s.LowLoadVoltage, f.MinLowLoadVoltage, f.MaxLowLoadVoltage);
  }
  if (tested(&SideResult::HighLoadStatus) && p) {
    MeasureLoad(f, c, f.HighLoadCurrent, d_side, random, s.MeasuredHighLoadCurrent,
                s.HighLoadVoltage, s.HighLoadResistance);
    s.HighLoadStatus = InLimits(s.HighLoadVoltage, f.MinHighLoadVoltage, f.MaxHighLoadVoltage);
  }
  if (tested(&SideResult::OverVoltageStatus) && p) {
    // Only the D side runs the scans; the U side copies them, so `d` must be non-null whenever the
    // U side is measured.
    if (d_side) {
      ScanOverVoltage(f, c, random, s);
    } else {
      s.OverVoltageCode = d->OverVoltageCode;
      s.OverVoltageStatus = d->OverVoltageStatus;
    }
  }
  if (tested(&SideResult::MaxCurrentStatus) && p) {
    if (d_side) {
      ScanCurrent(f, c, random, s, r);
    } else {
      s.MaxCurrentCode = d->MaxCurrentCode;
      s.MaxCurrentStatus = d->MaxCurrentStatus;
    }
  }

  // Data lines: without the far end a lone plug's lines lead nowhere.
  if (tested(&SideResult::DpStatus)) {
    s.DpConnection = p ? c.dp_connection : 0;
    if (s.DpConnection == 10) s.DpResistance = c.dp_resistance + random.Between(0, 2);
    s.DpStatus = JudgeLine(s.DpConnection, f.DpType, s.DpResistance, f.MinDpRes, f.MaxDpRes);
  }
  if (tested(&SideResult::DmStatus)) {
    s.DmConnection = p ? c.dm_connection : 0;
    if (s.DmConnection == 10) s.DmResistance = c.dm_resistance + random.Between(0, 2);
    s.DmStatus = JudgeLine(s.DmConnection, f.DmType, s.DmResistance, f.MinDmRes, f.MaxDmRes);
  }
  if (tested(&SideResult::HostShieldStatus)) {
    s.HostShield = static_cast<uint8_t>(c.host_shield);
    s.HostShieldStatus = JudgeShield(c.host_shield, f.HostShieldType);
  }
  if (tested(&SideResult::ClientShieldStatus)) {
    s.ClientShield = static_cast<uint8_t>(c.client_shield);
    s.ClientShieldStatus = JudgeShield(c.client_shield, f.ClientShieldType);
  }

  // The chip answers on the ID bus whether or not the power path is complete.
  if (tested(&SideResult::ChipProtocolStatus)) {
    if (!c.has_chip) {
      s.ChipProtocolStatus = kStatusNoResponse;
    } else {
      s.ChipProtocolFlag = c.chip_protocol_flag;
      s.ChipProtocolStatus =
          c.chip_protocol_flag == 0 && f.ChipVersion != 0 ? kStatusProtocolText : kStatusOk;
    }
  }
  if (tested(&SideResult::DQLowLevelStatus)) {
    if (!c.has_chip) {
      s.DQLowLevelStatus = kStatusNoResponse;
    } else {
      s.DQLowLevel = I16(c.dq_low_level_mv + random.Between(0, 15));
      s.DQLowLevelStatus = InLimits(s.DQLowLevel, 0, f.MaxDQLowLevel);
    }
  }
  if (tested(&SideResult::ChipIdStatus)) {
    if (!c.has_chip) {
      s.ChipIdStatus = s.MsnStatus = s.AsnStatus = kStatusNoResponse;
    } else if (!d_side) {
      // The same chip whichever way round: the U side repeats what the D side read.
      s.ChipIdReply = d->ChipIdReply;
      s.ChipId = d->ChipId;
      s.ChipInfoReply = d->ChipInfoReply;
      s.ChipInfo = d->ChipInfo;
      s.MsnReply = d->MsnReply;
      s.MsnText = d->MsnText;
      s.AsnReply = d->AsnReply;
      s.AsnText = d->AsnText;
      s.ChipIdStatus = d->ChipIdStatus;
      s.MsnStatus = d->MsnStatus;
      s.AsnStatus = d->AsnStatus;
    } else {
      s.ChipIdReply = kChipIdReplyOk;
      s.ChipId = unit.chip_id;
      s.ChipInfoReply = kChipInfoReplyOk;
      s.ChipInfo = unit.chip_info;
      s.MsnReply = kMsnReplyOk;
      SetText(s.MsnText, unit.msn);
      s.AsnReply = kAsnReplyOk;
      SetText(s.AsnText, unit.asn);
      // JudgeContent rule 1 needs written content, rule 2 blank; ChipID is always treated as
      // written.
      s.ChipIdStatus = JudgeContent(f.ChipID, true);
      s.MsnStatus = JudgeContent(f.Msn, !unit.msn.empty());
      s.AsnStatus = JudgeContent(f.Asn, !unit.asn.empty());
    }
    // Maker, model, variant and score are only filled when the test file has CheckSolution set.
    if (c.has_chip && f.CheckSolution != 0) {
      s.ChipMaker = c.chip_maker;
      s.ChipModel = c.chip_model;
      s.ChipVariant = c.chip_variant;
      s.ChipScore = c.chip_score;
    }
  }
  if (tested(&SideResult::PowerSwitchStatus) && p) {
    // Without a chip nothing switches the supply: it is on all the time, like a shorted switch.
    s.PowerSwitchStatus = c.has_chip ? kStatusOk : kStatusShort;
  }
  if (tested(&SideResult::StandbyVoltageStatus) && p) {
    if (c.has_chip) {
      // With a chip the standby output sits 320 to 330 mV under the output and the standby load
      // reads 1300 to 1330 mV.
      s.StandbyVoltage = I16(std::max(out - 320 - random.Between(0, 10), 0));
      s.StandbyLoadVoltage = I16(1300 + random.Between(0, 30));
    } else {
      // Without a chip nothing switches, so standby equals the open voltage and the standby load
      // is the 100 mA load reading.
      s.StandbyVoltage = s.OpenVoltage;
      s.StandbyLoadVoltage = I16(Noisy(Load(f, c, 100).mv, random, 3));
    }
    s.StandbyVoltageStatus = InLimits(s.StandbyVoltage, f.MinStandbyVoltage, f.MaxStandbyVoltage);
    s.StandbyLoadStatus =
        InLimits(s.StandbyLoadVoltage, f.MinStandbyLoadVoltage, f.MaxStandbyLoadVoltage);
  }
  if (tested(&SideResult::IDResStatus)) {
    s.IDResistance = I16(c.id_resistance);
    // An ID resistance above 1000 reads open whatever the limits say.
    s.IDResStatus = c.id_resistance > 1000 ? uint8_t{kStatusOpen}
                                           : InLimits(c.id_resistance, f.MinIDRes, f.MaxIDRes);
  }
  if (tested(&SideResult::GndLineStatus)) s.GndLineStatus = p ? kStatusOk : kStatusGndOpen;
  if (tested(&SideResult::VccLineStatus)) s.VccLineStatus = p ? kStatusOk : kStatusOpen;
  return s;
}

// A side whose Present is 0 counts as passed; otherwise every item must read kStatusOk or
// kStatusExempt.
bool SidePassed(const TestFile& f, const SideResult& s, bool d_side) {
  if (s.Present == 0) return true;
  for (const ItemSlot& slot : Slots(f, d_side)) {
    const uint8_t status = s.*slot.status;
    if (status != kStatusOk && status != kStatusExempt) return false;
  }
  return true;
}

// Appends SimIdBusCrc8 of all bytes so far as the last byte.
std::vector<uint8_t> WithCrc(std::vector<uint8_t> bytes) {
  bytes.push_back(SimIdBusCrc8(bytes));
  return bytes;
}

// A text answer: the reply code, the text padded with zeros to 20 bytes, the CRC (22 bytes).
std::vector<uint8_t> TextReply(uint8_t code, const std::string& text) {
  std::vector<uint8_t> bytes(21, 0);
  bytes[0] = code;
  // Text beyond 20 bytes is cut; shorter text leaves the remaining bytes zero.
  std::copy_n(text.begin(), std::min<size_t>(text.size(), 20), bytes.begin() + 1);
  return WithCrc(std::move(bytes));
}

}  // namespace

uint64_t SimRandom::Next() {
  // Adds a fixed odd constant to the state and mixes it with two multiply and xor-shift rounds, so
  // a given state gives the same sequence every time.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

int SimRandom::Between(int lo, int hi) {
  // Both ends are inclusive; the span is worked out in 64 bits so a range as wide as the whole int
  // range does not overflow.
  const auto span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo + 1);
  return static_cast<int>(lo + static_cast<int64_t>(Next() % span));
}

std::span<const SimCable> SimCableCatalogue() { return kCatalogue; }

const SimCable* FindSimCable(std::string_view id) {
  for (const SimCable& cable : kCatalogue) {
    if (cable.id == id) return &cable;
  }
  return nullptr;
}

SimCableUnit DrawCableUnit(const SimCable& cable, SimRandom& random) {
  SimCableUnit unit;
  unit.cable = &cable;
  // Orientation is 1 or 2, never 0, which SimulateTest reserves for sides without a piece.
  unit.orientation = static_cast<uint8_t>(random.Between(1, 2));
  for (uint8_t& b : unit.chip_id) b = static_cast<uint8_t>(random.Between(0, 255));
  // Information block: model and variant, a fixed capability part, then bytes of the piece.
  unit.chip_info = {cable.chip_model, cable.chip_variant, 0x00, 0x0F, 0x06};
  for (size_t i = 5; i < unit.chip_info.size(); ++i) {
    unit.chip_info[i] = static_cast<uint8_t>(random.Between(0, 255));
  }
  unit.msn = DrawSerial(kMsnPlants, random);
  // The ASN is drawn in every case, so each cable takes the same number of random draws and later
  // draws stay in step.
  const std::string asn = DrawSerial(kAsnPlants, random);
  if (cable.blank_asn) {
    unit.asn.clear();
  } else if (!cable.fixed_asn.empty()) {
    unit.asn = std::string(cable.fixed_asn);
  } else {
    unit.asn = asn;
  }
  return unit;
}

TestResult SimulateTest(const TestFile& file, int16_t index, const SimCableUnit* unit,
                        SimRandom& random) {
  TestResult r;
  r.ResultSize = kTestResultTag;
  r.HasResult = 1;
  r.TestFileIndex = index;
  r.File = file;
  const bool u_present = UPresent(file, unit);

  // No piece inserted: every asked item reads open and the test fails.
  if (unit == nullptr || unit->cable == nullptr) {
    r.DSide = UniformSide(file, true, kStatusOpen, 0);
    if (u_present) r.USide = UniformSide(file, false, kStatusOpen, 0);
    r.Passed = 0;
    return r;
  }
  // An instrument fault reads every asked item as not tested and fails without measuring.
  if (unit->cable->instrument_fault) {
    r.InstrumentFault = 1;
    r.DSide = UniformSide(file, true, kStatusNotTested, 0);
    if (u_present) r.USide = UniformSide(file, false, kStatusNotTested, 0);
    r.Passed = 0;
    return r;
  }
  // The D side comes first because the U side copies its scans and chip readings.
  r.DSide = MeasureSide(file, *unit, true, nullptr, random, r);
  if (u_present) r.USide = MeasureSide(file, *unit, false, &r.DSide, random, r);
  r.Passed = SidePassed(file, r.DSide, true) && SidePassed(file, r.USide, false) ? 1 : 0;
  return r;
}

std::vector<SimFrame> SimulateChipTraffic(const TestFile& file, const SimCableUnit* unit,
                                          SimRandom& random) {
  std::vector<SimFrame> frames;
  if (!IsAppleProduct(file.ProductType)) return frames;
  // The same dialogue the bench's single requests have, on contact A of each row.
  bool identified = false;
  // Each sent frame is recorded before its reply; a request that gets no reply leaves only the
  // sent frame.
  const auto exchange = [&](uint32_t line, std::vector<uint8_t> request) {
    std::vector<uint8_t> reply = SimIdBusAnswer(unit, line, request, identified);
    frames.push_back({rspIdBusSent, std::move(request)});
    if (!reply.empty()) frames.push_back({rspIdBusReceived, std::move(reply)});
  };
  const auto read_id = [&](uint32_t line) {
    // Random bytes are drawn from 0 to 254, so 255 never appears in them.
    const auto r1 = static_cast<uint8_t>(random.Between(0, 254));
    const auto r2 = static_cast<uint8_t>(random.Between(0, 254));
    exchange(line, WithCrc({0x74, r1, r2}));
  };

  // The ID is read first: the requests after it get replies only once SimIdBusAnswer has set
  // `identified`.
  read_id(0);
  exchange(0, {0x76, 0x10});
  exchange(0, {0x78, 0x0F});
  exchange(0, {0x7A, 0xB3});
  if (UPresent(file, unit)) read_id(2);
  return frames;
}

bool SimChipOnLine(const SimCableUnit* unit, uint32_t line) {
  if (unit == nullptr || unit->cable == nullptr || !unit->cable->has_chip) return false;
  const SimCable& c = *unit->cable;
  switch (line) {
    case 0:
    case 1:
      return true;
    case 2:
    case 3:
      return c.reversible() && c.u_contact;
    default:
      return false;
  }
}

std::vector<uint8_t> SimIdBusAnswer(const SimCableUnit* unit, uint32_t line,
                                    std::span<const uint8_t> request, bool& identified) {
  if (!SimChipOnLine(unit, line) || request.empty()) return {};
  // Requests 0x70 and 0x74 are 4 bytes long and all others 2; the CRC covers every byte but the
  // last.
  const size_t length = request[0] == 0x70 || request[0] == 0x74 ? 4 : 2;
  if (request.size() != length || SimIdBusCrc8(request.first(length - 1)) != request.back()) {
    return {};
  }
  const SimCable& c = *unit->cable;
  switch (request[0]) {
    case 0x70:
      return WithCrc({0x71, request[1]});
    case 0x74: {
      // Sets the flag shared across one dialogue; without it the 0x72 to 0x7A requests below get
      // no reply.
      identified = true;
      std::vector<uint8_t> reply = {kChipIdReplyOk};
      reply.insert(reply.end(), unit->chip_id.begin(), unit->chip_id.end());
      return WithCrc(std::move(reply));
    }
    default:
      break;
  }
  if (!identified) return {};
  switch (request[0]) {
    case 0x72:
      // A chip whose protocol flag is 0 does not answer 0x72.
      if (c.chip_protocol_flag == 0) return {};
      return WithCrc({0x73, c.chip_model, c.chip_variant});
    case 0x76: {
      std::vector<uint8_t> reply = {kChipInfoReplyOk};
      reply.insert(reply.end(), unit->chip_info.begin(), unit->chip_info.end());
      return WithCrc(std::move(reply));
    }
    case 0x78:
      return TextReply(kMsnReplyOk, unit->msn);
    case 0x7A:
      return TextReply(kAsnReplyOk, unit->asn);
    default:
      return {};
  }
}

std::chrono::milliseconds SimTestDuration(const TestFile& f) {
  // Example: open voltage, light load and heavy load with SampleTime 200 give 500 + 100 + 150 +
  // 350 = 1100 ms, raised to the 1500 ms minimum.
  int ms = 500;  // contact check and set-up
  if (f.CheckOpenVoltage) ms += 100;
  if (f.CheckQuiescentCurrent) ms += 150;
  if (f.CheckLowLoadVoltage) ms += 150;
  if (f.CheckHighLoadVoltage) ms += 150 + std::clamp<int>(f.SampleTime, 0, 1000);
  if (f.CheckOverVoltage) ms += 400;
  if (f.CheckOverCurrent) ms += 600;
  if (f.CheckDp) ms += 80;
  if (f.CheckDm) ms += 80;
  if (f.CheckHostShield) ms += 50;
  if (f.CheckClientShield) ms += 50;
  if (IsAppleProduct(f.ProductType)) ms += 300;
  if (IsAppleProduct(f.ProductType) && f.CheckStandbyVoltage) ms += 200;
  if (f.CheckIDRes) ms += 80;
  if (f.Interface == 1) ms += 200;
  return std::chrono::milliseconds(std::clamp(ms, 1500, 3000));
}

std::chrono::milliseconds SimAutoStartDelay(const TestFile& f) {
  static constexpr int kDelays[] = {300, 600, 1000, 1500, 2000};
  // StartTime outside 0..4 is clamped first: 7 gives 2000 ms and -1 gives 300 ms.
  return std::chrono::milliseconds(kDelays[std::clamp<int>(f.StartTime, 0, 4)]);
}

bool SimStartsOnInsertion(const TestFile& f, const SimCable& cable) {
  switch (f.AutoStart) {
    case 3:
    case 4:
      return true;
    case 1:
    case 2:
      // Modes 1 and 2 only start on cables that draw quiescent current, so usb-data, which draws
      // 0, never starts itself.
      return cable.quiescent_current > 0;
    default:
      return false;
  }
}

uint8_t SimIdBusCrc8(std::span<const uint8_t> bytes) {
  // Starts at 0xFF and shifts out the low bit first, xoring 0x8C whenever a 1 falls out.
  uint8_t crc = 0xFF;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint8_t>((crc & 1) ? (crc >> 1) ^ 0x8C : crc >> 1);
    }
  }
  return crc;
}

}  // namespace kq
