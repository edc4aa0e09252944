/*
 * Checks how LoadCurve turns a scan's current range and step setting into set points, and how it
 * reads each point's current and voltage from the curve tables. Scan fills those tables so that
 * entry i holds i*10-1 mA and 5000-i mV.
 */
#include "core/load_curve.h"

#include <gtest/gtest.h>

namespace kq {
namespace {

TestResult Scan(int min_ma, int max_ma, int step) {
  TestResult r;
  r.File.MinScanCurrent = int16_t(min_ma);
  r.File.MaxScanCurrent = int16_t(max_ma);
  r.File.ScanStep = int16_t(step);
  for (size_t i = 0; i < kCurvePoints; ++i) {
    r.CurveCurrent[i] = int16_t(i * 10 - 1);
    r.CurveVoltage[i] = int16_t(5000 - i);
  }
  return r;
}

TEST(LoadCurve, ScanRangeAndSteps) {
  struct Case {
    int min, max, step;
    size_t points;
    int first, last;
  };
  // The cases imply that step settings 0, 1, 2 and 3 mean 10, 20, 50 and 100 mA, and that an
  // unknown setting such as 9 gives 100. The range is clamped to 0..5000 mA and a reversed range
  // gives no points; 4905 in steps of 10 stops at 4995.
  for (Case c : {Case{0, 5000, 3, 51, 0, 5000}, Case{1000, 500, 3, 0, 0, 0},
                 Case{0, 100, 0, 11, 0, 100}, Case{0, 100, 1, 6, 0, 100},
                 Case{0, 100, 2, 3, 0, 100}, Case{0, 300, 9, 4, 0, 300},
                 Case{-30, 20, 0, 3, 0, 20}, Case{4900, 32767, 3, 2, 4900, 5000},
                 Case{4905, 32767, 0, 10, 4905, 4995}}) {
    const auto points = LoadCurve(Scan(c.min, c.max, c.step));
    ASSERT_EQ(points.size(), c.points) << c.min << ".." << c.max << " step " << c.step;
    if (points.empty()) continue;
    EXPECT_EQ(points.front().set_ma, c.first);
    EXPECT_EQ(points.back().set_ma, c.last);
  }
  EXPECT_EQ(ScanStepMilliamps(-1), 100);
}

TEST(LoadCurve, ReadsTheEntryOfTheSetCurrent) {
  const auto points = LoadCurve(Scan(15, 15, 0));  // 15 mA reads entry 1
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].current_ma, 9);
  EXPECT_EQ(points[0].voltage_mv, 4999);
  EXPECT_FLOAT_EQ(points[0].power_w, 4.999f * 0.009f);
}

}  // namespace
}  // namespace kq
