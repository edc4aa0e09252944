// Window "负载曲线图": the points of the last result's load current scan, as a list and a chart.
#pragma once

#include <QWidget>

#include "core/test_result.h"

class QChart;
class QChartView;
class QLineSeries;
class QTreeView;
class QValueAxis;

namespace kq {

class LoadCurveModel;

class TfmData : public QWidget {
  Q_OBJECT
 public:
  explicit TfmData(QWidget* parent = nullptr);

  // Refills the list and the three series from a result.
  void Fill(const TestResult& result);

  QTreeView* lvData = nullptr;
  QChartView* Chart1 = nullptr;
  QLineSeries* series_voltage = nullptr;  // series 0
  QLineSeries* series_current = nullptr;  // series 1
  QLineSeries* series_power = nullptr;    // series 2
  QValueAxis* axis_x = nullptr;
  QValueAxis* axis_y = nullptr;

 private:
  LoadCurveModel* model_ = nullptr;
};

}  // namespace kq
