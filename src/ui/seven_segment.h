#pragma once

#include <QLCDNumber>

namespace kq {

// A seven-segment numeric display with a power-off look: dark panel, no digits lit.
class SevenSegmentDisplay : public QLCDNumber {
  Q_OBJECT
 public:
  explicit SevenSegmentDisplay(QWidget* parent = nullptr);

  void SetValue(double value);
  double value_shown() const { return value_; }
  void SetPowerOff(bool off);
  bool PowerOff() const { return power_off_; }

 private:
  void Refresh();
  double value_ = 0;
  bool power_off_ = true;
};

}  // namespace kq
