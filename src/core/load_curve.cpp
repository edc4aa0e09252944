#include "core/load_curve.h"

namespace kq {

int ScanStepMilliamps(int scan_step) {
  switch (scan_step) {
    case 0:
      return 10;
    case 1:
      return 20;
    case 2:
      return 50;
    default:
      return 100;
  }
}

std::vector<LoadCurvePoint> LoadCurve(const TestResult& result) {
  std::vector<LoadCurvePoint> points;
  const int step = ScanStepMilliamps(result.File.ScanStep);
  for (int c = result.File.MinScanCurrent; c <= result.File.MaxScanCurrent; c += step) {
    if (c < 0) continue;
    // The last entry is 5000 mA: a set current past it (5005 mA from a start of 5 mA) has none
    // of its own, though it would round down to that entry.
    if (c > 10 * (int(kCurvePoints) - 1)) break;
    const int i = c / 10;
    LoadCurvePoint p;
    p.set_ma = c;
    p.current_ma = result.CurveCurrent[size_t(i)];
    p.voltage_mv = result.CurveVoltage[size_t(i)];
    p.power_w =
        static_cast<float>(p.voltage_mv * 0.001f) * static_cast<float>(p.current_ma * 0.001f);
    points.push_back(p);
  }
  return points;
}

}  // namespace kq
