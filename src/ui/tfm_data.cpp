/*
 * Shows the load curve of one test result twice: as a list whose rows are formatted only when
 * asked for, and as a chart of three line series. The constructor builds the list, the chart, its
 * series and its two axes once; Fill must come after it, since it uses those pointers. Fill turns
 * the result into points with LoadCurve, hands them to the model, replaces each series' points and
 * sets the left axis from the values. The bottom axis keeps its fixed range of 0 to 5.
 */
#include "ui/tfm_data.h"

#include <QAbstractTableModel>
#include <QChart>
#include <QChartView>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineSeries>
#include <QLinearGradient>
#include <QScreen>
#include <QTreeView>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "core/load_curve.h"
#include "core/result_text.h"

namespace kq {
namespace {
QString U(const char* text) { return QString::fromUtf8(text); }
// Formats through FormatPicture with a picture string such as "0.00A" and turns the returned
// std::string into a QString.
QString Picture(double value, const char* picture) {
  return QString::fromStdString(FormatPicture(value, picture));
}
}  // namespace

// The list's rows, formatted only when a row is shown: a full scan has 501 of them.
class LoadCurveModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // The reset makes the view drop every old row before the new points are moved in.
  void SetPoints(std::vector<LoadCurvePoint> points) {
    beginResetModel();
    points_ = std::move(points);
    endResetModel();
  }
  // The list is flat: only the invisible root has rows, so no row can be expanded.
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : int(points_.size());
  }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 4; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    // A valid index from this model lies below rowCount, so the row can be used as a vector index.
    const LoadCurvePoint& p = points_[size_t(index.row())];
    switch (index.column()) {
      case 0:
        // Milliamps become amps before formatting: a set_ma of 1500 is formatted as 1.5 with
        // "0.00A".
        return Picture(p.set_ma * 0.001, "0.00A");
      case 1:
        return Picture(p.current_ma * 0.001, "0.00A");
      case 2:
        return Picture(p.voltage_mv * 0.001, "0.00V");
      default:
        return Picture(p.power_w, "0.00W");
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    // The headers follow the column order of data(); any other section, orientation or role gets
    // no header.
    static const char* const kHeaders[] = {"设置负载电流", "被测电流", "被测电压", "被测功率"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 3)
      return {};
    return U(kHeaders[section]);
  }

 private:
  std::vector<LoadCurvePoint> points_;
};

TfmData::TfmData(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("TfmData"));
  setWindowTitle(U("负载曲线图"));
  setFixedSize(1007, 626);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centres the window on the primary screen's free area; with no screen it stays where it is.
    move(screen->availableGeometry().center() - rect().center());
  }

  model_ = new LoadCurveModel(this);
  lvData = new QTreeView(this);
  lvData->setObjectName(QStringLiteral("lvData"));
  lvData->setGeometry(8, 16, 377, 601);
  lvData->setModel(model_);
  lvData->setRootIsDecorated(false);
  lvData->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvData->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvData->setUniformRowHeights(true);
  lvData->setColumnWidth(0, 110);
  lvData->setColumnWidth(1, 80);
  lvData->setColumnWidth(2, 80);
  lvData->setColumnWidth(3, 80);

  auto* chart = new QChart;
  chart->setTitle(U("放电电流电压曲线"));
  chart->setTitleBrush(Qt::transparent);  // the title exists but is not shown
  chart->legend()->setAlignment(Qt::AlignTop);
  // With ObjectBoundingMode the gradient runs from the top (0) to the bottom (1) of the chart's
  // background, whatever its size.
  QLinearGradient background(0, 0, 0, 1);
  background.setCoordinateMode(QGradient::ObjectBoundingMode);
  background.setColorAt(0, QColor(235, 240, 250));
  background.setColorAt(1, QColor(190, 205, 230));
  chart->setBackgroundBrush(background);
  chart->setPlotAreaBackgroundBrush(Qt::white);
  chart->setPlotAreaBackgroundVisible(true);

  struct Series {
    QLineSeries** slot;
    const char* title;
    QColor colour;
  };
  // The order gives series_voltage, series_current and series_power, each pointer written through
  // its slot in the loop.
  const Series series[] = {{&series_voltage, "被测电压", QColor(255, 0, 0)},
                           {&series_current, "实际负载电流", QColor(0, 0, 160)},
                           {&series_power, "功率", QColor(0, 128, 0)}};
  for (const Series& s : series) {
    auto* line = new QLineSeries(chart);
    line->setName(U(s.title));
    line->setColor(s.colour);
    line->setPointsVisible(false);
    line->setUseOpenGL(false);
    chart->addSeries(line);
    *s.slot = line;
  }

  axis_x = new QValueAxis(chart);
  // With 6 ticks over 0 to 5 there is a label every 1.0, and the 4 minor ticks split each step
  // into 0.2.
  axis_x->setRange(0, 5);
  axis_x->setTickCount(6);
  axis_x->setMinorTickCount(4);
  axis_x->setLabelFormat(QStringLiteral("%.1f"));
  axis_x->setTitleText(U("扫描负载电流"));
  axis_y = new QValueAxis(chart);
  // The left ticks stay at every whole unit from 0, whatever range Fill sets.
  axis_y->setTickType(QValueAxis::TicksDynamic);
  axis_y->setTickAnchor(0);
  axis_y->setTickInterval(1);
  axis_y->setMinorTickCount(4);
  axis_y->setTitleText(U("被测实际电流、电压、功率"));
  chart->addAxis(axis_x, Qt::AlignBottom);
  chart->addAxis(axis_y, Qt::AlignLeft);
  // Each series is attached to both axes only after the series and the axes have all been added to
  // the chart.
  for (QLineSeries* line : {series_voltage, series_current, series_power}) {
    line->attachAxis(axis_x);
    line->attachAxis(axis_y);
  }

  Chart1 = new QChartView(chart, this);
  Chart1->setObjectName(QStringLiteral("Chart1"));
  Chart1->setGeometry(400, 16, 593, 601);
  Chart1->setRenderHint(QPainter::Antialiasing);
}

void TfmData::Fill(const TestResult& result) {
  std::vector<LoadCurvePoint> points = LoadCurve(result);
  QList<QPointF> voltage, current, power;
  voltage.reserve(qsizetype(points.size()));
  current.reserve(qsizetype(points.size()));
  power.reserve(qsizetype(points.size()));
  // Starting at 0 and 1 keeps both in the range: values up to 4.2 V, 2.1 A and 8.8 W give 0 to 9,
  // and no points give 0 to 1.
  double low = 0, high = 1;
  for (const LoadCurvePoint& p : points) {
    const double x = p.set_ma * 0.001;
    const double v = p.voltage_mv * 0.001;
    const double i = p.current_ma * 0.001;
    voltage << QPointF(x, v);
    current << QPointF(x, i);
    power << QPointF(x, p.power_w);
    // power_w is made a double so that the initializer list holds one type.
    low = std::min({low, v, i, double(p.power_w)});
    high = std::max({high, v, i, double(p.power_w)});
  }
  // The points are moved only after the loop has read them.
  model_->SetPoints(std::move(points));
  series_voltage->replace(voltage);
  series_current->replace(current);
  series_power->replace(power);
  // The left axis follows the values.
  axis_y->setRange(std::floor(low), std::ceil(high));
}

}  // namespace kq
