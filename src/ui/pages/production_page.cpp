#include "ui/pages/production_page.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/result_text.h"
#include "ui/gbk.h"
#include "ui/pages/page_context.h"
#include "ui/result_grid.h"
#include "ui/seven_segment.h"

namespace kq {
namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

const QColor kLime(0, 255, 0);
const QColor kRed(255, 0, 0);

QFont GridFont(int pixel_size) {
  QFont font;
  // Where neither is installed, the font table's stand-ins follow them.
  font.setFamilies({QStringLiteral("SimSun"), U("宋体")});
  font.setPixelSize(pixel_size);
  return font;
}

}  // namespace

ProductionPage::ProductionPage(const TestResult* result, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* panel2 = new QWidget(this);
  panel2->setObjectName(QStringLiteral("Panel2"));
  auto* left = new QVBoxLayout(panel2);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(0);
  dgResult = new QTableWidget(20, 5, panel2);
  dgResult->setObjectName(QStringLiteral("dgResult"));
  dgResult->horizontalHeader()->hide();
  dgResult->verticalHeader()->hide();
  dgResult->setFont(GridFont(19));
  dgResult->setSelectionBehavior(QAbstractItemView::SelectRows);
  dgResult->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dgResult->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  dgResult->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Every cell, the header row included, is painted from the stored result.
  dgResult->setItemDelegate(new ResultGridDelegate(result, dgResult));
  dgResult->setStyleSheet(QStringLiteral("QTableWidget { gridline-color: palette(button); }"));
  // White is the colour of a cell without a fill of its own; the delegate relies on it.
  QPalette grid_palette = dgResult->palette();
  grid_palette.setColor(QPalette::Base, Qt::white);
  dgResult->setPalette(grid_palette);
  dgResult->installEventFilter(this);
  left->addWidget(dgResult, 1);
  lbCableType = new QLabel(panel2);
  lbCableType->setObjectName(QStringLiteral("lbCableType"));
  lbCableType->setFixedHeight(25);
  lbCableType->setFont(GridFont(21));
  left->addWidget(lbCableType);
  layout->addWidget(panel2, 1);

  auto* panel1 = new QWidget(this);
  panel1->setObjectName(QStringLiteral("Panel1"));
  panel1->setFixedWidth(161);
  auto button = [panel1](const char* name, const char* text, int y) {
    auto* b = new QPushButton(U(text), panel1);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(8, y, 145, 34);
    return b;
  };
  spSkinButton1 = button("spSkinButton1", "测试文件", 8);
  spSkinButton2 = button("spSkinButton2", "启动测试", 50);
  btnRecord = button("btnRecord", "测试记录", 92);
  btnData = button("btnData", "负载曲线图", 134);
  auto check = [panel1](const char* name, const char* text, int y) {
    auto* c = new QCheckBox(U(text), panel1);
    c->setObjectName(QLatin1String(name));
    c->setGeometry(12, y, 141, 22);
    return c;
  };
  cbPrintBarcode = check("cbPrintBarcode", "打印条码", 184);
  cbPrintAsn = check("cbPrintAsn", "激光打标", 208);
  cbOutputMsnAsn = check("cbOutputMsnAsn", "输出序列号", 232);
  // The after-test switches are not stored: every run starts with them off, so that no label,
  // mark or serial goes out before the operator asks for it.

  auto display = [panel1](const char* name, const char* label, const char* hint, int y) {
    auto* l = new QLabel(U(label), panel1);
    l->setGeometry(8, y + 10, 38, 20);
    auto* d = new SevenSegmentDisplay(panel1);
    d->setObjectName(QLatin1String(name));
    d->setGeometry(48, y, 105, 40);
    d->setToolTip(U(hint));
    return d;
  };
  ssaOutputVoltage = display("ssaOutputVoltage", "Vo:", "输出电压", 272);
  ssaOutputCurrent = display("ssaOutputCurrent", "Io:", "输出电流", 320);
  ssaChargerVoltage = display("ssaChargerVoltage", "Vi:", "被测电压", 368);

  lbResult = new QLabel(panel1);
  lbResult->setObjectName(QStringLiteral("lbResult"));
  lbResult->setGeometry(8, 416, 145, 81);
  lbResult->setAlignment(Qt::AlignCenter);
  lbResult->setAutoFillBackground(true);
  lbResult->setStyleSheet(QStringLiteral("background-color: black; color: rgb(0,255,0);"));
  QFont verdict(QStringLiteral("Comic Sans MS"));
  verdict.setPixelSize(30);
  lbResult->setFont(verdict);
  layout->addWidget(panel1);
}

bool ProductionPage::eventFilter(QObject* watched, QEvent* e) {
  if (watched == dgResult && e->type() == QEvent::Resize) FormResize();
  return QWidget::eventFilter(watched, e);
}

void ProductionPage::FormResize() {
  const ResultGridLayout layout = LayOutResultGrid(dgResult->width(), dgResult->height());
  dgResult->verticalHeader()->setMinimumSectionSize(1);
  dgResult->verticalHeader()->setDefaultSectionSize(layout.row_height);
  for (int r = 0; r < dgResult->rowCount(); ++r) dgResult->setRowHeight(r, layout.row_height);
  for (int c = 0; c < 5; ++c) dgResult->setColumnWidth(c, layout.column_widths[size_t(c)]);
}

void ProductionPage::SetVerdict(const QString& text, const QColor& colour, int point_size) {
  QFont font = lbResult->font();
  font.setPointSize(point_size);
  // A verdict wider than its label (the four characters of "仪器故障" at 30 points) is made
  // smaller until it fits, instead of being cut off.
  while (font.pointSize() > 8 &&
         QFontMetrics(font).horizontalAdvance(text) > lbResult->width() - 4) {
    font.setPointSize(font.pointSize() - 1);
  }
  lbResult->setFont(font);
  lbResult->setStyleSheet(QStringLiteral("background-color: black; ") + InkStyle(colour));
  lbResult->setText(text);
}

void ProductionPage::ShowResult(const TestResult& result) {
  dgResult->viewport()->update();
  lbCableType->setText(QString::fromStdString(ResultHeaderLine(result, &GbkToUtf8)));
  const Verdict verdict = ResultVerdict(result);
  SetVerdict(QString::fromStdString(verdict.text),
             verdict.colour == Verdict::Colour::kLime ? kLime : kRed, verdict.font_size);
  // The operator waits for the verdict: it and the grid reach the screen now, before the load
  // curve and the hand-offs that follow (the serial log and the record copy wait for the disk).
  // One synchronous paint of the page over the three areas that changed.
  QRegion changed;
  for (QWidget* w : {static_cast<QWidget*>(lbResult), dgResult->viewport(),
                     static_cast<QWidget*>(lbCableType)}) {
    changed += QRect(w->mapTo(this, QPoint(0, 0)), w->size());
  }
  repaint(changed);
}

void ProductionPage::TestStarted() {
  SetVerdict(U("测试中"), kLime, 30);
  lbResult->repaint();
  dgResult->viewport()->repaint();
}

void ProductionPage::ShowMeasurement(double output_v, double output_a, double product_v) {
  ssaOutputVoltage->SetValue(output_v);
  ssaOutputCurrent->SetValue(output_a);
  ssaChargerVoltage->SetValue(product_v);
  for (SevenSegmentDisplay* d : Displays()) d->SetPowerOff(false);
}

std::array<SevenSegmentDisplay*, 3> ProductionPage::Displays() const {
  return {ssaOutputVoltage, ssaOutputCurrent, ssaChargerVoltage};
}

}  // namespace kq
