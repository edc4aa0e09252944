/*
 * Builds the manual-control page at fixed pixel positions: seven labelled seven-segment displays,
 * the hand-set output editors with their warning, and a calibration panel that only the password
 * edit reveals. Button handlers parse the editors and send frames through the page context. The
 * Show* methods take decoded frames and fill the displays and fields. ShowCalibration writes the
 * same fields that Button33Click reads back: currents as thousandths written with Milli, and
 * resistance and side voltages as plain integers.
 */
#include "ui/pages/manual_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>

#include "core/bytes.h"
#include "core/decimal.h"
#include "core/frame.h"
#include "ui/seven_segment.h"

namespace kq {
namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// Used for every milliampere value written into a calibration editor or reading label, so that it
// appears in the form Button33Click parses back.
QString Milli(int64_t value) { return QString::fromStdString(FormatScaled(value, 3, 3)); }

// A decimal integer, 0 when the text is not one (or does not fit 32 bits).
int32_t IntegerOrZero(const QString& text) {
  const DecimalResult r = ParseDecimalInteger(text.toStdString());
  // Text that is not a number and values outside 32 bits both give 0, with no message. For
  // example, "3000000000" becomes 0, not a truncated value.
  if (!r.ok() || r.value < INT32_MIN || r.value > INT32_MAX) return 0;
  return static_cast<int32_t>(r.value);
}

}  // namespace

ManualPage::ManualPage(PageContext context, std::function<bool(const QString&)> password_matches,
                       QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      password_matches_(std::move(password_matches)) {
  // Holds the address of the member pointer, so that the loop can store each display it creates
  // into its field.
  struct Row {
    SevenSegmentDisplay** display;
    const char* name;
    const char* label;
  };
  const Row rows[] = {
      {&mssaWorkVoltage, "mssaWorkVoltage", "仪器工作电压(V):"},
      {&mssaOutputVoltage, "mssaOutputVoltage", "仪器输出电压(V):"},
      {&mssaOutputCurrent, "mssaOutputCurrent", "仪器输出电流(A):"},
      {&mssaOutputPower, "mssaOutputPower", "仪器输出功率(W):"},
      {&mssaChargerVoltage, "mssaChargerVoltage", "被测电压(V):"},
      {&mssaChargerCurrent, "mssaChargerCurrent", "被测电流(A)："},
      {&mssaChargerPower, "mssaChargerPower", "被测功率(W)："},
  };
  // The bound 7 must match the size of rows. The first four rows go in the left column (x=16) and
  // the other three on the right (x=416), 56 px apart. For example, i=5 gives x=416 and
  // y=16+1*56=72. Each label sits 12 px lower, level with the middle of its 48-px display.
  for (int i = 0; i < 7; ++i) {
    const int x = i < 4 ? 16 : 416;
    const int y = 16 + (i < 4 ? i : i - 4) * 56;
    auto* label = new QLabel(U(rows[i].label), this);
    label->setGeometry(x, y + 12, 150, 22);
    auto* d = new SevenSegmentDisplay(this);
    d->setObjectName(QLatin1String(rows[i].name));
    d->setGeometry(x + 160, y, 170, 48);
    *rows[i].display = d;
  }
  // The right column's last display ends at y=128+48=176, so the charge and time labels start just
  // below it at 184.
  Label15 = new QLabel(U("输出电量："), this);
  Label15->setObjectName(QStringLiteral("Label15"));
  Label15->setGeometry(416, 184, 250, 22);
  Label16 = new QLabel(U("输出时间："), this);
  Label16->setObjectName(QStringLiteral("Label16"));
  Label16->setGeometry(416, 212, 250, 22);
  RzBitBtn4 = new QPushButton(U("清零"), this);
  RzBitBtn4->setObjectName(QStringLiteral("RzBitBtn4"));
  RzBitBtn4->setGeometry(670, 192, 80, 32);

  // The output set by hand.
  auto edit = [](QLineEdit** target, const char* name, const char* label, const char* text,
                     QWidget* parent, int x, int y, int label_width) {
    // The editor sits label_width+2 px to the right of its label. The parent is a parameter so
    // that the same helper serves the page and Panel3.
    auto* l = new QLabel(U(label), parent);
    l->setGeometry(x, y + 2, label_width, 22);
    *target = new QLineEdit(U(text), parent);
    (*target)->setObjectName(QLatin1String(name));
    (*target)->setGeometry(x + label_width + 2, y, 80, 26);
  };
  // Sent unchanged, these defaults become 5000, 4000 and 500 thousandths in RzBitBtn2Click.
  edit(&edOutputVoltage, "edOutputVoltage", "仪器输出电压(V):", "5.00", this, 800, 16, 130);
  edit(&edLimitCurrent, "edLimitCurrent", "仪器输出限流(A):", "4.00", this, 800, 50, 130);
  edit(&edLoadCurrent, "edLoadCurrent", "负载电流(A)：", "0.5", this, 800, 84, 130);
  RzBitBtn2 = new QPushButton(U("应用"), this);
  RzBitBtn2->setObjectName(QStringLiteral("RzBitBtn2"));
  RzBitBtn2->setGeometry(932, 120, 80, 32);
  Label11 = new QLabel(
      U("注意:过高的输出电压会对被测产品造成损坏，长时间负载大电流会引起仪器过热(负载电流1A时"
        "间不要超过10秒)。"),
      this);
  Label11->setObjectName(QStringLiteral("Label11"));
  Label11->setWordWrap(true);
  Label11->setStyleSheet(QStringLiteral("color: rgb(255,0,0);"));
  Label11->setGeometry(800, 164, 420, 66);

  // Load calibration, behind the service password.
  auto* password_label = new QLabel(U("电子负载电流校准密码："), this);
  password_label->setGeometry(16, 262, 170, 22);
  edPassword = new QLineEdit(this);
  edPassword->setObjectName(QStringLiteral("edPassword"));
  edPassword->setEchoMode(QLineEdit::Password);
  edPassword->setGeometry(190, 260, 120, 26);
  // Every calibration control below is created with Panel3 as its parent, so showing or hiding
  // Panel3 covers them all.
  Panel3 = new QWidget(this);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  Panel3->setGeometry(16, 294, 900, 150);
  auto button = [this](QPushButton** target, const char* name, const char* caption, int x, int y) {
    *target = new QPushButton(U(caption), Panel3);
    (*target)->setObjectName(QLatin1String(name));
    (*target)->setGeometry(x, y, 150, 28);
  };
  // A reading shows "0.000" until ShowLoadReading or ShowCalibration writes it. Button33Click
  // parses this label text like an editor's.
  auto reading = [this](QLabel** target, const char* name, int x, int y) {
    auto* l = new QLabel(U("仪器读到的电流(A)："), Panel3);
    l->setGeometry(x, y + 2, 140, 22);
    *target = new QLabel(QStringLiteral("0.000"), Panel3);
    (*target)->setObjectName(QLatin1String(name));
    (*target)->setGeometry(x + 142, y + 2, 80, 22);
  };
  button(&Button31, "Button31", "设定负载电流0.2A", 0, 0);
  edit(&ed02A, "ed02A", "实际电流(A)：", "0.2", Panel3, 160, 0, 110);
  reading(&lb02A, "lb02A", 380, 0);
  button(&Button32, "Button32", "设定负载电流2A", 0, 36);
  edit(&ed20A, "ed20A", "实际电流(A)：", "2.0", Panel3, 160, 36, 110);
  reading(&lb20A, "lb20A", 380, 36);
  edit(&edMachineRes, "edMachineRes", "仪器本身内阻(mΩ)：", "0", Panel3, 0, 72, 130);
  edit(&edDVoltage, "edDVoltage", "下面电压(mV)：", "0", Panel3, 240, 72, 110);
  edit(&edUVoltage, "edUVoltage", "上面电压(mV)：", "0", Panel3, 460, 72, 110);
  button(&Button33, "Button33", "保存校准参数", 0, 112);
  button(&spSkinButton3, "spSkinButton3", "读取校准参数", 160, 112);
  // The panel starts hidden, and only edPasswordChange can show it.
  Panel3->hide();

  connect(RzBitBtn2, &QPushButton::clicked, this, [this] { RzBitBtn2Click(); });
  connect(RzBitBtn4, &QPushButton::clicked, this, [this] { RzBitBtn4Click(); });
  // Runs on every keystroke, so the panel hides again as soon as the text stops matching.
  connect(edPassword, &QLineEdit::textChanged, this, [this] { edPasswordChange(); });
  connect(Button31, &QPushButton::clicked, this, [this] { Button31Click(); });
  connect(Button32, &QPushButton::clicked, this, [this] { Button32Click(); });
  connect(Button33, &QPushButton::clicked, this, [this] { Button33Click(); });
  connect(spSkinButton3, &QPushButton::clicked, this, [this] { spSkinButton3Click(); });
}

// Connection is checked before any parsing. The three texts are parsed in order, and the first one
// that is not a number stops the send, after its own message has been shown.
void ManualPage::RzBitBtn2Click() {
  if (!context_.connected()) {
    context_.ShowInfo(U("仪器未连接!"));
    return;
  }
  // No range checks: the warning is the only guard.
  const std::optional<int32_t> mv = ThousandthsOrTell(context_, edOutputVoltage->text());
  if (!mv) return;
  const std::optional<int32_t> limit = ThousandthsOrTell(context_, edLimitCurrent->text());
  if (!limit) return;
  const std::optional<int32_t> load = ThousandthsOrTell(context_, edLoadCurrent->text());
  if (!load) return;
  context_.Send(cmdManualOutput, ManualOutputPayload(*mv, *limit, *load));
}

void ManualPage::RzBitBtn4Click() {
  // A single zero byte as the payload.
  const uint8_t payload[] = {0};
  context_.Send(cmdClearCounters, payload);
}

void ManualPage::edPasswordChange() {
  // With no password_matches_ function set, the panel always stays hidden.
  Panel3->setVisible(password_matches_ && password_matches_(edPassword->text()));
}

// Point 0 is 0.2 A and point 1 is 2 A, the same indices ShowLoadReading receives.
void ManualPage::Button31Click() { context_.Send(cmdSetCalLoad, U32Payload(0)); }

void ManualPage::Button32Click() { context_.Send(cmdSetCalLoad, U32Payload(1)); }

void ManualPage::Button33Click() {
  Calibration c;
  // Pairs each text with the field it fills. The first text that is not a number shows its message
  // and ends the save before anything is sent.
  for (auto [edit, value] : {std::pair{ed02A->text(), &c.actual_02_ma},
                             std::pair{lb02A->text(), &c.read_02_ma},
                             std::pair{ed20A->text(), &c.actual_20_ma},
                             std::pair{lb20A->text(), &c.read_20_ma}}) {
    // A number too large for the instrument is out of the check's range, not "not a number".
    const std::optional<int32_t> ma = ThousandthsClampedOrTell(context_, edit);
    if (!ma) return;
    *value = *ma;
  }
  // These three never stop the save: an unreadable text is stored as 0.
  c.resistance_mohm = IntegerOrZero(edMachineRes->text());
  c.d_voltage_mv = IntegerOrZero(edDVoltage->text());
  c.u_voltage_mv = IntegerOrZero(edUVoltage->text());
  // A fault is shown as its text and nothing is sent.
  if (const std::optional<CalibrationFault> fault = CheckCalibration(c)) {
    const std::string_view text = CalibrationFaultText(*fault);
    context_.ShowInfo(QString::fromUtf8(text.data(), qsizetype(text.size())));
    return;
  }
  context_.Send(cmdSaveCalibration, EncodeCalibration(c));
}

void ManualPage::spSkinButton3Click() { context_.Send(cmdReadCalibration, U32Payload(0)); }

void ManualPage::ShowMeasurement(const LiveMeasurement& m) {
  mssaWorkVoltage->SetValue(m.work_v);
  mssaOutputVoltage->SetValue(m.output_v);
  mssaOutputCurrent->SetValue(m.output_a);
  // Power is computed on the host from volts × amperes; for example, 5.0 V × 2.0 A shows 10 W.
  mssaOutputPower->SetValue(m.output_v * m.output_a);
  mssaChargerVoltage->SetValue(m.product_v);
  mssaChargerCurrent->SetValue(m.product_a);
  mssaChargerPower->SetValue(m.product_v * m.product_a);
  Label15->setText(U("输出容量：") + QString::number(m.charge_mah, 'f', 3) +
                   QStringLiteral("mAh"));
  // Milliseconds are truncated to whole seconds. For example, 3723500 ms becomes 3723 s and shows
  // as 01:02:03. Hours do not wrap, and the 48-byte buffer holds any 32-bit count.
  const uint32_t s = m.output_ms / 1000;
  char time[48];
  std::snprintf(time, sizeof time, "%02u:%02u:%02u", s / 3600, (s % 3600) / 60, s % 60);
  Label16->setText(U("输出时间：") + QLatin1String(time));
  // Each measurement switches the displays back on.
  for (SevenSegmentDisplay* d : Displays()) d->SetPowerOff(false);
}

void ManualPage::ShowLoadReading(uint32_t point, uint32_t reading_ma) {
  // Any point other than 0 or 1 is ignored.
  if (point == 0) lb02A->setText(Milli(reading_ma));
  if (point == 1) lb20A->setText(Milli(reading_ma));
}

void ManualPage::ShowCalibration(const Calibration& c) {
  ed02A->setText(Milli(c.actual_02_ma));
  lb02A->setText(Milli(c.read_02_ma));
  ed20A->setText(Milli(c.actual_20_ma));
  lb20A->setText(Milli(c.read_20_ma));
  edMachineRes->setText(QString::number(c.resistance_mohm));
  edDVoltage->setText(QString::number(c.d_voltage_mv));
  edUVoltage->setText(QString::number(c.u_voltage_mv));
}

void ManualPage::SetSideVoltages(int32_t d_mv, int32_t u_mv) {
  edDVoltage->setText(QString::number(d_mv));
  edUVoltage->setText(QString::number(u_mv));
}

// Same order as the rows table in the constructor.
std::array<SevenSegmentDisplay*, 7> ManualPage::Displays() const {
  return {mssaWorkVoltage,    mssaOutputVoltage,  mssaOutputCurrent, mssaOutputPower,
          mssaChargerVoltage, mssaChargerCurrent, mssaChargerPower};
}

}  // namespace kq
