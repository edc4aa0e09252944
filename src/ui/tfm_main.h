// The main window: pages, menu, status bar, timers, and the owner of the instrument link.
#pragma once

#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <span>

#include "core/options.h"
#include "core/serial_log.h"
#include "core/test_result.h"
#include "link/instrument_link.h"
#include "platform/keyboard.h"
#include "platform/window_automation.h"
#include "ui/station.h"
#include "ui/tfm_progress.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolButton;

namespace kq {

class EngineeringPage;
class IdBusPage;
class IoPage;
class ManualPage;
class ProductionPage;
class SelfTestPage;
class SevenSegmentDisplay;
class TfmStart;
class UpdateCheck;
struct AppWindows;

// The reader thread's notice of one report, posted to the main window.
class CommNotifyEvent : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 68);
  explicit CommNotifyEvent(const ReportNotice& notice) : QEvent(kType), notice_(notice) {}
  const ReportNotice& notice() const { return notice_; }

 private:
  ReportNotice notice_;
};

class TfmMain : public QMainWindow {
  Q_OBJECT
 public:
  // The engineering and self-test memos keep at most this many lines.
  static constexpr int kMemoLines = 501;
  TfmMain(StartOptions options, HidEnvironment hid, QWidget* parent = nullptr);
  ~TfmMain() override;

  // The other windows, created after this one; set once they exist.
  void SetWindows(AppWindows* windows) { windows_ = windows; }
  // The splash to close when this window first shows.
  void SetSplash(TfmStart* splash);
  // Starts the HID controller: its first device-change event finds an instrument already there.
  void StartInstrumentLink();

  void ShowInfoMessage(const QString& text);
  // The status bar's message panel: for what the operator must see at once without a box that
  // stops the line. The text stays until it is cleared or replaced; given a text, the clear
  // happens only while the panel still shows that text, so that clearing one message does not
  // take away a later one.
  void ShowStatusMessage(const QString& text, const QColor& colour);
  void ClearStatusMessage(const QString& text = QString());

  // Handlers named after their controls and events.
  void HidCtlDeviceChange();
  void Timer1Timer();
  // Every second while the instrument's serial number reads 0: its identity, then the automatic
  // firmware check.
  void Timer2Timer();
  // "更新仪器固件程序" (from_menu) and the automatic check after a connection: the firmware the
  // program carries against the instrument's, the question, and the transfer in TfmProgress.
  void menuUpdataFirmwareClick(bool from_menu);
  // A firmware update is under way (question, enter-update pause or transfer): nothing else
  // starts one.
  bool firmware_updating() const { return firmware_updating_; }
  TfmProgress* firmware_progress() const { return firmware_progress_; }
  void timeGetIPTimer();
  void FormResize();
  void FormShow();
  bool FormCloseQuery();
  bool FormClose();
  void FormDestroy();
  void spDynamicSkinForm1CaptionTabChange(int index);
  void spSkinPageControl1Change(int index);
  void spSkinButton1Click();
  void spSkinButton2Click();
  void btnRecordClick();
  void btnDataClick();
  void N5Click();
  void N7Click();
  void N8Click();
  void menuUsbDogInfoClick();
  void menuAboutClick();
  // "帮助": the operator's manual beside the program.
  void N1Click();
  // The three items of the language menu; the item's "Tag" property is the language index.
  void menuSimpleChineseClick(QObject* sender);
  void menuPrintBarcodeClick();
  void WMCommNotify(const ReportNotice& notice);
  void HandleFrame(uint32_t code, const uint8_t* data, uint32_t length);
  void AppendEngineeringLog(const QString& text);
  void ShowTestResult(const TestResult& result);
  // The instrument reports that a test has begun.
  void TestStarted();
  const TestResult& current_result() const { return current_result_; }
  // The after-test hand-offs that arrive with their own windows.
  void AddTestRecord(const TestResult& result);
  // The cable's serial into the label window and, when "打印条码" is checked and the label
  // window's conditions allow, one label printed. A label that does not print is told in the
  // message panel, which the next printed label clears.
  void PrintLabelAfterTest(const TestResult& result);
  void SendCodeToMarker(const TestResult& result);
  void OutputSerialCode(const TestResult& result);
  void AddToSerialLog(const TestResult& result);
  const SerialLog& serial_log() const { return serial_log_; }
  // Told the name of each hand-off of a test result as it runs (diagnostics and tests).
  void SetHandOffTrace(std::function<void(const char*)> trace) {
    hand_off_trace_ = std::move(trace);
  }

  // The marking program is driven through these windows (tests give a scripted fake).
  void SetWindowAutomation(std::unique_ptr<WindowAutomation> automation) {
    window_automation_ = std::move(automation);
  }
  // Ctrl+V into the focused window for the serial output (tests count the calls).
  void SetPasteKeystroke(std::function<PasteOutcome()> paste) { paste_ = std::move(paste); }

  bool ReadInstrumentInfo();
  void ApplyLanguage(int index);
  void menuPrrintLaserClick();
  // Section "Options" of the options file in the station folder.
  void LoadOptions();
  // False when the file was not written; the operator has been told, and the options in memory
  // stay for the next write.
  bool SaveOptions();
  QString OptionsPath() const;

  // The desktop session ends (logout, shutdown, a termination signal): the close sequence runs
  // without a question or a box, unsaved records stay in their crash copy for the next start,
  // and the program ends.
  void EndSession();
  bool session_ending() const { return session_ending_; }
  // The process ends without the close sequence (the window system went away and Qt ends the
  // program from inside the event loop): the serials still pending and the options are written,
  // touching no window. Nothing once the close sequence has run.
  void WriteBeforeAbruptExit();
  void OpenSerialLog();
  bool CloseSerialLog();

  InstrumentLink& link() { return *link_; }
  const TSystemSettings& settings() const { return settings_; }
  TSystemSettings& settings() { return settings_; }
  int display_timeout() const { return display_timeout_; }
  int LanguageIndex = 0;
  const QString& station_folder() const { return station_folder_; }
  SimUsbBus* sim_bus() const { return hid_.sim_bus; }
  SimInstrument* sim_instrument() const { return hid_.sim_instrument.get(); }
  // Simulated instrument: pull it out of, or put it back into, the simulated bus.
  void SimPullOut();
  void SimPlugIn();
  // Puts a simulated cable into the instrument's sockets (an empty id takes it out).
  void SimInsertCable(const std::string& id);

 signals:
  // The window closed for good: the program ends.
  void Closed();

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void BuildUi();
  void BuildMenu();
  void FormCreate();
  void SetConnectionPanel(const QString& text, const QColor& color);
  std::array<SevenSegmentDisplay*, 10> Displays() const;
  void SendOrWarn(uint8_t command, std::span<const uint8_t> payload);
  void HandleTestResult(std::span<const uint8_t> payload);
  void MarkTestUnderWay();
  bool TestUnderWay() const;
  void HandleMeasurement(const uint8_t* data);

  StartOptions options_;
  HidEnvironment hid_;
  QString station_folder_;
  std::unique_ptr<InstrumentLink> link_;
  TSystemSettings settings_;
  AppWindows* windows_ = nullptr;
  QPointer<TfmStart> splash_;
  // The update check (timeGetIP): the address it asks (empty: no check), the fetch, and whether
  // a check has completed.
  static constexpr int kUpdateRetryMs = 60000;
  QString update_url_;
  UpdateCheck* update_check_ = nullptr;
  bool update_check_done_ = false;
  bool shown_once_ = false;
  bool destroyed_ = false;
  int display_timeout_ = 0;
  TestResult current_result_{};
  SerialLog serial_log_;
  QString serial_log_message_;  // what the serial log last put in the message panel
  QString label_print_message_;  // what the after-test label last put there
  std::unique_ptr<WindowAutomation> window_automation_;
  std::function<PasteOutcome()> paste_;
  bool paste_unsupported_told_ = false;  // once per run is enough
  bool session_ending_ = false;
  // The simulated cable of the command line goes in at the first connection only.
  bool sim_cable_inserted_ = false;
  std::function<void(const char*)> hand_off_trace_;
  // Firmware update.
  void StartFirmwareTransfer(std::vector<uint8_t> image, uint32_t size, uint32_t serial);
  bool firmware_updating_ = false;
  bool firmware_asked_ = false;  // the question was asked on this connection
  // A test is under way (started, its result not come yet): no request/reply exchange starts on
  // its own then, since a frame that arrives during an exchange is not the reply and is dropped.
  bool test_under_way_ = false;
  uint32_t test_started_tick_ = 0;
  QPointer<TfmProgress> firmware_progress_;

 public:
  // Controls, named as the operator's documentation names them.
  QTabBar* spDynamicSkinForm1 = nullptr;
  QTabWidget* spSkinPageControl1 = nullptr;
  QToolButton* menu_button_ = nullptr;
  QToolButton* sim_button_ = nullptr;
  QMenu* menuMain = nullptr;
  QAction* N4 = nullptr;
  QAction* N5 = nullptr;
  QAction* menuLanguage = nullptr;
  QAction* menuSimpleChinese = nullptr;
  QAction* menuTraditionalChinese = nullptr;
  QAction* menuEnglish = nullptr;
  QAction* N3 = nullptr;
  QAction* N7 = nullptr;
  QAction* N8 = nullptr;
  QAction* N9 = nullptr;
  QAction* menuPrintBarcode = nullptr;
  QAction* menuPrrintLaser = nullptr;
  QAction* N11 = nullptr;
  QAction* menuUsbDogInfo = nullptr;
  QAction* menuUpdataFirmware = nullptr;
  QAction* N6 = nullptr;
  QAction* N1 = nullptr;
  QAction* menuAbout = nullptr;
  QLabel* spSkinStatusPanel1 = nullptr;
  QLabel* spSkinStatusPanel2 = nullptr;
  QLabel* spSkinStatusPanel3 = nullptr;
  QLabel* statusMessagePanel = nullptr;
  // The pages, in the order of their tabs.
  ProductionPage* production_page = nullptr;
  IdBusPage* id_bus_page = nullptr;
  EngineeringPage* engineering_page = nullptr;
  ManualPage* manual_page = nullptr;
  IoPage* io_page = nullptr;
  SelfTestPage* self_test_page = nullptr;
  QTimer* Timer1 = nullptr;
  QTimer* Timer2 = nullptr;
  QTimer* timeGetIP = nullptr;
};

}  // namespace kq
