// The bench and service pages: manual output, load calibration, the ID-bus requests, the IO
// actions and the self-test, each button's frame as the simulated instrument receives it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <set>
#include <vector>

#include "core/bench.h"
#include "core/frame.h"
#include "sim/sim_bus.h"
#include "sim/sim_instrument.h"
#include "ui/app_windows.h"
#include "ui/pages/id_bus_page.h"
#include "ui/pages/io_page.h"
#include "ui/pages/manual_page.h"
#include "ui/pages/self_test_page.h"
#include "ui/seven_segment.h"
#include "ui/tests/ui_test_support.h"
#include "ui/tfm_main.h"

namespace kq {
namespace {

using testing::UiEnvironment;
using testing::WaitUntil;
using Bytes = std::vector<uint8_t>;

// Short helper for the UTF-8 Chinese texts the pages show and the tests compare against.
QString U(const char* s) { return QString::fromUtf8(s); }

// One frame as the instrument received it; equality and printing let EXPECT_EQ compare vectors of
// them and show the difference.
struct Sent {
  uint8_t command;
  Bytes payload;
  bool operator==(const Sent&) const = default;
};

// gtest prints a mismatching Sent through this: the command in decimal, then each payload byte in
// hex.
std::ostream& operator<<(std::ostream& os, const Sent& s) {
  os << "cmd " << int(s.command) << ":";
  for (uint8_t b : s.payload) os << ' ' << std::hex << int(b) << std::dec;
  return os;
}

// Builds the program's windows over a simulated or an empty USB bus, and collects the frames and
// message boxes each test checks.
class BenchPagesTest : public ::testing::Test {
 protected:
  // With simulate false the bus has no device, so the main window never connects; used for checks
  // that need no instrument.
  void Start(bool simulate = true) {
    StartOptions options;
    options.simulate = simulate;
    options.station_folder = env_.station();
    HidEnvironment hid;
    if (simulate) {
      // The same environment as a --simulate start, with settings kept in the test's station
      // folder.
      hid = MakeHidEnvironment(true, env_.station());
    } else {
      hid.controller = std::make_unique<SimUsbBus>();  // an empty bus
    }
    windows_ = CreateWindows(options, std::move(hid));
    main_ = windows_->main.get();
    if (simulate) {
      // Waits for the link so the first click already reaches the instrument, then drops the
      // frames sent while connecting, so Received starts empty.
      ASSERT_TRUE(WaitUntil([&] { return main_->link().connected(); }));
      main_->sim_instrument()->ClearReceivedCommands();
    }
  }
  // The windows are destroyed at the end of each test, before the fixture and its environment go.
  void TearDown() override { windows_.reset(); }

  // What the instrument received since the last call.
  std::vector<Sent> Received() {
    // Only the command and payload are kept for comparison.
    std::vector<Sent> sent;
    for (const HostFrame& f : main_->sim_instrument()->ReceivedCommands()) {
      sent.push_back({f.command, f.payload});
    }
    // Clearing means each call returns only what arrived since the previous one.
    main_->sim_instrument()->ClearReceivedCommands();
    return sent;
  }
  // Message boxes that the test environment recorded instead of showing; these are cleared too, so
  // each check sees only new ones.
  QStringList Messages() {
    QStringList m = env_.dialogs().messages;
    env_.dialogs().messages.clear();
    return m;
  }

  UiEnvironment env_;
  std::unique_ptr<AppWindows> windows_;
  TfmMain* main_ = nullptr;
};

// Apply with the defaults, apply with the edited fields, then clear the counters: one frame per
// click, in click order.
TEST_F(BenchPagesTest, ManualOutputAndCounters) {
  Start();
  ManualPage& page = *main_->manual_page;
  page.RzBitBtn2->click();  // the defaults: 5000 mV, 4000 mA, 500 mA
  page.edOutputVoltage->setText(QStringLiteral("-1"));
  page.edLoadCurrent->setText(QStringLiteral("0.0015"));  // truncated to 1 mA
  // The negative voltage is sent as entered, not refused.
  page.RzBitBtn2->click();
  page.RzBitBtn4->click();
  EXPECT_EQ(Received(),
            (std::vector<Sent>{
                {cmdManualOutput, {0x88, 0x13, 0, 0, 0xA0, 0x0F, 0, 0, 0, 0, 0, 0, 0xF4, 1, 0, 0}},
                {cmdManualOutput,
                 {0x18, 0xFC, 0xFF, 0xFF, 0xA0, 0x0F, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
                {cmdClearCounters, {0}}}));
  // Neither edited value is refused, so no message box appears.
  EXPECT_TRUE(Messages().isEmpty());

  // A text that is not a number: the editor's message and nothing sent.
  page.edLimitCurrent->setText(QStringLiteral("abc"));
  // The fields are checked before anything is sent, so one bad field stops the whole frame.
  page.RzBitBtn2->click();
  EXPECT_EQ(Messages(), QStringList{U("\"abc\"不是有效的数值。")});
  EXPECT_TRUE(Received().empty());
}

TEST_F(BenchPagesTest, CalibrationPointsSaveWithItsChecksAndRead) {
  Start();
  ManualPage& page = *main_->manual_page;
  // Button31 and Button32 ask for the two calibration load points; spSkinButton3 reads the stored
  // calibration back.
  page.Button31->click();
  page.Button32->click();
  page.spSkinButton3->click();
  EXPECT_EQ(Received(), (std::vector<Sent>{{cmdSetCalLoad, {0, 0, 0, 0}},
                                           {cmdSetCalLoad, {1, 0, 0, 0}},
                                           {cmdReadCalibration, {0, 0, 0, 0}}}));

  // The defaults stop at the third check.
  page.Button33->click();
  EXPECT_EQ(Messages(), QStringList{U("0.2A仪器读到的电流错误,正确为0.1～0.3A")});
  // The range bounds are inclusive: 0.1 and 0.3 pass in either field, while 0.099 and 0.0999 fail.
  // A null message means the save is expected to send.
  const struct {
    const char* actual02;
    const char* read02;
    const char* message;  // none: sent
  } cases[] = {
      {"0.099", "0.2", "0.2A实际电流错误,请设为0.1～0.3A"},
      {"0.1", "0.3", nullptr},
      {"0.3", "0.1", nullptr},
      {"0.2", "0.0999", "0.2A仪器读到的电流错误,正确为0.1～0.3A"},
      {"x", "0.2", "\"x\"不是有效的数值。"},
      // A number, however large, is out of range rather than "not a number".
      {"3000000", "0.2", "0.2A实际电流错误,请设为0.1～0.3A"},
      {"-99999999999999999", "0.2", "0.2A实际电流错误,请设为0.1～0.3A"},
  };
  // These fields stay the same in every case: lb20A's 2.004 is saved as 2004 thousandths, and
  // edUVoltage's -3 stays negative.
  page.lb20A->setText(QStringLiteral("2.004"));
  page.edMachineRes->setText(QStringLiteral("1.5"));  // not an integer: 0
  page.edDVoltage->setText(QStringLiteral("4950"));
  page.edUVoltage->setText(QStringLiteral("-3"));
  for (const auto& c : cases) {
    // Names a failing case by its actual value.
    SCOPED_TRACE(c.actual02);
    page.ed02A->setText(QLatin1String(c.actual02));
    page.lb02A->setText(QLatin1String(c.read02));
    page.Button33->click();
    if (c.message != nullptr) {
      EXPECT_EQ(Messages(), QStringList{U(c.message)});
      EXPECT_TRUE(Received().empty());
    } else {
      EXPECT_TRUE(Messages().isEmpty());
      // ThousandthsOf gives the expected numbers, e.g. "0.1" gives 100 and "0.3" gives 300.
      const Calibration expected{*ThousandthsOf(c.actual02), *ThousandthsOf(c.read02), 2000,
                                 2004, 0, 4950, -3};
      const auto bytes = EncodeCalibration(expected);
      // The whole encoded calibration goes in a single save frame.
      EXPECT_EQ(Received(), (std::vector<Sent>{{cmdSaveCalibration, Bytes(bytes.begin(), bytes.end())}}));
    }
  }
}

// The load's reading (frame 9) is an unsigned 32-bit number of mA.
TEST_F(BenchPagesTest, TheLoadsReadingIsUnsigned) {
  // No instrument needed: the frame is fed straight to the frame handler.
  Start(false);
  const uint8_t frame[] = {1, 0, 0, 0, 0x00, 0x00, 0x00, 0x80};
  main_->HandleFrame(rspCalLoadReading, frame, sizeof frame);
  // 2^31 mA shown in amperes: 2147483648 / 1000 = 2147483.648. Read as signed, the same reading
  // would come out negative.
  EXPECT_EQ(main_->manual_page->lb20A->text(), QStringLiteral("2147483.648"));
  EXPECT_EQ(main_->manual_page->lb02A->text(), QStringLiteral("0.000"));
}

TEST_F(BenchPagesTest, IdBusRequestsAndTheLineSentOnlyBeforePowerOnAnd74) {
  Start();
  IdBusPage& page = *main_->id_bus_page;
  page.ComboBox1->setCurrentIndex(2);
  page.SpeedButton2->click();  // 电源开
  page.ComboBox1->setCurrentIndex(3);
  page.SpeedButton6->click();  // 76: to the line selected last
  page.SpeedButton4->click();
  page.RzBitBtn3->click();
  page.SpeedButton7->click();
  page.SpeedButton8->click();
  EXPECT_EQ(Received(), (std::vector<Sent>{{cmdSelectIdBusLine, {2, 0, 0, 0}},
                                           {cmdIdBusRequest, {0x70, 0x80, 0x00, 0x12}},
                                           {cmdIdBusRequest, {0x76, 0x10}},
                                           {cmdIdBusRequest, {0x70, 0x00, 0x00, 0x3D}},
                                           {cmdIdBusRequest, {0x72, 0x71}},
                                           {cmdIdBusRequest, {0x78, 0x0F}},
                                           {cmdIdBusRequest, {0x7A, 0xB3}}}));

  // 74 with fresh random bytes each time and their CRC, the line first.
  std::set<Bytes> requests;
  // Three rounds, so that random bytes can be told apart from constant ones.
  for (int i = 0; i < 3; ++i) {
    page.SpeedButton5->click();
    const std::vector<Sent> sent = Received();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Sent{cmdSelectIdBusLine, {3, 0, 0, 0}}));
    const Bytes& r = sent[1].payload;
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0], 0x74);
    // The random bytes never reach 255.
    EXPECT_LE(r[1], 254);
    EXPECT_LE(r[2], 254);
    // The last byte is the CRC-8 of the first three.
    EXPECT_EQ(r[3], Crc8(std::span(r).first(3)));
    requests.insert(r);
  }
  // At least two different requests out of three: a constant request would fail, while one chance
  // repeat is allowed.
  EXPECT_GT(requests.size(), 1u);

  // "全部清除" leaves the first line only.
  const Bytes reply = {0x75, 'K', 'Q'};
  // A reply adds one line below the page's opening line, giving two blocks.
  main_->HandleFrame(rspIdBusReply, reply.data(), uint32_t(reply.size()));
  EXPECT_EQ(page.Memo1->blockCount(), 2);
  // SpeedButton9 clears back to that opening line only.
  page.SpeedButton9->click();
  EXPECT_EQ(page.Memo1->toPlainText(), U("第一次先点74认证，否则其它认证可能无响应."));
}

// IO buttons each send their Tag; the self-test sends the index of the board choice.
TEST_F(BenchPagesTest, IoButtonsSendTheirActionAndSelfTestItsMode) {
  Start();
  const QList<QPushButton*> buttons = main_->io_page->findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 47);
  std::set<int> tags;
  for (QPushButton* b : buttons) tags.insert(b->property("Tag").toInt());
  // 47 distinct tags with 46 as the largest: one tag per button.
  EXPECT_EQ(tags.size(), 47u);
  EXPECT_EQ(*tags.rbegin(), 46);
  // Button50 sends Tag 46 and Button25 sends Tag 0, as the expected frames below show.
  main_->io_page->findChild<QPushButton*>(QStringLiteral("Button50"))->click();  // 接VQ
  main_->io_page->findChild<QPushButton*>(QStringLiteral("Button25"))->click();  // MD+High
  // The caption is left unchanged by the click.
  EXPECT_EQ(main_->io_page->findChild<QPushButton*>(QStringLiteral("Button50"))->text(), U("接VQ"));

  SelfTestPage& self_test = *main_->self_test_page;
  // First with the default choice, with the board (index 0), then without it (index 1).
  self_test.SpeedButton10->click();
  self_test.rbWithoutBoard->setChecked(true);
  self_test.SpeedButton10->click();
  EXPECT_EQ(Received(), (std::vector<Sent>{{cmdIoControl, {46, 0, 0, 0}},
                                           {cmdIoControl, {0, 0, 0, 0}},
                                           {cmdSelfTest, {0, 0, 0, 0}},
                                           {cmdSelfTest, {1, 0, 0, 0}}}));
  // The IO page stays out of reach.
  EXPECT_FALSE(main_->spDynamicSkinForm1->isTabVisible(4));
  EXPECT_FALSE(main_->spDynamicSkinForm1->isTabEnabled(4));
}

// With no device, only RzBitBtn2 reports that the instrument is not connected; every other button
// stays silent.
TEST_F(BenchPagesTest, WithoutAnInstrumentOnlyApplySaysSo) {
  Start(false);
  for (QPushButton* b : {main_->manual_page->RzBitBtn4, main_->manual_page->Button31,
                         main_->manual_page->Button32, main_->manual_page->spSkinButton3,
                         main_->id_bus_page->SpeedButton2, main_->id_bus_page->SpeedButton5,
                         main_->id_bus_page->SpeedButton6, main_->self_test_page->SpeedButton10}) {
    b->click();
  }
  // Every IO button as well.
  for (QPushButton* b : main_->io_page->findChildren<QPushButton*>()) b->click();
  EXPECT_TRUE(Messages().isEmpty());
  main_->manual_page->RzBitBtn2->click();
  EXPECT_EQ(Messages(), QStringList{U("仪器未连接!")});
}

// One road per page through the simulated instrument, as an operator would go.
TEST_F(BenchPagesTest, EachPageAgainstTheSimulatedInstrument) {
  // One pass through each page against the simulated instrument.
  Start();
  SimInstrument& sim = *main_->sim_instrument();
  sim.SetTimeScale(0.01);
  // A short measurement interval so the displays refresh often while the waits below run.
  sim.SetMeasurementInterval(std::chrono::milliseconds(20));

  // 9 V / 2 A into an ordinary USB cable: the displays follow.
  main_->SimInsertCable("usb-data");
  ManualPage& manual = *main_->manual_page;
  manual.edOutputVoltage->setText(QStringLiteral("9"));
  manual.edLimitCurrent->setText(QStringLiteral("2"));
  manual.edLoadCurrent->setText(QStringLiteral("1.5"));
  manual.RzBitBtn2->click();
  // Waits for power on, about 9 V, and the 1.5 A load; on timeout the values shown are printed.
  ASSERT_TRUE(WaitUntil([&] {
    return !manual.mssaOutputVoltage->PowerOff() &&
           std::abs(manual.mssaOutputVoltage->value_shown() - 9.0) < 0.2 &&
           std::abs(manual.mssaChargerCurrent->value_shown() - 1.5) < 0.01;
  })) << manual.mssaOutputVoltage->value_shown() << " V " << manual.mssaChargerCurrent->value_shown() << " A";
  EXPECT_LT(manual.mssaChargerVoltage->value_shown(), manual.mssaOutputVoltage->value_shown());
  // The power display equals voltage times current, within 0.01.
  EXPECT_NEAR(manual.mssaOutputPower->value_shown(),
              manual.mssaOutputVoltage->value_shown() * manual.mssaOutputCurrent->value_shown(), 0.01);
  const uint8_t off[16] = {};
  // A zero manual-output frame, sent directly before calibrating.
  main_->link().SendFrame(cmdManualOutput, off);

  // Calibrate both points, save, and read back what was stored.
  manual.Button31->click();
  // Each point waits until its reading leaves 0.000.
  ASSERT_TRUE(WaitUntil([&] { return manual.lb02A->text() != QStringLiteral("0.000"); }));
  manual.Button32->click();
  ASSERT_TRUE(WaitUntil([&] { return manual.lb20A->text() != QStringLiteral("0.000"); }));
  // The simulator's readings for the two points.
  EXPECT_EQ(manual.lb02A->text(), QStringLiteral("0.201"));
  EXPECT_EQ(manual.lb20A->text(), QStringLiteral("2.006"));
  manual.ed02A->setText(QStringLiteral("0.199"));
  manual.ed20A->setText(QStringLiteral("1.998"));
  // Actual values close to the readings, so the save's range checks pass and no message appears.
  manual.edMachineRes->setText(QStringLiteral("35"));
  manual.Button33->click();
  EXPECT_TRUE(Messages().isEmpty());
  // Cleared so that only the read-back can fill them again.
  for (QLineEdit* e : {manual.ed02A, manual.ed20A, manual.edMachineRes}) e->clear();
  manual.spSkinButton3->click();
  // ed02A being filled marks the arrival of the read reply.
  ASSERT_TRUE(WaitUntil([&] { return !manual.ed02A->text().isEmpty(); }));
  EXPECT_EQ(manual.ed02A->text(), QStringLiteral("0.199"));
  EXPECT_EQ(manual.lb02A->text(), QStringLiteral("0.201"));
  EXPECT_EQ(manual.ed20A->text(), QStringLiteral("1.998"));
  EXPECT_EQ(manual.lb20A->text(), QStringLiteral("2.006"));
  EXPECT_EQ(manual.edMachineRes->text(), QStringLiteral("35"));

  // 74 on the lower line of a Lightning cable, then its ASN with the serial as text.
  main_->SimInsertCable("apple-data");
  IdBusPage& id_bus = *main_->id_bus_page;
  id_bus.SpeedButton5->click();
  // The 74 reply appears as the second line, after the opening line.
  ASSERT_TRUE(WaitUntil([&] { return id_bus.Memo1->blockCount() == 2; }));
  EXPECT_TRUE(id_bus.Memo1->toPlainText().section(QLatin1Char('\n'), 1).startsWith(U("收到: 75 ")));
  id_bus.SpeedButton8->click();
  ASSERT_TRUE(WaitUntil([&] { return id_bus.Memo1->blockCount() == 3; }));
  // The third line is the ASN reply, which ends with ')' after the serial as text.
  const QString asn_line = id_bus.Memo1->toPlainText().section(QLatin1Char('\n'), 2);
  EXPECT_TRUE(asn_line.startsWith(U("收到: 7B "))) << asn_line.toStdString();
  EXPECT_TRUE(asn_line.endsWith(QStringLiteral(")"))) << asn_line.toStdString();

  // The self-test with and without the adapter board.
  SelfTestPage& self_test = *main_->self_test_page;
  self_test.SpeedButton10->click();
  // With the board, at least 13 lines arrive and none of them says 未检测.
  ASSERT_TRUE(WaitUntil([&] { return self_test.memoSelfTest->blockCount() >= 13; }));
  EXPECT_FALSE(self_test.memoSelfTest->toPlainText().contains(U("未检测")));
  // Waits for the simulated self-test to finish before starting the next one.
  ASSERT_TRUE(WaitUntil([&] { return !sim.SelfTestRunning(); }));
  // Cleared, so the count of 13 lines starts again from the top.
  self_test.RzBitBtn5->click();
  self_test.rbWithoutBoard->setChecked(true);
  self_test.SpeedButton10->click();
  ASSERT_TRUE(WaitUntil([&] { return self_test.memoSelfTest->blockCount() >= 13; }));
  // Without the board, some checks report 未检测.
  EXPECT_TRUE(self_test.memoSelfTest->toPlainText().contains(U("未检测")));
}

}  // namespace
}  // namespace kq
