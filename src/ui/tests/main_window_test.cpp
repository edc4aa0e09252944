/*
 * Tests the main window and its start-up on a simulated or absent instrument: the page and caption
 * tabs, the menu, the status bar, the service password panel, command-line parsing, the connection
 * state, commands sent, the display timeout, grid sizing, the settings exchange, instrument
 * information, the skin chooser, the splash and the close sequence. Most tests call
 * MainWindowTest::Start first and only then use main_. The tests then wait with WaitUntil until
 * the link's state shows in the status panel. UiEnvironment records the message boxes and dialogs
 * and provides a fake clock whose sleeps the tests read back.
 */
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <chrono>
#include <functional>
#include <vector>

#include "core/bytes.h"
#include "platform/named_lock.h"
#include "service/service_password.h"
#include "sim/sim_bus.h"
#include "sim/sim_instrument.h"
#include "ui/app_windows.h"
#include "ui/seven_segment.h"
#include "ui/skins.h"
#include "ui/tests/ui_test_support.h"
#include "ui/tfm_data.h"
#include "ui/pages/production_page.h"
#include "ui/pages/manual_page.h"
#include "ui/pages/self_test_page.h"
#include "ui/tfm_main.h"
#include "ui/tfm_record.h"
#include "ui/tfm_start.h"

namespace kq {
namespace {

using testing::UiEnvironment;
using testing::WaitUntil;

QString U(const char* s) { return QString::fromUtf8(s); }

class MainWindowTest : public ::testing::Test {
 protected:
  // With simulate the windows get a simulated instrument that measures every 20 ms, so WaitUntil
  // sees measurements quickly; without it they get an empty SimUsbBus, on which no instrument can
  // be found. main_ points into windows_ and is valid only until windows_ is reset.
  void Start(bool simulate = true) {
    StartOptions options;
    options.simulate = simulate;
    options.station_folder = env_.station();
    HidEnvironment hid;
    if (simulate) {
      hid = MakeHidEnvironment(true, env_.station());
      hid.sim_instrument->SetMeasurementInterval(std::chrono::milliseconds(20));
    } else {
      hid.controller = std::make_unique<SimUsbBus>();  // an empty bus
    }
    windows_ = CreateWindows(options, std::move(hid));
    main_ = windows_->main.get();
  }
  // The windows are destroyed here, while env_ and its station folder still exist.
  void TearDown() override { windows_.reset(); }

  QString Panel() const { return main_->spSkinStatusPanel2->text(); }
  // A plain substring test on the style sheet, so `rgb` must be spelled exactly as the sheet
  // writes it, e.g. "rgb(0,128,0)" with no spaces.
  bool PanelColour(const char* rgb) const {
    return main_->spSkinStatusPanel2->styleSheet().contains(QLatin1String(rgb));
  }

  UiEnvironment env_;
  std::unique_ptr<AppWindows> windows_;
  TfmMain* main_ = nullptr;
};

TEST_F(MainWindowTest, PagesTabsMenuAndStatusBarAfterStartUp) {
  Start();
  // The page control and the caption tab bar carry different texts for the first two pages, so
  // both lists are needed.
  const char* pages[] = {"量产测试", "苹果协议测试", "工程模式", "手动控制", "手动IO控制", "自检"};
  const char* tabs[] = {"测试", "协议", "工程模式", "手动控制", "手动IO控制", "自检"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(main_->spSkinPageControl1->tabText(i), U(pages[i]));
    EXPECT_EQ(main_->spSkinPageControl1->widget(i)->objectName(),
              QStringLiteral("spSkinTabSheet%1").arg(i + 1));
    EXPECT_EQ(main_->spDynamicSkinForm1->tabText(i), U(tabs[i]));
    // Pages 2 and 4 (engineering and manual IO) are hidden in both the caption bar and the page
    // control.
    const bool visible = i != 2 && i != 4;
    EXPECT_EQ(main_->spDynamicSkinForm1->isTabVisible(i), visible) << i;
    EXPECT_EQ(main_->spSkinPageControl1->isTabVisible(i), visible) << i;
  }
  EXPECT_EQ(main_->spSkinPageControl1->currentIndex(), 0);
  // The page control's own tab bar is hidden; only the caption bar spDynamicSkinForm1 is shown to
  // the operator.
  EXPECT_FALSE(main_->spSkinPageControl1->tabBar()->isVisible());

  // Caption tab 3 selects the fourth page although the third tab is hidden, and back.
  main_->spDynamicSkinForm1->setCurrentIndex(3);
  // The index is the same in both widgets; the hidden third tab is not skipped in the numbering.
  EXPECT_EQ(main_->spSkinPageControl1->currentIndex(), 3);
  main_->spSkinPageControl1->setCurrentIndex(5);
  EXPECT_EQ(main_->spDynamicSkinForm1->currentIndex(), 5);

  struct Item {
    const char* name;
    const char* caption;
    bool visible;
  };
  // Listed in menu order. An empty caption stands for a separator, which the loop checks against
  // isSeparator.
  const Item items[] = {
      {"N4", "打开皮肤文件", false},
      {"N5", "选译皮肤", true},
      {"menuLanguage", "语言", false},
      {"N3", "", true},
      {"N7", "连续测试", true},
      {"N8", "停止连续", true},
      {"N9", "", true},
      {"menuPrintBarcode", "条码打印设置", true},
      {"menuPrrintLaser", "激光打标设置", true},
      {"N11", "", true},
      {"menuUsbDogInfo", "仪器信息", true},
      {"menuUpdataFirmware", "更新仪器固件程序", false},
      {"N6", "", true},
      {"N1", "帮助", false},
      {"menuAbout", "关于", true},
  };
  const QList<QAction*> actions = main_->menuMain->actions();
  // QList::size returns qsizetype, hence the cast of the array count.
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(std::size(items)));
  for (size_t i = 0; i < std::size(items); ++i) {
    EXPECT_EQ(actions[i]->objectName(), QLatin1String(items[i].name));
    EXPECT_EQ(actions[i]->text(), U(items[i].caption)) << items[i].name;
    EXPECT_EQ(actions[i]->isVisible(), items[i].visible) << items[i].name;
    EXPECT_EQ(actions[i]->isSeparator(), *items[i].caption == '\0') << items[i].name;
  }
  const QList<QAction*> languages = main_->menuLanguage->menu()->actions();
  // Exactly three language entries, English being the last one.
  ASSERT_EQ(languages.size(), 3);
  EXPECT_EQ(languages[2]->objectName(), QLatin1String("menuEnglish"));
  EXPECT_EQ(languages[2]->text(), U("英文"));

  EXPECT_TRUE(main_->spSkinStatusPanel1->text().startsWith(U("更新日期: ")));
  // Exactly ten characters must follow the "更新日期: " prefix.
  EXPECT_EQ(main_->spSkinStatusPanel1->text().size(), U("更新日期: ").size() + 10);
  EXPECT_EQ(main_->spSkinStatusPanel3->text(),
            U("支持苹果/普通手机/数据线/充电线/数据头/充电头\n支持iOS6,7,8,9操作系统,"
              "支持MFI认证原装线"));
  EXPECT_TRUE(main_->self_test_page->spSkinTextLabel1->text().contains(
      U("注意:\n1.自检只是检测部分项目,自检通过不能代表仪器没有问题")));
  // The result grid has 20 rows of 5 columns.
  EXPECT_EQ(main_->production_page->dgResult->rowCount(), 20);
  EXPECT_EQ(main_->production_page->dgResult->columnCount(), 5);
  for (const char* name : {"ssaOutputVoltage", "mssaChargerPower", "lbResult", "lbCableType",
                           "btnRecord", "btnData", "spSkinButton1", "spSkinButton2",
                           "cbPrintBarcode", "cbPrintAsn", "cbOutputMsnAsn", "memoEngneer"}) {
    EXPECT_NE(main_->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
  }
  // Start() used the simulated instrument, so the title names it.
  EXPECT_TRUE(main_->windowTitle().contains(U("仿真仪器")));
  // The record and data windows exist after start-up but are not shown.
  for (QWidget* w : {static_cast<QWidget*>(windows_->record.get()),
                     static_cast<QWidget*>(windows_->data.get())}) {
    EXPECT_FALSE(w->isVisible());
  }
}

// The engineering and IO pages stay out of reach: no key and no wheel on the page area or the
// caption tabs may land on them (Qt itself skips only disabled tabs).
TEST_F(MainWindowTest, HiddenPagesCannotBeReachedFromKeyboardOrWheel) {
  Start();
  main_->show();
  QTabWidget* pages = main_->spSkinPageControl1;
  QTabBar* tabs = main_->spDynamicSkinForm1;
  // Builds a step that clicks one key with the given modifiers on whatever widget it is handed.
  auto key = [](Qt::Key k, Qt::KeyboardModifiers m) {
    return [k, m](QWidget* w) { QTest::keyClick(w, k, m); };
  };
  // Builds a step that delivers a synthetic vertical wheel event at the widget's centre; -120 is
  // one notch down and 120 one notch up. sendEvent delivers it synchronously, so the index can be
  // read right after.
  auto wheel = [](int delta) {
    return [delta](QWidget* w) {
      const QPointF at(w->width() / 2.0, w->height() / 2.0);
      QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(w, &e);
    };
  };
  struct Path {
    const char* name;
    bool on_tabs;  // else on the page shown (the key goes up to the page control from there)
    std::function<void(QWidget*)> step;
  };
  const Path paths[] = {
      {"Ctrl+Tab", false, key(Qt::Key_Tab, Qt::ControlModifier)},
      {"Ctrl+Shift+Tab", false, key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier)},
      {"Ctrl+Shift+Tab as Tab", false, key(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier)},
      {"Ctrl+PgDn", false, key(Qt::Key_PageDown, Qt::ControlModifier)},
      {"Ctrl+PgUp", false, key(Qt::Key_PageUp, Qt::ControlModifier)},
      {"tabs Ctrl+Tab", true, key(Qt::Key_Tab, Qt::ControlModifier)},
      {"tabs Ctrl+PgDn", true, key(Qt::Key_PageDown, Qt::ControlModifier)},
      {"tabs Ctrl+PgUp", true, key(Qt::Key_PageUp, Qt::ControlModifier)},
      {"tabs Right", true, key(Qt::Key_Right, Qt::NoModifier)},
      {"tabs Left", true, key(Qt::Key_Left, Qt::NoModifier)},
      {"tabs Down", true, key(Qt::Key_Down, Qt::NoModifier)},
      {"tabs Up", true, key(Qt::Key_Up, Qt::NoModifier)},
      {"tabs End", true, key(Qt::Key_End, Qt::NoModifier)},
      {"tabs Home", true, key(Qt::Key_Home, Qt::NoModifier)},
      {"tabs wheel down", true, wheel(-120)},
      {"tabs wheel up", true, wheel(120)},
  };
  // Every path is tried from each visible start page for seven steps, one more than the six tabs,
  // so any wrap-around would have to pass the hidden pages. ASSERT stops at the first page that
  // lands on 2 or 4, or on which the two widgets disagree.
  for (const Path& path : paths) {
    for (int start : {0, 1, 3, 5}) {
      tabs->setCurrentIndex(start);
      for (int i = 0; i < 7; ++i) {
        path.step(path.on_tabs ? static_cast<QWidget*>(tabs) : pages->currentWidget());
        const int page = pages->currentIndex();
        ASSERT_TRUE(page != 2 && page != 4) << path.name << " from " << start << ": " << page;
        ASSERT_EQ(tabs->currentIndex(), page) << path.name << " from " << start;
      }
    }
  }

  // The visible pages are still reached in their order.
  tabs->setCurrentIndex(0);
  std::vector<int> seen;
  // Four Ctrl+Tab from page 0 give 1, 3, 5 and then wrap to 0, skipping 2 and 4.
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(pages->currentWidget(), Qt::Key_Tab, Qt::ControlModifier);
    seen.push_back(pages->currentIndex());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 3, 5, 0}));
  // And a hidden page asked for directly stays where the operator was.
  tabs->setCurrentIndex(3);
  // Neither this request on the page control nor the next one on the caption bar moves off page 3.
  pages->setCurrentIndex(2);
  tabs->setCurrentIndex(4);
  EXPECT_EQ(pages->currentIndex(), 3);
  EXPECT_EQ(tabs->currentIndex(), 3);
}

TEST_F(MainWindowTest, CalibrationPanelShowsOnlyWhileTheServicePasswordIsTyped) {
  Start();
  QLineEdit* edit = main_->manual_page->edPassword;
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  // isHidden rather than isVisible: the window is never shown here, so isVisible would be false
  // for every child.
  auto shown = [this] { return !main_->manual_page->Panel3->isHidden(); };
  EXPECT_FALSE(shown());
  // Without Station.ini the factory password, as a whole and as typed.
  QTest::keyClicks(edit, QStringLiteral("tazke"));
  EXPECT_FALSE(shown());
  QTest::keyClicks(edit, QStringLiteral("l"));
  EXPECT_TRUE(shown());
  QTest::keyClicks(edit, QStringLiteral("1"));
  EXPECT_FALSE(shown());
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_TRUE(shown());
  edit->clear();
  EXPECT_FALSE(shown());

  // A password the station was given replaces it, read at the next keystroke.
  QString error;
  // Once the station has its own password, the factory password no longer opens the panel.
  ASSERT_TRUE(SetServicePassword(env_.station(), QStringLiteral("Werk-7"), &error))
      << error.toStdString();
  QTest::keyClicks(edit, QStringLiteral("tazkel"));
  // The edit was cleared above, so the whole factory password is typed from scratch.
  EXPECT_FALSE(shown());
  edit->clear();
  QTest::keyClicks(edit, QStringLiteral("Werk-7"));
  EXPECT_TRUE(shown());
}

// Each case gives the arguments after the program name, whether parsing succeeds, and the
// resulting simulate flag, station folder and ignored arguments. Non-option arguments are
// collected as ignored, and everything after "--" is ignored too. Misspelt, single-dash or unknown
// options fail the whole parse. "--station" fails without a value, with an empty value, or when
// the separate following argument is "--simulate", yet "--station=--simulate" and "--station -st"
// are taken as folders.
TEST(CommandLineTest, OptionsAreReadOtherArgumentsIgnoredUnknownOptionsRefused) {
  struct Case {
    QStringList arguments;
    bool ok;
    bool simulate;
    QString station;
    QStringList ignored;
  };
  const QString s = QStringLiteral("/st");
  const Case cases[] = {
      {{"--simulate", "--station", "/st"}, true, true, s, {}},
      {{"--station=/st"}, true, false, s, {}},
      {{"report.TRF732", "--simulate", "D:\\a b.CHT742"},
       true,
       true,
       {},
       {"report.TRF732", "D:\\a b.CHT742"}},
      {{"-"}, true, false, {}, {"-"}},
      {{"--", "--simulate", "-x"}, true, false, {}, {"--simulate", "-x"}},
      {{"--simulat"}, false, false, {}, {}},
      {{"-simulate"}, false, false, {}, {}},
      {{"file", "--bogus"}, false, false, {}, {"file"}},
      {{"--station"}, false, false, {}, {}},
      // The option behind is not a folder: the real instrument must not be taken by mistake.
      {{"--station", "--simulate"}, false, false, {}, {}},
      {{"--station="}, false, false, {}, {}},
      {{"--station", ""}, false, false, {}, {}},
      {{"--station=--simulate"}, true, false, "--simulate", {}},
      {{"--station", "-st"}, true, false, "-st", {}},
      // A simulated cable only with the simulated instrument, and only one it has.
      {{"--simulate", "--sim-cable", "apple-data"}, true, true, {}, {}},
      {{"--sim-cable", "apple-data"}, false, false, {}, {}},
      {{"--simulate", "--sim-cable=no-such-cable"}, false, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qPrintable(c.arguments.join(QLatin1Char(' '))));
    // "kq742" stands in the program-name position, so the options start at the second argument.
    const ParsedCommandLine p = ParseCommandLine(QStringList{"kq742"} + c.arguments);
    EXPECT_EQ(p.ok, c.ok);
    // A refused command line must carry an error text; its other fields are not checked.
    if (!c.ok) {
      EXPECT_FALSE(p.error.isEmpty());
      continue;
    }
    EXPECT_EQ(p.options.simulate, c.simulate);
    EXPECT_EQ(p.options.station_folder, c.station);
    EXPECT_EQ(p.ignored, c.ignored);
  }
}

TEST_F(MainWindowTest, ConnectionStateFollowsTheSimulatedInstrument) {
  Start();
  ASSERT_TRUE(WaitUntil([&] { return Panel() == U("仪器已连接"); }));
  EXPECT_TRUE(PanelColour("rgb(0,128,0)"));
  EXPECT_TRUE(main_->link().connected());

  // A nonzero word is planted first, so that its reset to 0 on pull-out can be observed.
  main_->link().instrument_info().words[1] = 7;
  main_->SimPullOut();
  ASSERT_TRUE(WaitUntil([&] { return Panel() == U("仪器未连接"); }));
  EXPECT_TRUE(PanelColour("rgb(255,0,0)"));
  EXPECT_FALSE(main_->link().connected());
  EXPECT_EQ(main_->link().instrument_info().words[1], 0u);

  // A replugged instrument is taken again.
  main_->SimPlugIn();
  ASSERT_TRUE(WaitUntil([&] { return Panel() == U("仪器已连接"); }));
  EXPECT_TRUE(main_->link().connected());
}

TEST_F(MainWindowTest, InstrumentHeldByAnotherProgramShowsInUse) {
  // The named lock is held before Start, so the link finds the instrument taken and reports it as
  // in use rather than connected.
  std::unique_ptr<NamedLock> other = TryAcquireNamedLock("KQ-742Device");
  ASSERT_NE(other, nullptr);
  Start();
  ASSERT_TRUE(WaitUntil([&] { return Panel() == U("仪器已被占用"); }));
  EXPECT_TRUE(PanelColour("rgb(255,0,0)"));
  EXPECT_FALSE(main_->link().connected());
  // Starting a test with the instrument held elsewhere gives the same "not connected" warning.
  main_->spSkinButton2Click();
  EXPECT_EQ(env_.dialogs().messages, QStringList{U("仪器未连接!")});
}

TEST_F(MainWindowTest, NoInstrumentShowsNotConnectedAndStartTestWarns) {
  // Start(false) gives an empty bus: no instrument is ever found.
  Start(false);
  ASSERT_TRUE(WaitUntil([&] { return Panel() == U("仪器未连接"); }));
  main_->production_page->spSkinButton2->click();
  EXPECT_EQ(env_.dialogs().messages, QStringList{U("仪器未连接!")});
  main_->N7Click();  // continuous testing sends silently, or nothing without an instrument
  // Still one message: continuous testing adds none.
  EXPECT_EQ(env_.dialogs().messages.size(), 1);
}

TEST_F(MainWindowTest, CommandsReachTheInstrument) {
  Start();
  ASSERT_TRUE(WaitUntil([&] { return main_->link().connected(); }));
  // Cleared after connection, so only the three commands from the clicks below are counted.
  main_->sim_instrument()->ClearReceivedCommands();
  main_->production_page->spSkinButton2->click();
  main_->N7Click();
  main_->N8Click();
  const auto commands = main_->sim_instrument()->ReceivedCommands();
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].command, cmdStartTest);
  EXPECT_EQ(commands[0].payload, (std::vector<uint8_t>{0x20, 0x20}));
  EXPECT_EQ(commands[1].command, cmdContinuousTest);
  // The continuous-test payload starts with 1 to start and with 0 to stop; the command of the
  // third entry is not checked.
  EXPECT_EQ(commands[1].payload, (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(commands[2].payload, (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_TRUE(env_.dialogs().messages.isEmpty());
}

TEST_F(MainWindowTest, DisplaysGoDarkAfterFiftyTicksAndLightAgainOnAMeasurement) {
  Start();
  ASSERT_TRUE(WaitUntil([&] { return main_->link().connected(); }));
  // With the timer stopped, the ticks below are counted exactly by the direct Timer1Timer calls.
  main_->Timer1->stop();  // the test drives the ticks
  auto displays = main_->findChildren<SevenSegmentDisplay*>();
  ASSERT_EQ(displays.size(), 10);
  auto all = [&](bool off) {
    return std::all_of(displays.begin(), displays.end(),
                       [&](SevenSegmentDisplay* d) { return d->PowerOff() == off; });
  };
  EXPECT_TRUE(all(true));  // dark until the first measurement

  // Switch the simulated output on: measurement frames come through the reader thread.
  uint8_t output[16] = {};
  PutI32(output, 5000);
  PutI32(output + 4, 4000);
  PutI32(output + 12, 500);
  ASSERT_TRUE(main_->link().SendFrame(cmdManualOutput, output));
  ASSERT_TRUE(WaitUntil([&] { return all(false); }));
  EXPECT_NEAR(main_->production_page->ssaOutputVoltage->value_shown(), 5.0, 0.2);
  EXPECT_TRUE(main_->manual_page->Label16->text().startsWith(U("输出时间：")));
  std::fill(output, output + 16, 0);
  ASSERT_TRUE(main_->link().SendFrame(cmdManualOutput, output));
  // The zeroed frame switches the output off. After the instrument reports it off, processEvents
  // drains measurement frames still queued, so none resets the timeout during the tick count.
  ASSERT_TRUE(WaitUntil([&] { return !main_->sim_instrument()->OutputOn(); }));
  QCoreApplication::processEvents();

  // Ticks 1 to 49 keep the displays lit; the 50th darkens them.
  for (int tick = 1; tick < 50; ++tick) main_->Timer1Timer();
  EXPECT_TRUE(all(false));
  main_->Timer1Timer();
  EXPECT_TRUE(all(true));
  for (int tick = 0; tick < 100; ++tick) main_->Timer1Timer();
  EXPECT_TRUE(all(true));

  // A measurement frame built by hand: tag 32 in the first 16 bits, a reading at offset 4 and
  // 360000000 at offset 28, which is shown as 100:00:00 (360000000 / 3600000 = 100 hours if the
  // count is in milliseconds).
  uint8_t frame[32] = {};
  PutU16(frame, 32);
  PutI32(frame + 4, 3725);
  PutU32(frame + 28, 360000000);
  // Called directly on the GUI thread, so the displays light up and the tick count returns to 0 at
  // once.
  main_->HandleFrame(rspMeasurement, frame, 32);
  EXPECT_TRUE(all(false));
  EXPECT_EQ(main_->display_timeout(), 0);
  EXPECT_EQ(main_->manual_page->Label16->text(), U("输出时间：100:00:00"));
  PutU16(frame, 31);  // another tag: ignored
  for (int tick = 0; tick < 50; ++tick) main_->Timer1Timer();
  main_->HandleFrame(rspMeasurement, frame, 32);
  // Fifty ticks darkened the displays, and the frame with tag 31 did not light them again.
  EXPECT_TRUE(all(true));
}

TEST_F(MainWindowTest, GridColumnsKeepTheirRatioWhenResized) {
  Start();
  main_->show();
  for (QSize size : {QSize(1297, 622), QSize(1600, 900), QSize(900, 500)}) {
    main_->resize(size);
    ASSERT_TRUE(WaitUntil([&] { return main_->size() == size; }));
    QCoreApplication::processEvents();
    const int w = main_->production_page->dgResult->width();
    const int h = main_->production_page->dgResult->height();
    // Each column width is the grid width times its share divided by 864, in integer arithmetic:
    // at width 1000 the first column is 120000 / 864 = 138.
    const int ratio[] = {120, 150, 200, 200, 174};
    for (int c = 0; c < 5; ++c) EXPECT_EQ(main_->production_page->dgResult->columnWidth(c), w * ratio[c] / 864);
    // Each row gets the grid height divided by 21, one more than the 20 rows.
    for (int r = 0; r < 20; ++r) EXPECT_EQ(main_->production_page->dgResult->rowHeight(r), h / 21);
  }
}

TEST_F(MainWindowTest, SettingsBlockExchangeWhileMeasurementsStream) {
  Start();
  ASSERT_TRUE(WaitUntil([&] { return main_->link().connected(); }));
  uint8_t output[16] = {};
  PutI32(output, 5000);
  ASSERT_TRUE(main_->link().SendFrame(cmdManualOutput, output));
  // Waits until the display is lit, so measurement frames are already streaming when the exchange
  // starts.
  ASSERT_TRUE(WaitUntil([&] { return !main_->production_page->ssaOutputVoltage->PowerOff(); }));

  std::array<uint8_t, kTestFileBlockSize> block{};
  const uint8_t request[] = {0x20};
  // Sends cmdReadSettings and waits for the rspSettingsBlock reply filling `block`; the
  // measurements arriving meanwhile must not end up in it.
  const ReplyResult r = main_->link().Exchange(cmdReadSettings, request, rspSettingsBlock, block);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.length, kTestFileBlockSize);
  EXPECT_EQ(block, main_->sim_instrument()->SettingsBytes());

  // Measurements go on reaching the displays after the exchange.
  main_->Timer1->stop();
  // Fifty ticks darken the display; only a measurement that still comes through after the exchange
  // can light it again.
  for (int tick = 0; tick < 50; ++tick) main_->Timer1Timer();
  ASSERT_TRUE(main_->production_page->ssaOutputVoltage->PowerOff());
  EXPECT_TRUE(WaitUntil([&] { return !main_->production_page->ssaOutputVoltage->PowerOff(); }));
}

TEST_F(MainWindowTest, InstrumentInformationIsDecodedShownAndCopied) {
  Start();
  ASSERT_TRUE(WaitUntil([&] { return main_->link().connected(); }));
  InstrumentInfo info;
  // 123 is expected to appear as serial 0000000123, 100 as hardware version 1.00 and 20190123 as
  // firmware date 2019.01.23.
  info.words = {0, 123, 1, 2, 3, 100, 110, 20190123, 0};
  main_->sim_instrument()->SetInfo(info);
  main_->menuUsbDogInfoClick();
  env_.clock().now += 12345;  // the next request carries another tick count
  main_->menuUsbDogInfoClick();
  ASSERT_EQ(env_.dialogs().messages.size(), 2);
  // Both requests give the same text, so the different tick count does not change the decoded
  // information.
  EXPECT_EQ(env_.dialogs().messages[0], env_.dialogs().messages[1]);
  EXPECT_TRUE(env_.dialogs().messages[0].contains(U("序 列 号: 0000000123")));
  EXPECT_TRUE(env_.dialogs().messages[0].contains(U("硬件版本: 1.00")));
  EXPECT_TRUE(env_.dialogs().messages[0].contains(U("固件日期: 2019.01.23")));
  // The serial number is also left on the clipboard.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("0000000123"));
}

TEST_F(MainWindowTest, SkinChooserStoresTheChosenLook) {
  Start();
  env_.dialogs().exec_result = QDialog::Accepted;
  // The recorder accepts the chooser after selecting index 2 in it.
  env_.dialogs().on_exec = [](QDialog& d) { static_cast<TfmSkinChooser&>(d).SetSelectedIndex(2); };
  main_->N5Click();
  EXPECT_EQ(env_.dialogs().dialogs, QStringList{QStringLiteral("TfmSkinChooser")});
  EXPECT_EQ(main_->settings().SkinIndex, 2);
  // Indices outside the skin list, too large or negative, fall back to look 0.
  EXPECT_EQ(ApplySkin(SkinNames().size() + 5), 0);
  EXPECT_EQ(ApplySkin(-1), 0);
  // Restores look 0 so later tests start from the default look.
  ApplySkin(0);
}

TEST_F(MainWindowTest, SplashStaysAtLeastTwoSeconds) {
  Start();
  auto* splash = new TfmStart;
  EXPECT_TRUE(splash->has_picture());
  splash->ShowNow();
  main_->SetSplash(splash);
  // On the fake clock the splash has now been up for 500 ms.
  env_.clock().now += 500;
  env_.clock().slept = 0;
  main_->show();  // the first show waits for the rest of the two seconds
  // The first show sleeps the remaining 1500 ms, then hides the splash.
  EXPECT_EQ(env_.clock().slept, 1500u);
  EXPECT_FALSE(splash->isVisible());

  TfmStart late;
  late.ShowNow();
  // This splash has already been up for 2500 ms, so no sleep is needed.
  env_.clock().now += 2500;
  env_.clock().slept = 0;
  late.WaitMinimumShowTime();
  EXPECT_EQ(env_.clock().slept, 0u);
}

TEST_F(MainWindowTest, CloseSequencePausesBeforeSavingOptions) {
  Start();
  main_->show();
  bool closed = false;
  // Closed is emitted when the window closes.
  QObject::connect(main_, &TfmMain::Closed, [&] { closed = true; });
  EXPECT_TRUE(main_->close());
  EXPECT_TRUE(closed);
  env_.clock().slept = 0;
  main_->FormDestroy();
  // FormDestroy pauses 200 ms on the fake clock.
  EXPECT_EQ(env_.clock().slept, 200u);
  main_->FormDestroy();  // once only
  EXPECT_EQ(env_.clock().slept, 200u);
}

}  // namespace
}  // namespace kq
