// Page "量产测试": the result grid of both plug sides, the cable's header line, the verdict, the
// production buttons, the after-test switches and three live displays. The buttons open the main
// window's other windows, so the main window connects them to its own handlers.
#pragma once

#include <QWidget>
#include <array>

#include "core/test_result.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kq {

class SevenSegmentDisplay;

class ProductionPage : public QWidget {
  Q_OBJECT
 public:
  // `result`: the result the grid paints, kept by the main window.
  explicit ProductionPage(const TestResult* result, QWidget* parent = nullptr);

  // The grid, header line and verdict of the result the main window now holds, painted at once.
  void ShowResult(const TestResult& result);
  // A test has begun: the grid empties and the verdict says so.
  void TestStarted();
  void SetVerdict(const QString& text, const QColor& colour, int point_size);
  void ShowMeasurement(double output_v, double output_a, double product_v);
  std::array<SevenSegmentDisplay*, 3> Displays() const;
  // The grid's rows and columns fitted to its size.
  void FormResize();

  QTableWidget* dgResult = nullptr;
  QLabel* lbCableType = nullptr;
  QPushButton* spSkinButton1 = nullptr;
  QPushButton* spSkinButton2 = nullptr;
  QPushButton* btnRecord = nullptr;
  QPushButton* btnData = nullptr;
  QCheckBox* cbPrintBarcode = nullptr;
  QCheckBox* cbPrintAsn = nullptr;
  QCheckBox* cbOutputMsnAsn = nullptr;
  SevenSegmentDisplay* ssaOutputVoltage = nullptr;
  SevenSegmentDisplay* ssaOutputCurrent = nullptr;
  SevenSegmentDisplay* ssaChargerVoltage = nullptr;
  QLabel* lbResult = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
};

}  // namespace kq
