// The points of the load curve window: the scan of the maximum-current test, read from a result.
#pragma once

#include <vector>

#include "core/test_result.h"

namespace kq {

struct LoadCurvePoint {
  int set_ma = 0;      // the set load current
  int current_ma = 0;  // the current actually drawn
  int voltage_mv = 0;  // the voltage measured
  float power_w = 0;   // (V × 0.001) × (I × 0.001), single precision
};

// ScanStep 0, 1, 2, 3 → 10, 20, 50, 100 mA; any other value → 100 mA.
int ScanStepMilliamps(int scan_step);

// From MinScanCurrent while ≤ MaxScanCurrent in steps of ScanStep. The curve holds the points of
// 0..5000 mA only: set currents below 0 are passed over and the scan ends past 5000 mA.
std::vector<LoadCurvePoint> LoadCurve(const TestResult& result);

}  // namespace kq
