// Page "手动控制": the instrument's output driven by hand with its live displays, and below it the
// electronic load's calibration behind the service password. Filled from frames 7 (live
// measurements), 9 (the load's reading at a calibration point) and 18 (the stored calibration).
#pragma once

#include <QWidget>
#include <array>
#include <functional>

#include "core/bench.h"
#include "ui/pages/page_context.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kq {

class SevenSegmentDisplay;

// One live measurement (frame 7) in the host's units.
struct LiveMeasurement {
  double output_v = 0;
  double output_a = 0;
  double product_v = 0;
  double product_a = 0;
  double work_v = 0;
  float charge_mah = 0;
  uint32_t output_ms = 0;
};

class ManualPage : public QWidget {
  Q_OBJECT
 public:
  // `password_matches` tells whether a text is the service password (the calibration panel shows
  // exactly while it is).
  ManualPage(PageContext context, std::function<bool(const QString&)> password_matches,
             QWidget* parent = nullptr);

  // "应用": the output voltage, current limit and load current (command 10). The one button of
  // the bench pages that tells the operator when no instrument is connected.
  void RzBitBtn2Click();
  // "清零": the instrument's charge and time counters (command 13).
  void RzBitBtn4Click();
  void edPasswordChange();
  // The load set to the 0.2 A / 2 A calibration point (command 16).
  void Button31Click();
  void Button32Click();
  // "保存校准参数": checked, then stored in the instrument (command 17).
  void Button33Click();
  // "读取校准参数" (command 19; the reply, frame 18, fills the fields).
  void spSkinButton3Click();

  // Frames into the page.
  void ShowMeasurement(const LiveMeasurement& m);
  void ShowLoadReading(uint32_t point, uint32_t reading_ma);
  void ShowCalibration(const Calibration& c);
  // The two sides' voltages of the last test (mV), so that a calibration saved after a test
  // stores the voltages just measured.
  void SetSideVoltages(int32_t d_mv, int32_t u_mv);
  std::array<SevenSegmentDisplay*, 7> Displays() const;

  SevenSegmentDisplay* mssaWorkVoltage = nullptr;
  SevenSegmentDisplay* mssaOutputVoltage = nullptr;
  SevenSegmentDisplay* mssaOutputCurrent = nullptr;
  SevenSegmentDisplay* mssaOutputPower = nullptr;
  SevenSegmentDisplay* mssaChargerVoltage = nullptr;
  SevenSegmentDisplay* mssaChargerCurrent = nullptr;
  SevenSegmentDisplay* mssaChargerPower = nullptr;
  QLabel* Label15 = nullptr;
  QLabel* Label16 = nullptr;
  QPushButton* RzBitBtn4 = nullptr;
  QLineEdit* edOutputVoltage = nullptr;
  QLineEdit* edLimitCurrent = nullptr;
  QLineEdit* edLoadCurrent = nullptr;
  QPushButton* RzBitBtn2 = nullptr;
  QLabel* Label11 = nullptr;
  QLineEdit* edPassword = nullptr;
  QWidget* Panel3 = nullptr;
  QPushButton* Button31 = nullptr;
  QLineEdit* ed02A = nullptr;
  QLabel* lb02A = nullptr;
  QPushButton* Button32 = nullptr;
  QLineEdit* ed20A = nullptr;
  QLabel* lb20A = nullptr;
  QLineEdit* edMachineRes = nullptr;
  QLineEdit* edDVoltage = nullptr;
  QLineEdit* edUVoltage = nullptr;
  QPushButton* Button33 = nullptr;
  QPushButton* spSkinButton3 = nullptr;

 private:
  PageContext context_;
  std::function<bool(const QString&)> password_matches_;
};

}  // namespace kq
