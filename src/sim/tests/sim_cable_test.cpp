/*
 * Tests the simulated cable catalogue and the engine that tests one piece of cable. DrawCableUnit
 * turns a catalogue entry into a concrete piece with serials, chip ID and orientation.
 * SimulateTest then runs a test file against that piece and fills a TestResult with per-side
 * readings, item statuses and load curves. The helpers Unit and RunOnce hand one SimRandom first
 * to the draw and then to the test, so a seed fixes both the piece and the measurement noise,
 * which lets tests compare two runs exactly. Later tests check the chip-bus frames of
 * SimulateChipTraffic with their CRC, and the rules for test duration and auto-start.
 */
#include "sim/sim_cable.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "sim/sim_instrument.h"
#include "sim/tests/result_failures.h"

namespace kq {
namespace {

using testing::Failures;

// Tests start from the first test file of a new instrument and change only the fields they
// examine, so each expectation depends on those fields alone.
TestFile FactoryFile() { return NewInstrumentSettings().TestFiles[0]; }

// Draws one piece from catalogue entry id; the piece depends on the generator's state, so a fresh
// generator with a given seed repeats it.
SimCableUnit Unit(std::string_view id, SimRandom& random) {
  const SimCable* cable = FindSimCable(id);
  EXPECT_NE(cable, nullptr) << id;
  return DrawCableUnit(*cable, random);
}

// One test of a fresh piece of cable `id` with `file`.
TestResult RunOnce(std::string_view id, const TestFile& file, uint64_t seed = 7) {
  // The same generator draws the piece and then supplies the test's noise, so equal seeds give
  // equal results and a different seed changes both.
  SimRandom random(seed);
  const SimCableUnit unit = Unit(id, random);
  // Test file index 0 is only copied into the result's TestFileIndex, as the next tests show with
  // 12.
  return SimulateTest(file, 0, &unit, random);
}

TEST(SimCableCatalogueTest, EveryCableHasAUniqueIdANameAndIsFound) {
  std::set<std::string_view> ids;
  // Inserting into the set reports whether the id was new, which catches duplicates; FindSimCable
  // must return the catalogue's own element, checked by address.
  for (const SimCable& cable : SimCableCatalogue()) {
    EXPECT_TRUE(ids.insert(cable.id).second) << cable.id;
    EXPECT_FALSE(cable.name.empty()) << cable.id;
    EXPECT_EQ(FindSimCable(cable.id), &cable);
  }
  // The cables the tests below pick by name must all be in the catalogue.
  for (const char* id : {"apple-data", "apple-charge", "apple-plug", "usb-data", "open-dp",
                         "short-dp-dm", "weak-power", "imitation-chip", "blank-asn", "one-sided",
                         "instrument-fault", "clone-asn"}) {
    EXPECT_TRUE(ids.count(id)) << id;
  }
  EXPECT_EQ(FindSimCable("no-such-cable"), nullptr);
  EXPECT_EQ(FindSimCable("apple-data")->name, "苹果数据线(良品)");
}

TEST(SimCableUnitTest, SerialsAreNewForEveryPieceExceptTheClonesAndBlankWhereTheChipIsBlank) {
  SimRandom random(1);
  std::set<std::string> asns, msns;
  // Fifty draws from one generator: each serial is 17 characters of digits and capital letters, no
  // ASN or MSN repeats, and the orientation is 1 or 2.
  for (int i = 0; i < 50; ++i) {
    const SimCableUnit unit = Unit("apple-data", random);
    ASSERT_EQ(unit.asn.size(), 17u);
    ASSERT_EQ(unit.msn.size(), 17u);
    for (char ch : unit.asn + unit.msn) {
      EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z')) << unit.asn;
    }
    asns.insert(unit.asn);
    msns.insert(unit.msn);
    EXPECT_TRUE(unit.orientation == 1 || unit.orientation == 2);
  }
  EXPECT_EQ(asns.size(), 50u);
  EXPECT_EQ(msns.size(), 50u);

  // Two clone-asn pieces carry the same fixed ASN yet different chip IDs, while a blank-asn piece
  // carries an empty ASN.
  const SimCableUnit first_clone = Unit("clone-asn", random);
  const SimCableUnit second_clone = Unit("clone-asn", random);
  EXPECT_EQ(first_clone.asn, "DYG9213J1YLGQ2V7C");
  EXPECT_EQ(second_clone.asn, first_clone.asn);
  EXPECT_NE(second_clone.chip_id, first_clone.chip_id);
  EXPECT_EQ(Unit("blank-asn", random).asn, "");

  // The same seed draws the same pieces.
  SimRandom a(99), b(99);
  EXPECT_EQ(Unit("apple-data", a).asn, Unit("apple-data", b).asn);
}

TEST(SimulateTestTest, SameSeedGivesTheSameResultAnotherSeedOtherReadings) {
  TestFile file = FactoryFile();
  // Both scans are switched on so that the curve and scan readings take part in the comparison;
  // the second seed must change at least one reading and still pass every item.
  file.CheckOverCurrent = 1;
  file.CheckOverVoltage = 1;
  EXPECT_EQ(RunOnce("apple-data", file, 5), RunOnce("apple-data", file, 5));
  const TestResult other = RunOnce("apple-data", file, 6);
  EXPECT_NE(RunOnce("apple-data", file, 5), other);
  EXPECT_EQ(Failures(other), "");
}

TEST(SimulateTestTest, ResultCarriesTheTestFileAndReadingsAroundItsSettings) {
  const TestFile file = FactoryFile();
  SimRandom random(3);
  const SimCableUnit unit = Unit("apple-data", random);
  // The generator continues after the draw, and the index 12 must come back unchanged in
  // TestFileIndex.
  const TestResult r = SimulateTest(file, 12, &unit, random);

  EXPECT_EQ(r.ResultSize, 2748);
  EXPECT_EQ(r.HasResult, 1);
  EXPECT_EQ(r.Passed, 1);
  EXPECT_EQ(r.InstrumentFault, 0);
  EXPECT_EQ(r.TestFileIndex, 12);
  EXPECT_EQ(r.File, file);
  const SideResult& d = r.DSide;
  EXPECT_EQ(d.Present, 1);
  EXPECT_EQ(r.USide.Present, 1);
  EXPECT_EQ(d.Orientation, unit.orientation);
  // The U side reports the other orientation: 3 − 1 = 2 and 3 − 2 = 1.
  EXPECT_EQ(r.USide.Orientation, 3 - unit.orientation);

  // 5 V out; 116 mΩ inside the instrument and 250 mΩ of cable.
  EXPECT_GE(d.OpenVoltage, 4990);
  EXPECT_LT(d.OpenVoltage, 5000);
  EXPECT_EQ(d.SideVoltage, d.OpenVoltage);
  EXPECT_GE(d.QuiescentCurrent, 35);
  EXPECT_LE(d.QuiescentCurrent, 39);
  EXPECT_EQ(d.MeasuredLowLoadCurrent, 200);
  // The total of 366 mΩ sets the loaded voltages: at 200 mA the drop is 200 × 0.366 ≈ 73 mV,
  // giving about 4927 mV; at 1000 mA it is 366 mV, giving about 4634 mV.
  EXPECT_NEAR(d.LowLoadVoltage, 5000 - 200 * 0.366, 4);
  // The same few millivolts of noise weigh more at the light load: 4 mV / 200 mA is 0.02 Ω but 4
  // mV / 1000 mA is 0.004 Ω, hence the looser tolerance here than for the heavy load.
  EXPECT_NEAR(d.LowLoadResistance, 0.366, 0.02);
  EXPECT_EQ(d.MeasuredHighLoadCurrent, 1000);
  EXPECT_NEAR(d.HighLoadVoltage, 5000 - 1000 * 0.366, 4);
  EXPECT_NEAR(d.HighLoadResistance, 0.366, 0.005);
  EXPECT_EQ(d.DpConnection, 10);
  EXPECT_GE(d.DpResistance, 14);
  EXPECT_LE(d.DpResistance, 16);
  EXPECT_EQ(d.DmConnection, 10);
  EXPECT_LE(d.DQLowLevel, file.MaxDQLowLevel);
  EXPECT_EQ(d.ChipProtocolFlag, 1);
  EXPECT_EQ(d.ChipIdReply, kChipIdReplyOk);
  EXPECT_EQ(d.ChipId, unit.chip_id);
  EXPECT_EQ(d.ChipInfoReply, kChipInfoReplyOk);
  EXPECT_EQ(d.ChipInfo, unit.chip_info);
  EXPECT_EQ(d.MsnReply, kMsnReplyOk);
  EXPECT_EQ(GetText(d.MsnText), unit.msn);
  EXPECT_EQ(d.AsnReply, kAsnReplyOk);
  EXPECT_EQ(GetText(d.AsnText), unit.asn);
  EXPECT_EQ(ChipModelName(d.ChipMaker, d.ChipModel, d.ChipVariant), "原装C48");
  EXPECT_EQ(d.ChipScore, 98);
  EXPECT_GE(d.StandbyVoltage, file.MinStandbyVoltage);
  EXPECT_LE(d.StandbyLoadVoltage, file.MaxStandbyLoadVoltage);
  // Neither scan was asked for.
  EXPECT_EQ(d.OverVoltageStatus, kStatusExempt);
  EXPECT_EQ(d.MaxCurrentStatus, kStatusExempt);
  // With no current scan the load curve is left all zeros.
  EXPECT_EQ(r.CurveCurrent, (std::array<int16_t, kCurvePoints>{}));

  // The correction adds back what the instrument's own resistance took: the same piece and the
  // same noise read exactly I × DSideRes higher.
  TestFile adjusted = file;
  adjusted.AdjustResult = 1;
  adjusted.DSideRes = 100;
  // Reseeding with 3 draws the same piece and the same noise, so the correction is the only
  // difference between the two results.
  SimRandom again(3);
  const SimCableUnit same = Unit("apple-data", again);
  const TestResult a = SimulateTest(adjusted, 12, &same, again);
  // With DSideRes as 100 mΩ the correction adds 200 mA × 0.1 Ω = 20 mV at the light load and 1000
  // mA × 0.1 Ω = 100 mV at the heavy load.
  EXPECT_EQ(a.DSide.LowLoadVoltage, d.LowLoadVoltage + 20);
  EXPECT_EQ(a.DSide.HighLoadVoltage, d.HighLoadVoltage + 100);
  // A higher voltage at the same current leaves a smaller drop, so the computed resistance falls.
  EXPECT_LT(a.DSide.HighLoadResistance, d.HighLoadResistance);
}

TEST(SimulateTestTest, SwitchedOffItemsReadExempt) {
  // Each case names a test-file switch, the statuses that switch governs, and a cable that shows a
  // real verdict on those items while the switch is on.
  struct Case {
    uint8_t TestFile::*check;
    std::vector<uint8_t SideResult::*> statuses;
    const char* cable;  // one that passes or fails on the item when it is on
  };
  const std::vector<Case> cases = {
      {&TestFile::CheckOpenVoltage, {&SideResult::OpenVoltageStatus}, "apple-data"},
      {&TestFile::CheckQuiescentCurrent, {&SideResult::QuiescentCurrentStatus}, "apple-data"},
      {&TestFile::CheckLowLoadVoltage, {&SideResult::LowLoadStatus}, "apple-data"},
      {&TestFile::CheckHighLoadVoltage, {&SideResult::HighLoadStatus}, "weak-power"},
      {&TestFile::CheckDp, {&SideResult::DpStatus}, "open-dp"},
      {&TestFile::CheckDm, {&SideResult::DmStatus}, "apple-data"},
      {&TestFile::CheckStandbyVoltage,
       {&SideResult::StandbyVoltageStatus, &SideResult::StandbyLoadStatus},
       "apple-data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cable);
    TestFile file = FactoryFile();
    // The factory file has every listed switch on, so clearing it is a real change.
    ASSERT_EQ(file.*c.check, 1);
    const TestResult on = RunOnce(c.cable, file);
    file.*c.check = 0;
    const TestResult off = RunOnce(c.cable, file);
    for (auto status : c.statuses) {
      // Switched off, an item reads exempt on both sides and no longer counts against Passed.
      EXPECT_NE(on.DSide.*status, kStatusExempt);
      EXPECT_EQ(off.DSide.*status, kStatusExempt);
      EXPECT_EQ(off.USide.*status, kStatusExempt);
    }
    EXPECT_EQ(off.Passed, 1) << Failures(off);
  }

  // The chip items belong to Apple products only.
  TestFile ordinary = FactoryFile();
  ordinary.ProductType = 5;
  const TestResult r = RunOnce("usb-data", ordinary);
  EXPECT_EQ(r.Passed, 1) << Failures(r);
  for (auto status : {&SideResult::ChipProtocolStatus, &SideResult::DQLowLevelStatus,
                      &SideResult::ChipIdStatus, &SideResult::MsnStatus, &SideResult::AsnStatus,
                      &SideResult::PowerSwitchStatus, &SideResult::StandbyVoltageStatus}) {
    EXPECT_EQ(r.DSide.*status, kStatusExempt);
  }
  // No ASN request is made for such a product, so its reply field stays 0.
  EXPECT_EQ(r.DSide.AsnReply, 0);
}

TEST(SimulateTestTest, ReadingsOutsideTightenedLimitsAreOutOfLimits) {
  // Each case tightens one limit past what the sound cable reads and names the status that must
  // then turn out of limits.
  struct Case {
    const char* name;
    std::function<void(TestFile&)> tighten;
    uint8_t SideResult::*status;
    const char* cable = "apple-data";
  };
  const std::vector<Case> cases = {
      {"open voltage", [](TestFile& f) { f.MaxOpenVoltage = 4900; },
       &SideResult::OpenVoltageStatus},
      {"quiescent current", [](TestFile& f) { f.MinQuiescentCurrent = 100; },
       &SideResult::QuiescentCurrentStatus},
      {"light load", [](TestFile& f) { f.MinLowLoadVoltage = 4950; }, &SideResult::LowLoadStatus},
      {"heavy load", [](TestFile& f) { f.MaxHighLoadVoltage = 4600; }, &SideResult::HighLoadStatus},
      {"D+ resistance", [](TestFile& f) { f.MaxDpRes = 5; }, &SideResult::DpStatus},
      {"DQ low level", [](TestFile& f) { f.MaxDQLowLevel = 50; }, &SideResult::DQLowLevelStatus},
      {"standby", [](TestFile& f) { f.MinStandbyVoltage = 4900; },
       &SideResult::StandbyVoltageStatus},
      {"over-voltage",
       [](TestFile& f) {
         f.CheckOverVoltage = 1;
         f.MaxOverVoltage = 6000;
       },
       &SideResult::OverVoltageStatus},
      {"maximum current",
       [](TestFile& f) {
         f.CheckOverCurrent = 1;
         f.MaxOverCurrent = 1500;
       },
       &SideResult::MaxCurrentStatus},
      {"Type-C resistor",
       [](TestFile& f) {
         f.CheckIDRes = 1;
         f.MaxIDRes = 50;
       },
       &SideResult::IDResStatus, "typec-data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFile file = FactoryFile();
    // Both scans are on in every case so their statuses are real verdicts; the Type-C resistor
    // check is on only for the typec-data case.
    file.CheckOverVoltage = file.CheckOverCurrent = 1;
    file.CheckIDRes = std::string_view(c.cable) == "typec-data";
    const TestResult sound = RunOnce(c.cable, file);
    // The untightened run must pass with an Ok status, so the later verdict comes from the
    // tightened limit alone: for example, open voltage of at least 4990 mV exceeds MaxOpenVoltage
    // 4900, the heavy-load reading near 4634 mV exceeds MaxHighLoadVoltage 4600, and the
    // over-voltage code near 6200 exceeds MaxOverVoltage 6000.
    EXPECT_EQ(sound.DSide.*c.status, kStatusOk);
    EXPECT_EQ(sound.Passed, 1) << Failures(sound);
    c.tighten(file);
    const TestResult tight = RunOnce(c.cable, file);
    EXPECT_EQ(tight.DSide.*c.status, kStatusOutOfLimits);
    // One out-of-limits item is enough to fail the whole result.
    EXPECT_EQ(tight.Passed, 0);
  }
}

TEST(SimulateTestTest, OnlyADoubleSidedTestOfAReversiblePlugHasAUSide) {
  TestFile single = FactoryFile();
  // Interface 0 asks for a single-sided test, which leaves USide default-constructed even for a
  // reversible plug.
  single.Interface = 0;
  for (const char* id : {"apple-data", "one-sided"}) {
    SCOPED_TRACE(id);
    const TestResult r = RunOnce(id, single);
    EXPECT_EQ(r.USide, SideResult{});
    EXPECT_EQ(r.Passed, 1) << Failures(r);
  }
  // usb-data gets no U side even in the factory file's double-sided test, while one-sided still
  // has one present.
  EXPECT_EQ(RunOnce("usb-data", FactoryFile()).USide, SideResult{});
  EXPECT_EQ(RunOnce("one-sided", FactoryFile()).USide.Present, 1);
}

TEST(SimulateTestTest, OverVoltageScanFindsTheProtectionOrReportsAboveTheScan) {
  TestFile file = FactoryFile();
  file.CheckOverVoltage = 1;
  const TestResult apple = RunOnce("apple-data", file);
  // The protection is found between 6180 and 6220, and the U side reports the same code as the D
  // side.
  EXPECT_GE(apple.DSide.OverVoltageCode, 6180);
  EXPECT_LE(apple.DSide.OverVoltageCode, 6220);
  EXPECT_EQ(apple.DSide.OverVoltageStatus, kStatusOk);
  EXPECT_EQ(apple.USide.OverVoltageCode, apple.DSide.OverVoltageCode);

  // Nothing cuts an ordinary cable's output: above the top of the scan.
  const TestResult usb = RunOnce("usb-data", file);
  // With no cut-off found, the code reads 15000 + 6800 and the item fails.
  EXPECT_EQ(usb.DSide.OverVoltageCode, 15000 + 6800);
  EXPECT_EQ(usb.DSide.OverVoltageStatus, kStatusOutOfLimits);
}

TEST(SimulateTestTest, LoadCurveFollowsTheSetCurrentUpToTheCableLimit) {
  TestFile file = FactoryFile();
  // Curve index i stands for 10·i mA, so the scan from 50 to 2500 mA covers indexes 5 to 250, and
  // the 1800 mA cut-off ends delivery after index 180.
  file.CheckOverCurrent = 1;
  file.MinScanCurrent = 50;
  file.MaxScanCurrent = 2500;
  file.LimitCurrent = 2000;

  // A protected cable: the chip switches off above 1800 mA.
  const TestResult apple = RunOnce("apple-data", file);
  for (size_t i = 0; i < kCurvePoints; ++i) {
    SCOPED_TRACE(i);
    const bool scanned = i >= 5 && i <= 250;
    const bool delivering = scanned && i <= 180;
    EXPECT_EQ(apple.CurveCurrent[i], delivering ? static_cast<int16_t>(10 * i) : 0);
    if (!delivering) {
      EXPECT_EQ(apple.CurveVoltage[i], 0);
    } else if (i >= 15) {
      // Voltage must fall as current rises; comparing with the point 100 mA back starts at index
      // 15, so both points lie inside the scan, which begins at 5.
      EXPECT_LT(apple.CurveVoltage[i], apple.CurveVoltage[i - 10]);
    }
  }
  // Index 100 is 1000 mA, so the voltage is 5000 − 1000 × 0.366 ≈ 4634 mV, the heavy-load reading
  // of the earlier test.
  EXPECT_NEAR(apple.CurveVoltage[100], 5000 - 1000 * 0.366, 3);
  EXPECT_EQ(apple.DSide.MaxCurrentCode, 1800);
  EXPECT_EQ(apple.DSide.MaxCurrentStatus, kStatusOk);

  // No protection: the instrument's own limit holds the current and the voltage gives way.
  const TestResult usb = RunOnce("usb-data", file);
  // From 2000 mA upward the instrument's LimitCurrent holds the current at 2000, so indexes 200 to
  // 250 all read 2000 while the voltage keeps sinking.
  EXPECT_EQ(usb.CurveCurrent[200], 2000);
  EXPECT_EQ(usb.CurveCurrent[250], 2000);
  EXPECT_LT(usb.CurveVoltage[250], usb.CurveVoltage[200]);
  EXPECT_EQ(usb.DSide.MaxCurrentCode, 2000);

  // By the voltage point: a weak cable falls below 4.455 V after 410 mA.
  TestFile by_voltage = file;
  // In mode 1 the code is the current at which the voltage crossed OverCurrentVoltage, and 410 mA
  // fails the item.
  by_voltage.OverCurrentMode = 1;
  by_voltage.OverCurrentVoltage = 4455;
  const TestResult weak = RunOnce("weak-power", by_voltage);
  EXPECT_EQ(weak.DSide.MaxCurrentCode, 410);
  EXPECT_EQ(weak.DSide.MaxCurrentStatus, kStatusOutOfLimits);

  // A scan beyond the table stops at its last entry; still rising there reads "above".
  TestFile wide = file;
  // A negative start and a top past the table are clamped to it: index 0 reads 0 mA, and index
  // 500, the last entry, reads 5000 mA, with LimitCurrent 0 holding nothing back.
  wide.MinScanCurrent = -100;
  wide.MaxScanCurrent = 9000;
  wide.LimitCurrent = 0;
  const TestResult open_ended = RunOnce("usb-data", wide);
  EXPECT_EQ(open_ended.CurveCurrent[0], 0);
  EXPECT_EQ(open_ended.CurveCurrent[500], 5000);
  // Still delivering at the last entry, the code reads 10000 + 5000 and the item fails.
  EXPECT_EQ(open_ended.DSide.MaxCurrentCode, 10000 + 5000);
  EXPECT_EQ(open_ended.DSide.MaxCurrentStatus, kStatusOutOfLimits);

  TestFile empty = file;
  // A minimum above the maximum scans nothing: the curve stays zero, the code is 0, and the item
  // fails.
  empty.MinScanCurrent = 1000;
  empty.MaxScanCurrent = 500;
  const TestResult none = RunOnce("apple-data", empty);
  EXPECT_EQ(none.CurveCurrent, (std::array<int16_t, kCurvePoints>{}));
  EXPECT_EQ(none.DSide.MaxCurrentCode, 0);
  EXPECT_EQ(none.DSide.MaxCurrentStatus, kStatusOutOfLimits);
}

TEST(SimulateTestTest, NothingInsertedReadsOpenOnEveryTestedItem) {
  // A null piece means nothing is inserted, so nothing is drawn from the generator.
  SimRandom random;
  TestFile file = FactoryFile();
  const TestResult r = SimulateTest(file, 2, nullptr, random);
  EXPECT_EQ(r.HasResult, 1);
  EXPECT_EQ(r.Passed, 0);
  EXPECT_EQ(r.InstrumentFault, 0);
  EXPECT_EQ(r.TestFileIndex, 2);
  // Every switched-on item reads status 3; the U side's list has no QuiescentCurrent or DQLowLevel
  // entry, and the scans, off in the factory file, stay exempt.
  EXPECT_EQ(Failures(r),
            "D.OpenVoltage=3 D.QuiescentCurrent=3 D.LowLoad=3 D.HighLoad=3 D.Dp=3 D.Dm=3 "
            "D.ChipProtocol=3 D.DQLowLevel=3 D.ChipId=3 D.Msn=3 D.Asn=3 D.PowerSwitch=3 "
            "D.StandbyVoltage=3 D.StandbyLoad=3 "
            "U.OpenVoltage=3 U.LowLoad=3 U.HighLoad=3 U.Dp=3 U.Dm=3 U.ChipProtocol=3 "
            "U.ChipId=3 U.Msn=3 U.Asn=3 U.PowerSwitch=3 U.StandbyVoltage=3 U.StandbyLoad=3");
  EXPECT_EQ(r.DSide.OverVoltageStatus, kStatusExempt);
  EXPECT_EQ(r.DSide.AsnReply, 0);
  EXPECT_EQ(r.DSide.OpenVoltage, 0);

  // Without a second side there is no U side, even when nothing is inserted.
  file.Interface = 0;
  EXPECT_EQ(SimulateTest(file, 2, nullptr, random).USide, SideResult{});
}

TEST(SimulateTestTest, InstrumentFaultLeavesEveryTestedItemUntested) {
  // The instrument-fault cable flags a fault of the instrument: the result exists but fails,
  // tested items such as open voltage and chip protocol read not tested on both sides, and no ASN
  // is read.
  const TestResult r = RunOnce("instrument-fault", FactoryFile());
  EXPECT_EQ(r.InstrumentFault, 1);
  EXPECT_EQ(r.Passed, 0);
  EXPECT_EQ(r.HasResult, 1);
  for (const SideResult* side : {&r.DSide, &r.USide}) {
    EXPECT_EQ(side->Present, 1);
    EXPECT_EQ(side->OpenVoltageStatus, kStatusNotTested);
    EXPECT_EQ(side->ChipProtocolStatus, kStatusNotTested);
    EXPECT_EQ(side->OverVoltageStatus, kStatusExempt);
  }
  EXPECT_EQ(r.DSide.AsnReply, 0);
}

TEST(SimChipTrafficTest, RequestsAndAnswersOfTheChipPhase) {
  // Two known answers pin SimIdBusCrc8; changing one bit of the middle byte moves the CRC.
  EXPECT_EQ(SimIdBusCrc8(std::vector<uint8_t>{0x70, 0x00, 0x00}), 0x3D);
  EXPECT_EQ(SimIdBusCrc8(std::vector<uint8_t>{0x70, 0x80, 0x00}), 0x12);

  SimRandom random(11);
  const SimCableUnit unit = Unit("apple-data", random);
  const std::vector<SimFrame> frames = SimulateChipTraffic(FactoryFile(), &unit, random);
  std::vector<uint32_t> codes;
  for (const SimFrame& f : frames) codes.push_back(f.code);
  // Requests (10) and answers (11) alternate: four pairs for the D side, then a fifth pair for the
  // U side's read ID at indexes 8 and 9.
  EXPECT_EQ(codes, (std::vector<uint32_t>{10, 11, 10, 11, 10, 11, 10, 11, 10, 11}));
  ASSERT_EQ(frames.size(), 10u);

  // Read ID with two random bytes and the CRC, answered by the chip ID and the CRC.
  const auto crc_ok = [](const std::vector<uint8_t>& b) {
    // The last byte must be the CRC of the bytes before it; the empty check keeps first(size − 1)
    // from being taken on an empty payload.
    return !b.empty() && SimIdBusCrc8(std::span(b).first(b.size() - 1)) == b.back();
  };
  ASSERT_EQ(frames[0].payload.size(), 4u);
  EXPECT_EQ(frames[0].payload[0], 0x74);
  EXPECT_TRUE(crc_ok(frames[0].payload));
  ASSERT_EQ(frames[1].payload.size(), 8u);
  EXPECT_EQ(frames[1].payload[0], 0x75);
  EXPECT_TRUE(std::equal(unit.chip_id.begin(), unit.chip_id.end(), frames[1].payload.begin() + 1));
  EXPECT_TRUE(crc_ok(frames[1].payload));
  EXPECT_EQ(frames[2].payload, (std::vector<uint8_t>{0x76, 0x10}));
  EXPECT_EQ(frames[3].payload.size(), 12u);
  EXPECT_EQ(frames[4].payload, (std::vector<uint8_t>{0x78, 0x0F}));
  EXPECT_EQ(frames[6].payload, (std::vector<uint8_t>{0x7A, 0xB3}));
  // The serial answers are 22 bytes with the text from byte 1, as the ID-bus page shows them.
  for (const auto& [index, code, text] :
       {std::tuple{5, 0x79, unit.msn}, std::tuple{7, 0x7B, unit.asn}}) {
    const std::vector<uint8_t>& p = frames[static_cast<size_t>(index)].payload;
    ASSERT_EQ(p.size(), 22u);
    EXPECT_EQ(p[0], code);
    // The text is read up to its terminating zero, so the 22 bytes hold the code, the 17
    // characters, a zero after them and the CRC last.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[1])), text);
    EXPECT_TRUE(crc_ok(p));
  }
  EXPECT_EQ(frames[8].payload[0], 0x74);  // the U side's read ID

  // Without a chip the requests go unanswered; a one-sided plug does not answer on the U side.
  const SimCableUnit usb = Unit("usb-data", random);
  EXPECT_EQ(SimulateChipTraffic(FactoryFile(), &usb, random).size(), 4u);
  const SimCableUnit one_sided = Unit("one-sided", random);
  const auto lopsided = SimulateChipTraffic(FactoryFile(), &one_sided, random);
  // Nine frames: the D side's eight, then the U side's read ID, which stays last with no answer.
  ASSERT_EQ(lopsided.size(), 9u);
  EXPECT_EQ(lopsided.back().code, 10u);
  TestFile ordinary = FactoryFile();
  ordinary.ProductType = 5;
  // ProductType 5 has no chip phase at all, so not even requests are sent.
  EXPECT_TRUE(SimulateChipTraffic(ordinary, &unit, random).empty());
}

TEST(SimTimingTest, TestsTakeLongerTheMoreTheyCheckAndAutoStartFollowsTheTestFile) {
  // The minimal file switches off every item, the chip phase (ProductType 5) and the second side,
  // and takes exactly 1500 ms; each extra check lengthens the test, and everything switched on
  // stays within 3000 ms.
  TestFile minimal = FactoryFile();
  for (auto check : {&TestFile::CheckOpenVoltage, &TestFile::CheckQuiescentCurrent,
                     &TestFile::CheckLowLoadVoltage, &TestFile::CheckHighLoadVoltage,
                     &TestFile::CheckDp, &TestFile::CheckDm, &TestFile::CheckStandbyVoltage}) {
    minimal.*check = 0;
  }
  minimal.ProductType = 5;
  minimal.Interface = 0;
  TestFile full = FactoryFile();
  full.CheckOverVoltage = full.CheckOverCurrent = full.CheckHostShield = 1;
  full.CheckClientShield = full.CheckIDRes = 1;
  const auto fast = SimTestDuration(minimal);
  const auto usual = SimTestDuration(FactoryFile());
  const auto slow = SimTestDuration(full);
  EXPECT_EQ(fast, std::chrono::milliseconds(1500));
  EXPECT_GT(usual, fast);
  EXPECT_GT(slow, usual);
  EXPECT_LE(slow, std::chrono::milliseconds(3000));

  TestFile f = FactoryFile();
  std::chrono::milliseconds previous{0};
  // Each larger StartTime from 0 to 4 must give a strictly longer auto-start delay.
  for (int16_t start_time = 0; start_time <= 4; ++start_time) {
    f.StartTime = start_time;
    EXPECT_GT(SimAutoStartDelay(f), previous);
    previous = SimAutoStartDelay(f);
  }

  struct Case {
    int16_t auto_start;
    const char* cable;
    bool starts;
  };
  // Whether an insertion starts a test depends on AutoStart and the cable: 0 and 5 start none
  // here, 1 starts apple-data but not usb-data, 2 starts apple-plug but not usb-data, 3 starts
  // usb-data, and 4 starts apple-data.
  for (const Case& c : std::vector<Case>{{0, "apple-data", false},
                                         {1, "apple-data", true},
                                         {1, "usb-data", false},
                                         {2, "apple-plug", true},
                                         {2, "usb-data", false},
                                         {3, "usb-data", true},
                                         {4, "apple-data", true},
                                         {5, "apple-data", false}}) {
    f.AutoStart = c.auto_start;
    EXPECT_EQ(SimStartsOnInsertion(f, *FindSimCable(c.cable)), c.starts)
        << c.auto_start << " " << c.cable;
  }
}

}  // namespace
}  // namespace kq
