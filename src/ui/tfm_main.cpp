#include "ui/tfm_main.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>
#include <exception>

#ifdef _WIN32
#include <windows.h>
#endif

#include "core/bench.h"
#include "core/build_date.h"
#include "core/bytes.h"
#include "core/decimal.h"
#include "core/file_io.h"
#include "core/language.h"
#include "core/result_text.h"
#include "core/version_text.h"
#include "label/label_render.h"
#include "platform/marker_link.h"
#include "platform/named_lock.h"
#include "service/service_password.h"
#include "sim/sim_bus.h"
#include "sim/sim_cable.h"
#include "sim/sim_instrument.h"
#include "ui/app_windows.h"
#include "ui/clock.h"
#include "ui/dialogs.h"
#include "ui/gbk.h"
#include "ui/links.h"
#include "ui/main_texts.h"
#include "ui/pages/engineering_page.h"
#include "ui/pages/id_bus_page.h"
#include "ui/pages/io_page.h"
#include "ui/pages/manual_page.h"
#include "ui/pages/page_context.h"
#include "ui/pages/production_page.h"
#include "ui/pages/self_test_page.h"
#include "ui/paste.h"
#include "ui/paths.h"
#include "ui/print_preview_texts.h"
#include "ui/qt_translation.h"
#include "ui/result_grid.h"
#include "ui/seven_segment.h"
#include "ui/skins.h"
#include "ui/tfm_about.h"
#include "ui/tfm_data.h"
#include "ui/tfm_options.h"
#include "ui/tfm_progress.h"
#include "ui/tfm_print_preview.h"
#include "ui/tfm_record.h"
#include "ui/tfm_settings.h"
#include "ui/tfm_start.h"
#include "ui/update_check.h"
#include "ui/url_opener.h"

namespace kq {
namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);

// One line that shows as much of its text as fits, cut in the middle so that a path keeps its
// file name; a long text never widens the window.
class ElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
  QSize sizeHint() const override { return minimumSizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
  }
};

}  // namespace

TfmMain::TfmMain(StartOptions options, HidEnvironment hid, QWidget* parent)
    : QMainWindow(parent),
      options_(std::move(options)),
      hid_(std::move(hid)),
      station_folder_(ResolveStationFolder(options_.station_folder)),
      window_automation_(MakeSystemWindowAutomation()),
      paste_(&PasteIntoFocusedWindow) {
  setObjectName(QStringLiteral("TfmMain"));
  // The reader thread posts its notices to this window; the window exists before any
  // instrument can be found.
  link_ = std::make_unique<InstrumentLink>(
      hid_.controller.get(),
      []() -> std::shared_ptr<void> {
        std::shared_ptr<NamedLock> lock = TryAcquireNamedLock("KQ-742Device");
        return lock;
      },
      [this](const ReportNotice& notice) {
        QCoreApplication::postEvent(this, new CommNotifyEvent(notice));
      });
  link_->SetFrameHandler([this](uint32_t code, const uint8_t* data, uint32_t length) {
    HandleFrame(code, data, length);
  });
  BuildUi();
  try {
    FormCreate();
  } catch (const std::exception& e) {
    Dialogs::Get().Information(this, QString::fromLocal8Bit(e.what()));
  }
}

TfmMain::~TfmMain() {
  FormDestroy();
  if (hid_.controller) hid_.controller->Stop();
  link_->Teardown();
}

void TfmMain::StartInstrumentLink() {
  hid_.controller->SetDeviceChangeHandler([this] {
    QMetaObject::invokeMethod(
        this, [this] { HidCtlDeviceChange(); }, Qt::QueuedConnection);
  });
  hid_.controller->Start();
}

void TfmMain::BuildUi() {
  resize(1297, 562 + 60);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // Caption strip: the menu button on the left, the page tabs on the right.
  auto* caption = new QWidget(central);
  caption->setObjectName(QStringLiteral("captionBar"));
  auto* caption_layout = new QHBoxLayout(caption);
  caption_layout->setContentsMargins(4, 2, 4, 0);
  menu_button_ = new QToolButton(caption);
  menu_button_->setObjectName(QStringLiteral("menuButton"));
  menu_button_->setText(U(main_texts::kMenuButton));
  menu_button_->setPopupMode(QToolButton::InstantPopup);
  caption_layout->addWidget(menu_button_);
  if (hid_.sim_bus != nullptr) {
    sim_button_ = new QToolButton(caption);
    sim_button_->setObjectName(QStringLiteral("simInstrumentButton"));
    sim_button_->setText(U(main_texts::kSimulatedPanel));
    sim_button_->setPopupMode(QToolButton::InstantPopup);
    auto* sim_menu = new QMenu(sim_button_);
    sim_menu->setObjectName(QStringLiteral("simInstrumentMenu"));
    QAction* pull = sim_menu->addAction(U(main_texts::kSimulatedPullOut));
    pull->setObjectName(QStringLiteral("simPullOut"));
    QAction* plug = sim_menu->addAction(U(main_texts::kSimulatedPlugIn));
    plug->setObjectName(QStringLiteral("simPlugIn"));
    connect(pull, &QAction::triggered, this, [this] { SimPullOut(); });
    connect(plug, &QAction::triggered, this, [this] { SimPlugIn(); });
    // The cable in the instrument's test sockets.
    sim_menu->addSeparator();
    auto* cables = new QActionGroup(sim_menu);
    cables->setExclusive(true);
    std::vector<std::pair<QAction*, std::string>> cable_actions;
    for (const SimCable& cable : SimCableCatalogue()) {
      const std::string id(cable.id);
      QAction* a =
          sim_menu->addAction(QString::fromUtf8(cable.name.data(), qsizetype(cable.name.size())));
      a->setObjectName(QStringLiteral("simCable_") + QString::fromStdString(id));
      a->setCheckable(true);
      cables->addAction(a);
      cable_actions.emplace_back(a, id);
      connect(a, &QAction::triggered, this, [this, id] { SimInsertCable(id); });
    }
    QAction* remove = sim_menu->addAction(U(main_texts::kSimulatedRemoveCable));
    remove->setObjectName(QStringLiteral("simRemoveCable"));
    connect(remove, &QAction::triggered, this, [this] { SimInsertCable({}); });
    connect(sim_menu, &QMenu::aboutToShow, this, [this, pull, plug, remove, cable_actions] {
      const auto plugged = hid_.sim_bus->PluggedDevices();
      const bool in =
          std::find(plugged.begin(), plugged.end(), hid_.sim_instrument.get()) != plugged.end();
      pull->setEnabled(in);
      plug->setEnabled(!in);
      const SimCable* current = hid_.sim_instrument->CurrentCable();
      for (const auto& [action, id] : cable_actions) {
        action->setChecked(current != nullptr && current->id == id);
      }
      remove->setEnabled(current != nullptr);
    });
    sim_button_->setMenu(sim_menu);
    caption_layout->addWidget(sim_button_);
  }
  caption_layout->addStretch(1);
  spDynamicSkinForm1 = new QTabBar(caption);
  spDynamicSkinForm1->setObjectName(QStringLiteral("spDynamicSkinForm1"));
  spDynamicSkinForm1->setExpanding(false);
  spDynamicSkinForm1->setDrawBase(false);
  for (const char* tab : main_texts::kTabCaptions) spDynamicSkinForm1->addTab(U(tab));
  caption_layout->addWidget(spDynamicSkinForm1);
  layout->addWidget(caption);

  spSkinPageControl1 = new QTabWidget(central);
  spSkinPageControl1->setObjectName(QStringLiteral("spSkinPageControl1"));
  // The pages, each with its controls and handlers; the frames reach them through HandleFrame.
  PageContext context;
  context.link = link_.get();
  context.show_info = [this](const QString& text) { ShowInfoMessage(text); };
  production_page = new ProductionPage(&current_result_);
  id_bus_page = new IdBusPage(context);
  engineering_page = new EngineeringPage(kMemoLines);
  // The calibration shows while the edit holds the station's service password, checked on every
  // keystroke (a few milliseconds: the password is kept only as a salted hash, in Station.ini).
  manual_page = new ManualPage(context, [this](const QString& typed) {
    return ServicePasswordMatches(station_folder_, typed);
  });
  io_page = new IoPage(context);
  self_test_page = new SelfTestPage(context, kMemoLines);
  QWidget* pages[] = {production_page, id_bus_page, engineering_page,
                      manual_page,     io_page,     self_test_page};
  for (int i = 0; i < 6; ++i) {
    pages[i]->setObjectName(QStringLiteral("spSkinTabSheet%1").arg(i + 1));
    spSkinPageControl1->addTab(pages[i], U(main_texts::kPageCaptions[i]));
  }
  layout->addWidget(spSkinPageControl1, 1);
  setCentralWidget(central);
  connect(production_page->spSkinButton1, &QPushButton::clicked, this, [this] { spSkinButton1Click(); });
  connect(production_page->spSkinButton2, &QPushButton::clicked, this, [this] { spSkinButton2Click(); });
  connect(production_page->btnRecord, &QPushButton::clicked, this, [this] { btnRecordClick(); });
  connect(production_page->btnData, &QPushButton::clicked, this, [this] { btnDataClick(); });

  connect(spDynamicSkinForm1, &QTabBar::currentChanged, this,
          [this](int index) { spDynamicSkinForm1CaptionTabChange(index); });
  connect(spSkinPageControl1, &QTabWidget::currentChanged, this,
          [this](int index) { spSkinPageControl1Change(index); });

  // Status bar: connection state, product text, build date.
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("spSkinStatusBar1"));
  bar->setSizeGripEnabled(true);
  spSkinStatusPanel2 = new QLabel(bar);
  spSkinStatusPanel2->setObjectName(QStringLiteral("spSkinStatusPanel2"));
  spSkinStatusPanel2->setMinimumWidth(160);
  QFont bold = spSkinStatusPanel2->font();
  bold.setBold(true);
  spSkinStatusPanel2->setFont(bold);
  spSkinStatusPanel2->setStyleSheet(QStringLiteral("color: rgb(255,0,0);"));
  spSkinStatusPanel3 = new QLabel(bar);
  spSkinStatusPanel3->setObjectName(QStringLiteral("spSkinStatusPanel3"));
  spSkinStatusPanel1 = new QLabel(bar);
  spSkinStatusPanel1->setObjectName(QStringLiteral("spSkinStatusPanel1"));
  bar->addWidget(spSkinStatusPanel2);
  bar->addWidget(spSkinStatusPanel3, 1);
  // Messages that must not stop the line; hidden while empty, the whole text in its tooltip.
  statusMessagePanel = new ElidedLabel(bar);
  statusMessagePanel->setObjectName(QStringLiteral("statusMessagePanel"));
  statusMessagePanel->setFont(bold);
  bar->addWidget(statusMessagePanel, 1);
  statusMessagePanel->hide();
  if (hid_.sim_bus != nullptr) {
    auto* simulated = new QLabel(U(main_texts::kSimulatedPanel), bar);
    simulated->setObjectName(QStringLiteral("simulatedPanel"));
    simulated->setStyleSheet(
        QStringLiteral("color: white; background-color: rgb(200,100,0);"
                       " padding: 1px 6px;"));
    bar->addPermanentWidget(simulated);
  }
  bar->addPermanentWidget(spSkinStatusPanel1);

  BuildMenu();

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer1->start();
  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  Timer2->setInterval(1000);
  connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
  timeGetIP = new QTimer(this);
  timeGetIP->setObjectName(QStringLiteral("timeGetIP"));
  timeGetIP->setInterval(1000);
  connect(timeGetIP, &QTimer::timeout, this, [this] { timeGetIPTimer(); });
  update_check_ = new UpdateCheck(this);
  update_check_->setObjectName(QStringLiteral("updateCheck"));
  update_url_ = UpdateCheckUrl();
  if (!update_url_.isEmpty()) timeGetIP->start();
}

void TfmMain::BuildMenu() {
  menuMain = new QMenu(this);
  menuMain->setObjectName(QStringLiteral("menuMain"));
  auto item = [this](QAction** slot, const char* name, const char* caption) {
    QAction* a = menuMain->addAction(U(caption));
    a->setObjectName(QLatin1String(name));
    *slot = a;
    return a;
  };
  auto separator = [this](QAction** slot, const char* name) {
    QAction* a = menuMain->addSeparator();
    a->setObjectName(QLatin1String(name));
    *slot = a;
  };
  item(&N4, "N4", "打开皮肤文件");
  item(&N5, "N5", "选译皮肤");
  auto* language = new QMenu(U("语言"), menuMain);
  menuLanguage = menuMain->addMenu(language);
  menuLanguage->setObjectName(QStringLiteral("menuLanguage"));
  const char* languages[][2] = {{"menuSimpleChinese", "简体中文"},
                                {"menuTraditionalChinese", "繁体中文"},
                                {"menuEnglish", "英文"}};
  QAction** language_items[] = {&menuSimpleChinese, &menuTraditionalChinese, &menuEnglish};
  for (int tag = 0; tag < 3; ++tag) {
    QAction* a = language->addAction(U(languages[tag][1]));
    a->setObjectName(QLatin1String(languages[tag][0]));
    a->setProperty("Tag", tag);
    *language_items[tag] = a;
    connect(a, &QAction::triggered, this, [this, a] { menuSimpleChineseClick(a); });
  }
  separator(&N3, "N3");
  item(&N7, "N7", "连续测试");
  item(&N8, "N8", "停止连续");
  separator(&N9, "N9");
  item(&menuPrintBarcode, "menuPrintBarcode", "条码打印设置");
  item(&menuPrrintLaser, "menuPrrintLaser", "激光打标设置");
  separator(&N11, "N11");
  item(&menuUsbDogInfo, "menuUsbDogInfo", "仪器信息");
  item(&menuUpdataFirmware, "menuUpdataFirmware", "更新仪器固件程序");
  separator(&N6, "N6");
  item(&N1, "N1", "帮助");
  item(&menuAbout, "menuAbout", "关于");
  menu_button_->setMenu(menuMain);

  connect(N5, &QAction::triggered, this, [this] { N5Click(); });
  connect(N7, &QAction::triggered, this, [this] { N7Click(); });
  connect(N8, &QAction::triggered, this, [this] { N8Click(); });
  connect(menuUsbDogInfo, &QAction::triggered, this, [this] { menuUsbDogInfoClick(); });
  connect(menuUpdataFirmware, &QAction::triggered, this, [this] { menuUpdataFirmwareClick(true); });
  connect(N1, &QAction::triggered, this, [this] { N1Click(); });
  connect(menuAbout, &QAction::triggered, this, [this] { menuAboutClick(); });
  connect(menuPrrintLaser, &QAction::triggered, this, [this] { menuPrrintLaserClick(); });
  connect(menuPrintBarcode, &QAction::triggered, this, [this] { menuPrintBarcodeClick(); });
}

void TfmMain::FormCreate() {
  // 1. The pages are switched by the caption tabs only.
  spSkinPageControl1->tabBar()->hide();
  spSkinPageControl1->setDocumentMode(true);
  // 2. No critical-error boxes from the system.
#ifdef _WIN32
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
#endif
  // 3., 4., 5.
  LoadOptions();
  // The index is kept as read, also one beyond our looks (files of other installations); only
  // the look applied falls back.
  ApplySkin(settings_.SkinIndex);
  ApplyLanguage(LanguageIndex);
  // 6.
  spSkinStatusPanel1->setText(U(main_texts::kBuildDatePrefix) +
                              QString::fromStdString(BuildDateText(__DATE__)));
  // 7. The window that receives the reader's notices is this object; it is known from here on.
  // 8.
  spSkinPageControl1->setCurrentIndex(0);
  // 9.
  menuUpdataFirmware->setVisible(false);
  for (int hidden : {2, 4}) {
    spDynamicSkinForm1->setTabVisible(hidden, false);
    spSkinPageControl1->setTabVisible(hidden, false);
    // Qt's own page switching (Ctrl+Tab, and the arrow keys and the wheel on a tab bar) passes
    // over disabled tabs only, not over hidden ones. Only the tabs are disabled: the pages keep
    // working for the code that writes to them.
    spDynamicSkinForm1->setTabEnabled(hidden, false);
    spSkinPageControl1->tabBar()->setTabEnabled(hidden, false);
  }
  menuLanguage->setVisible(false);
  N4->setVisible(false);
  N1->setVisible(false);
  // 10., 11.
  spSkinStatusPanel3->setText(U(main_texts::kProductText));
  QLabel* note = self_test_page->spSkinTextLabel1;
  note->setText(note->text().isEmpty() ? U(main_texts::kSelfTestNote)
                                       : note->text() + "\n" + U(main_texts::kSelfTestNote));
  // 12.
  OpenSerialLog();
}

void TfmMain::ApplyLanguage(int index) {
  // Qt's own texts follow: the buttons of every question, the file, print and colour dialogs.
  UseQtTranslation(index);
  static const char* const kCaptions[] = {main_texts::kCaption0, main_texts::kCaption1,
                                          main_texts::kCaption2};
  QString caption = index >= 0 && index <= 2 ? U(kCaptions[index]) : QString();
  if (hid_.sim_bus != nullptr) caption += U(main_texts::kSimulatedSuffix);
  setWindowTitle(caption);
  setToolTip(caption);
}

void TfmMain::menuSimpleChineseClick(QObject* sender) {
  const int tag = sender != nullptr ? sender->property("Tag").toInt() : 0;
  LanguageIndex = tag;
  ApplyLanguage(tag);
}

void TfmMain::ShowInfoMessage(const QString& text) {
  // Nobody is there to close a box while the session ends, and it would hold the close up.
  if (session_ending_) {
    std::fprintf(stderr, "kq742: %s\n", text.toLocal8Bit().constData());
    return;
  }
  Dialogs::Get().Information(this, text);
}

void TfmMain::ShowStatusMessage(const QString& text, const QColor& colour) {
  statusMessagePanel->setText(text);
  statusMessagePanel->setToolTip(text);
  statusMessagePanel->setStyleSheet(InkStyle(colour));
  statusMessagePanel->show();
}

void TfmMain::ClearStatusMessage(const QString& text) {
  if (!text.isEmpty() && statusMessagePanel->text() != text) return;
  statusMessagePanel->clear();
  statusMessagePanel->setToolTip(QString());
  statusMessagePanel->hide();
}

void TfmMain::SetConnectionPanel(const QString& text, const QColor& color) {
  spSkinStatusPanel2->setText(text);
  spSkinStatusPanel2->setStyleSheet(InkStyle(color));
  spSkinStatusPanel2->repaint();
}

void TfmMain::HidCtlDeviceChange() {
  if (session_ending_) return;  // the instrument has been released for good
  const LinkChange change = link_->HidCtlDeviceChange();
  switch (change) {
    case LinkChange::kUnchanged:
      return;
    case LinkChange::kNotConnected:
      SetConnectionPanel(U(main_texts::kNotConnected), kRed);
      firmware_asked_ = false;
      test_under_way_ = false;
      return;
    case LinkChange::kConnected:
      SetConnectionPanel(U(main_texts::kConnected), kGreen);
      firmware_asked_ = false;  // a new connection may ask again
      test_under_way_ = false;
      if (!options_.sim_cable.isEmpty() && !sim_cable_inserted_) {
        sim_cable_inserted_ = true;
        SimInsertCable(options_.sim_cable.toStdString());
      }
      return;
    case LinkChange::kInUse:
      SetConnectionPanel(
          QString::fromStdString(SelectLanguageText(LanguageIndex, main_texts::kInUse0,
                                                    main_texts::kInUse1, main_texts::kInUse2)),
          kRed);
      return;
  }
}

bool TfmMain::event(QEvent* e) {
  if (e->type() == CommNotifyEvent::kType) {
    WMCommNotify(static_cast<CommNotifyEvent*>(e)->notice());
    return true;
  }
  return QMainWindow::event(e);
}

void TfmMain::WMCommNotify(const ReportNotice& notice) { link_->WMCommNotify(notice); }

void TfmMain::HandleFrame(uint32_t code, const uint8_t* data, uint32_t length) {
  const std::span<const uint8_t> payload(data, length);
  switch (code) {
    case rspEngineeringText:
      AppendEngineeringLog(PayloadText(payload));
      return;
    case rspTestResult:
      HandleTestResult(payload);
      return;
    case rspIdBusReply:
      id_bus_page->AppendReply(payload);
      return;
    case rspMeasurement:
      if (length >= 32) HandleMeasurement(data);
      return;
    case rspCalLoadReading:
      if (length >= 8) manual_page->ShowLoadReading(GetU32(data), GetU32(data + 4));
      return;
    case rspIdBusSent:
      AppendEngineeringLog(U("发送:") + HexBytes(payload));
      return;
    case rspIdBusReceived:
      AppendEngineeringLog(U("收到:") + HexBytes(payload));
      return;
    case rspTestStarted:
      TestStarted();
      return;
    case rspSelfTestLine:
      self_test_page->AppendLine(PayloadText(payload));
      return;
    case rspCalibration:
      if (const std::optional<Calibration> c = DecodeCalibration(payload)) {
        manual_page->ShowCalibration(*c);
      }
      return;
    default:
      return;  // replies outside an exchange and unknown codes
  }
}

void TfmMain::AppendEngineeringLog(const QString& text) { engineering_page->AppendLine(text); }

void TfmMain::HandleTestResult(std::span<const uint8_t> payload) {
  test_under_way_ = false;
  if (!IsAcceptableResultPayload(payload)) {
    ShowInfoMessage(U(main_texts::kUpdateFirmware));
    return;
  }
  const TestResult result = DecodeTestResult(payload.first<kTestResultSize>());
  // The hand-offs, in this order.
  const auto step = [this](const char* name) {
    if (hand_off_trace_) hand_off_trace_(name);
  };
  step("ShowTestResult");
  ShowTestResult(result);
  if (result.HasResult != 0 && result.InstrumentFault == 0) {
    step("AddTestRecord");
    AddTestRecord(result);
  }
  step("AddToSerialLog");
  AddToSerialLog(result);
  step("PrintLabelAfterTest");
  PrintLabelAfterTest(result);
  step("SendCodeToMarker");
  SendCodeToMarker(result);
  step("OutputSerialCode");
  OutputSerialCode(result);
}

void TfmMain::HandleMeasurement(const uint8_t* data) {
  if (GetU16(data) != 32) return;
  LiveMeasurement m;
  m.output_v = GetI32(data + 4) / 1000.0;
  m.output_a = GetI32(data + 8) / 1000.0;
  m.product_v = GetI32(data + 12) / 1000.0;
  m.product_a = GetI32(data + 16) / 1000.0;
  m.work_v = GetI32(data + 20) / 1000.0;
  m.charge_mah = GetF32(data + 24);
  m.output_ms = GetU32(data + 28);
  display_timeout_ = 0;
  production_page->ShowMeasurement(m.output_v, m.output_a, m.product_v);
  manual_page->ShowMeasurement(m);
}

void TfmMain::ShowTestResult(const TestResult& result) {
  current_result_ = result;
  manual_page->SetSideVoltages(result.DSide.SideVoltage, result.USide.SideVoltage);
  production_page->ShowResult(result);
  if (windows_ != nullptr && windows_->data) windows_->data->Fill(result);
}

void TfmMain::MarkTestUnderWay() {
  test_under_way_ = true;
  test_started_tick_ = Clock::Get().TickCount();
}

bool TfmMain::TestUnderWay() const {
  // A result that never came (a lost frame, the instrument pulled) stops holding exchanges back
  // after a while: no test takes a minute.
  constexpr uint32_t kLongestTestMs = 60000;
  return test_under_way_ && Clock::Get().TickCount() - test_started_tick_ < kLongestTestMs;
}

void TfmMain::TestStarted() {
  MarkTestUnderWay();
  current_result_ = TestResult{};
  production_page->TestStarted();
}

std::array<SevenSegmentDisplay*, 10> TfmMain::Displays() const {
  const auto p = production_page->Displays();
  const auto m = manual_page->Displays();
  return {p[0], p[1], p[2], m[0], m[1], m[2], m[3], m[4], m[5], m[6]};
}

void TfmMain::Timer1Timer() {
  ++display_timeout_;
  if (display_timeout_ == 50) {
    for (SevenSegmentDisplay* d : Displays()) d->SetPowerOff(true);
  }
}

void TfmMain::FormResize() { production_page->FormResize(); }

void TfmMain::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (!shown_once_) {
    shown_once_ = true;
    FormShow();
  }
}

void TfmMain::SetSplash(TfmStart* splash) { splash_ = splash; }

void TfmMain::FormShow() {
  if (splash_ != nullptr) {
    splash_->WaitMinimumShowTime();
    splash_->hide();
    splash_->deleteLater();
    splash_ = nullptr;
  }
  // The identity of an instrument connected from now on is read, and its firmware checked.
  Timer2->start();
  // Records a run left unsaved are offered back once the window is up.
  if (windows_ != nullptr && windows_->record) {
    QMetaObject::invokeMethod(
        this, [this] { windows_->record->OfferRecovery(); }, Qt::QueuedConnection);
  }
}

void TfmMain::closeEvent(QCloseEvent* e) {
  if (!FormCloseQuery()) {
    e->ignore();
    return;
  }
  if (!FormClose()) {
    e->ignore();
    return;
  }
  e->accept();
  // Only now are unsaved records really given up (a No to the save question alone is not enough:
  // closing may still be refused above).
  if (windows_ != nullptr && windows_->record) windows_->record->ProgramEnds();
  emit Closed();
}

bool TfmMain::FormCloseQuery() {
  if (windows_ != nullptr && windows_->record) return windows_->record->CanCloseRecords();
  return true;
}

bool TfmMain::FormClose() { return CloseSerialLog(); }

void TfmMain::OpenSerialLog() {
  // The day is taken once: a run that goes on past midnight keeps the file of the day it began.
  const QDate today = Clock::Get().CurrentDateTime().date();
  const SerialLog::Status status = serial_log_.Open(
      SerialLog::PathFor(ToPath(station_folder_), today.year(), today.month(), today.day()));
  if (status.ok) return;
  // The serials are kept and written as soon as the file can be read; the panel keeps the
  // problem in sight until then.
  serial_log_message_ = QString::fromStdString(status.error);
  ShowStatusMessage(serial_log_message_, kRed);
  ShowInfoMessage(serial_log_message_);
}

void TfmMain::AddTestRecord(const TestResult& result) {
  if (windows_ != nullptr && windows_->record) windows_->record->AddTestRecord(result);
}

void TfmMain::AddToSerialLog(const TestResult& result) {
  const SideResult& d = result.DSide;
  const std::string asn = GetText(d.AsnText);
  if (d.AsnReply == 0 || asn.empty()) return;
  // A failed write keeps the serial for the next write and is shown at once, without a box that
  // would stop the line; the next write that succeeds takes the message away.
  if (serial_log_.Add(asn).ok) {
    if (!serial_log_message_.isEmpty()) ClearStatusMessage(serial_log_message_);
    serial_log_message_.clear();
    return;
  }
  serial_log_message_ =
      U(main_texts::kSerialWriteFailed) + QDir::toNativeSeparators(FromPath(serial_log_.path()));
  ShowStatusMessage(serial_log_message_, kRed);
}

bool TfmMain::CloseSerialLog() {
  // With nothing pending this cannot fail, so the question below is only asked when serials
  // would really be lost.
  const SerialLog::Status status = serial_log_.Close();
  if (status.ok) return true;
  // The operator decides: close and lose the serials not written, or stay and try again.
  return Dialogs::Get().Question(
             this,
             QString::fromStdString(status.error) + QLatin1Char('\n') + U(main_texts::kCloseAnyway),
             QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TfmMain::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  Clock::Get().Sleep(200);
  SaveOptions();
}

void TfmMain::EndSession() {
  if (session_ending_) return;
  session_ending_ = true;
  // No question: the serials that cannot be written are said on the error output, the only
  // place left to say it.
  const SerialLog::Status log = serial_log_.Close();
  if (!log.ok) std::fprintf(stderr, "kq742: %s\n", log.error.c_str());
  // The record window is not asked and not told that the program ends: records not saved stay
  // in their crash copy and are offered back at the next start.
  // The label window saves its settings when it closes; open at the session's end it is never
  // closed, so they are saved here.
  if (windows_ != nullptr && windows_->print_preview && windows_->print_preview->isVisible()) {
    QString error;
    if (!windows_->print_preview->SavePrintSettings(OptionsPath(), &error)) {
      std::fprintf(stderr, "kq742: %s\n", error.toLocal8Bit().constData());
    }
  }
  FormDestroy();
  if (hid_.controller) hid_.controller->Stop();
  link_->Teardown();
  for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
  emit Closed();
}

void TfmMain::WriteBeforeAbruptExit() {
  if (destroyed_) return;
  destroyed_ = true;
  const SerialLog::Status log = serial_log_.Close();
  if (!log.ok) std::fprintf(stderr, "kq742: %s\n", log.error.c_str());
  const OptionsSaveResult saved = SaveOptionsFile(ToPath(OptionsPath()), settings_);
  if (!saved.ok) {
    std::fprintf(stderr, "kq742: %s%s\n", main_texts::kOptionsSaveFailed, saved.error.c_str());
  }
}

QString TfmMain::OptionsPath() const {
  return station_folder_ + QLatin1Char('/') + QLatin1String(kOptionsFileName);
}

void TfmMain::LoadOptions() { settings_ = LoadOptionsFile(ToPath(OptionsPath())); }

bool TfmMain::SaveOptions() {
  const OptionsSaveResult saved = SaveOptionsFile(ToPath(OptionsPath()), settings_);
  if (saved.ok) return true;
  ShowInfoMessage(U(main_texts::kOptionsSaveFailed) + QString::fromStdString(saved.error));
  return false;
}

void TfmMain::menuPrintBarcodeClick() {
  // The window saves its settings itself whenever it closes.
  if (windows_ != nullptr && windows_->print_preview) Dialogs::Get().Exec(*windows_->print_preview);
}

void TfmMain::menuPrrintLaserClick() {
  if (windows_ == nullptr || !windows_->options) return;
  TfmOptions& dialog = *windows_->options;
  dialog.Fill(settings_);
  if (Dialogs::Get().Exec(dialog) != QDialog::Accepted) return;
  dialog.ReadBack(settings_);
  // Written at once: a crash or a power cut must not take the operator's settings.
  SaveOptions();
}

void TfmMain::SendCodeToMarker(const TestResult& result) {
  if (!production_page->cbPrintAsn->isChecked()) return;
  const std::string code = MarkerCode(result.DSide, settings_.Start, settings_.End, settings_.Tail);
  if (code.empty()) return;
  // The waits block this thread on purpose: no frame may be handled in the middle of the
  // sequence (the input ring holds the reports meanwhile).
  const MarkerOutcome outcome = SendCodeToMarkerWindow(
      *window_automation_, code, settings_.PrintMode,
      [](int ms) { Clock::Get().Sleep(static_cast<uint32_t>(ms)); },
      [this](const std::string& line) { AppendEngineeringLog(FromGbk(line)); });
  switch (outcome) {
    case MarkerOutcome::kSent:
      return;
    case MarkerOutcome::kNoWindow:
      ShowInfoMessage(U(main_texts::kMarkerNotRunning));
      return;
    case MarkerOutcome::kNoControls:
      ShowInfoMessage(U(main_texts::kMarkerNoControls));
      return;
  }
}

void TfmMain::PrintLabelAfterTest(const TestResult& result) {
  if (windows_ == nullptr || !windows_->print_preview) return;
  // Only the ASN's reply counts: its status and the MSN do not keep a serial off the label.
  const SideResult& d = result.DSide;
  if (d.AsnReply != kAsnReplyOk) return;
  const std::string asn = GetText(d.AsnText);
  if (asn.empty()) return;
  TfmPrintPreview& label = *windows_->print_preview;
  // Compared as bytes: a stray byte that the edit cannot show still makes a serial different.
  const std::string previous = label.SerialBytes();
  // The window shows the last cable's serial whether or not a label is printed.
  const std::string serial = LabelSerialFromAsn(asn, label.cbGetCodeMode->currentIndex());
  label.SetSerial(serial);
  if (!production_page->cbPrintBarcode->isChecked()) return;
  if (label.cbPrintPass->isChecked() && result.Passed == 0) return;
  if (label.cbPrintDifferent->isChecked() && serial == previous) return;

  if (label.spSkinButton1Click() == LabelPrintStatus::kOk) {
    if (!label_print_message_.isEmpty()) ClearStatusMessage(label_print_message_);
    label_print_message_.clear();
    return;
  }
  // No box: it would stop the line until someone came to close it.
  label_print_message_ = U(print_preview_texts::kPrintFailed) + LabelSerialForDisplay(serial);
  ShowStatusMessage(label_print_message_, kRed);
}

void TfmMain::OutputSerialCode(const TestResult& result) {
  if (!production_page->cbOutputMsnAsn->isChecked()) return;
  const std::string code = SerialOutputCode(result.DSide, settings_.OutputGetCodeMode);
  switch (settings_.OutputDestination) {
    case 0:
      // Also an empty code: the clipboard must not offer the previous cable's serial.
      QGuiApplication::clipboard()->setText(FromGbk(code));
      return;
    case 1:
      if (code.empty()) return;
      QGuiApplication::clipboard()->setText(FromGbk(code));
      if (paste_() == PasteOutcome::kUnsupported && !paste_unsupported_told_) {
        paste_unsupported_told_ = true;
        ShowStatusMessage(U(main_texts::kPasteUnsupported), kRed);
      }
      return;
    case 2: {
      // The file holds the last code only, as its bytes: no line end, nothing for an empty code.
      // It is written in place: the program that reads it may hold it open or watch its name.
      const std::string& name = settings_.OutputFileName;
      const bool written =
          !name.empty() &&
          OverwriteFile(ToPath(FromGbk(name)),
                        std::span(reinterpret_cast<const uint8_t*>(code.data()), code.size()))
              .empty();
      if (!written) ShowInfoMessage(U(main_texts::kSerialFileFailed));
      return;
    }
    default:
      return;
  }
}

// A hidden page is never shown, whatever asked for it: the tab goes back to the page shown.
void TfmMain::spDynamicSkinForm1CaptionTabChange(int index) {
  if (index >= 0 && !spDynamicSkinForm1->isTabVisible(index)) {
    spDynamicSkinForm1->setCurrentIndex(spSkinPageControl1->currentIndex());
    return;
  }
  if (index != spSkinPageControl1->currentIndex()) spSkinPageControl1->setCurrentIndex(index);
}

void TfmMain::spSkinPageControl1Change(int index) {
  if (index >= 0 && !spSkinPageControl1->isTabVisible(index)) {
    // The caption tabs still show the page the operator was on.
    spSkinPageControl1->setCurrentIndex(spDynamicSkinForm1->currentIndex());
    return;
  }
  spDynamicSkinForm1->setCurrentIndex(index);
}

void TfmMain::SendOrWarn(uint8_t command, std::span<const uint8_t> payload) {
  if (!link_->connected()) {
    ShowInfoMessage(U(main_texts::kNotConnectedMessage));
    return;
  }
  link_->SendFrame(command, payload);
}

void TfmMain::spSkinButton1Click() {
  if (!link_->connected()) {
    ShowInfoMessage(U(main_texts::kNotConnectedMessage));
    return;
  }
  TfmSettings& editor = *windows_->settings;
  std::array<uint8_t, kTestFileBlockSize> block{};
  const uint8_t request[] = {0x20};
  const ReplyResult reply = link_->Exchange(cmdReadSettings, request, rspSettingsBlock, block);
  // A block of another size would mix new and stale test files: it counts as a failed read.
  if (!reply.ok || reply.length != kTestFileBlockSize) {
    ShowInfoMessage(U(main_texts::kReadSettingsFailed));
    return;
  }
  editor.Block = DecodeTestFileBlock(block);
  editor.Modified = false;
  editor.ShowTestFileList();
  if (Dialogs::Get().Exec(editor) != QDialog::Accepted) return;
  EncodeTestFileBlock(editor.Block, block);
  // The operator must not believe the limits reached the instrument when they did not.
  if (!link_->SendFrame(cmdWriteSettings, block)) {
    ShowInfoMessage(U(main_texts::kNotConnectedMessage));
  }
}

void TfmMain::spSkinButton2Click() {
  const uint8_t payload[] = {0x20, 0x20};
  if (link_->connected()) MarkTestUnderWay();
  SendOrWarn(cmdStartTest, payload);
}

void TfmMain::N7Click() {
  uint8_t payload[4];
  PutI32(payload, 1);
  link_->SendFrame(cmdContinuousTest, payload);
}

void TfmMain::N8Click() {
  uint8_t payload[4];
  PutI32(payload, 0);
  link_->SendFrame(cmdContinuousTest, payload);
}

void TfmMain::btnRecordClick() {
  if (windows_ != nullptr && windows_->record) {
    windows_->record->show();
    windows_->record->raise();
  }
}

void TfmMain::btnDataClick() {
  if (windows_ != nullptr && windows_->data) {
    windows_->data->show();
    windows_->data->raise();
  }
}

void TfmMain::N5Click() {
  TfmSkinChooser chooser(this);
  chooser.SetSelectedIndex(settings_.SkinIndex);
  if (Dialogs::Get().Exec(chooser) != QDialog::Accepted) return;
  settings_.SkinIndex = chooser.SelectedIndex();
  ApplySkin(settings_.SkinIndex);
  SaveOptions();
}

bool TfmMain::ReadInstrumentInfo() {
  if (!link_->connected()) return false;
  const uint32_t tick = Clock::Get().TickCount();
  uint8_t request[4];
  PutU32(request, tick);
  std::array<uint8_t, kInstrumentInfoSize> reply{};
  const ReplyResult r = link_->Exchange(cmdReadInfo, request, rspInstrumentInfo, reply);
  // A reply too short for the nine words would decode stale bytes: keep the last good values.
  if (!r.ok || r.length < kInstrumentInfoSize) return false;
  link_->instrument_info() = DecodeInstrumentInfo(reply, tick);
  return true;
}

void TfmMain::menuUsbDogInfoClick() {
  ReadInstrumentInfo();
  const InstrumentInfo& info = link_->instrument_info();
  static const char* const kFormats[] = {main_texts::kInfoFormat0, main_texts::kInfoFormat1,
                                         main_texts::kInfoFormat2};
  QString text;
  if (LanguageIndex >= 0 && LanguageIndex <= 2) {
    char buffer[512];
    std::snprintf(
        buffer, sizeof buffer, kFormats[LanguageIndex], info.SerialNumber(),
        static_cast<int>(info.HardwareVersion() / 100),
        static_cast<int>(info.HardwareVersion() % 100), static_cast<int>(info.BiosVersion() / 100),
        static_cast<int>(info.BiosVersion() % 100), static_cast<int>(info.FirmwareDate() / 10000),
        static_cast<int>((info.FirmwareDate() / 100) % 100),
        static_cast<int>(info.FirmwareDate() % 100));
    text = QString::fromUtf8(buffer);
  }
  char serial[16];
  std::snprintf(serial, sizeof serial, "%010u", info.SerialNumber());
  QGuiApplication::clipboard()->setText(QLatin1String(serial));
  ShowInfoMessage(text);
}

void TfmMain::menuAboutClick() {
  if (windows_ != nullptr && windows_->about) Dialogs::Get().Exec(*windows_->about);
}

void TfmMain::N1Click() {
  const QString manual =
      QDir(QCoreApplication::applicationDirPath()).filePath(U(main_texts::kManualFile));
  // Desktops hand a missing file to the reader without complaint and the reader fails on its
  // own: the file is looked for first, so that the operator is told here.
  if (!QFileInfo::exists(manual) || !UrlOpener::Open(QUrl::fromLocalFile(manual))) {
    ShowInfoMessage(U(main_texts::kManualMissing));
  }
}

// The update server is asked after the first second of the run; while it cannot be reached (no
// connection, no answer within the time-out, an HTTP error) it is asked again every minute,
// without a word to the operator. An answer ends the checking for the run, whatever it said and
// whatever the operator chose.
void TfmMain::timeGetIPTimer() {
  // Not while the instrument's firmware is being updated: asked again a little later.
  if (firmware_updating_) return;
  timeGetIP->stop();
  // The fetch in flight restarts the timer itself if it fails.
  if (update_check_done_ || update_url_.isEmpty() || update_check_->running()) return;
  update_check_->Start(QUrl(update_url_), [this](const UpdateCheck::Result& result) {
    if (!result.ok()) {
      timeGetIP->setInterval(kUpdateRetryMs);
      timeGetIP->start();
      return;
    }
    // An answer that comes while the instrument's firmware is being updated is taken again
    // later: no question over the transfer.
    if (firmware_updating_) {
      timeGetIP->setInterval(1000);
      timeGetIP->start();
      return;
    }
    update_check_done_ = true;
    if (result.release <= kThisRelease || session_ending_) return;
    const QString question = QString::fromStdString(
        SelectLanguageText(LanguageIndex, main_texts::kNewerRelease0, main_texts::kNewerRelease1,
                           main_texts::kNewerRelease2));
    if (Dialogs::Get().Question(this, question, QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes) {
      return;
    }
    // A page the desktop cannot open: nothing is shown.
    const QUrl page = DownloadPageUrl();
    if (!page.isEmpty()) UrlOpener::Open(page);
  });
}

void TfmMain::SimPullOut() {
  if (hid_.sim_bus != nullptr) hid_.sim_bus->Unplug(hid_.sim_instrument.get());
}

void TfmMain::SimInsertCable(const std::string& id) {
  if (hid_.sim_instrument == nullptr) return;
  if (id.empty()) {
    hid_.sim_instrument->RemoveCable();
  } else {
    hid_.sim_instrument->InsertCable(id);
  }
}

void TfmMain::SimPlugIn() {
  if (hid_.sim_bus != nullptr) hid_.sim_bus->Plug(hid_.sim_instrument);
}

}  // namespace kq
