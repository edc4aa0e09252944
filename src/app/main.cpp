// Program entry: one copy at a time, the splash, then every window of the program.
#include <QApplication>
#include <QFontDatabase>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/named_lock.h"
#include "sim/sim_instrument.h"
#include "ui/app_windows.h"
#include "ui/dialogs.h"
#include "ui/main_texts.h"
#include "ui/paths.h"
#include "ui/qt_translation.h"
#include "ui/session_end.h"
#include "ui/station.h"
#include "ui/tfm_main.h"
#include "ui/tfm_start.h"

namespace {

// Chinese texts need a CJK font chosen explicitly; without it Qt may pick Japanese glyph shapes.
void UseChineseFont() {
  const QStringList preferred = {QStringLiteral("Microsoft YaHei"),
                                 QStringLiteral("WenQuanYi Micro Hei"),
                                 QStringLiteral("Noto Sans CJK SC"), QStringLiteral("SimSun")};
  const QStringList families = QFontDatabase::families();
  for (const QString& family : preferred) {
    if (families.contains(family)) {
      QFont font(family);
      font.setPointSize(10);
      QApplication::setFont(font);
      return;
    }
  }
}

QString U(const char* text) { return QString::fromUtf8(text); }

// The main window while the message loop runs. Qt ends the process with exit() from inside the
// loop when the X server goes away (at a logout that may come before the termination signal):
// what the window holds is written on the way out all the same.
kq::TfmMain* g_running_window = nullptr;
void WriteOnAbruptExit() {
  if (g_running_window != nullptr) g_running_window->WriteBeforeAbruptExit();
}
// Made after the windows, so it lets go of the window first, however Run is left.
struct RunningWindow {
  explicit RunningWindow(kq::TfmMain* window) { g_running_window = window; }
  ~RunningWindow() { g_running_window = nullptr; }
  RunningWindow(const RunningWindow&) = delete;
  RunningWindow& operator=(const RunningWindow&) = delete;
};

// What the operator is told when the single-instance lock cannot be taken.
QString LockFailureText(const kq::LockResult& r) {
  const QString path = kq::FromPath(r.path);
  const QString cause = QString::fromLocal8Bit(std::strerror(r.os_error));
  switch (r.error) {
    case kq::LockError::kNone:
    case kq::LockError::kHeld:
      break;
    case kq::LockError::kFolderUnusable:
      return U("无法创建或打开锁文件夹“%1”：%2").arg(path, cause);
    case kq::LockError::kFolderIsLink:
      return U("锁文件夹“%1”是符号链接，不能使用。").arg(path);
    case kq::LockError::kFolderNotDirectory:
      return U("锁文件夹“%1”不是文件夹，不能使用。").arg(path);
    case kq::LockError::kFolderNotOwned:
      return U("锁文件夹“%1”不属于当前用户，不能使用。").arg(path);
    case kq::LockError::kFolderOpenToOthers:
      return U("锁文件夹“%1”的权限是%2而不是0700，不能使用。")
          .arg(path, QString::number(r.mode, 8).rightJustified(4, QLatin1Char('0')));
    case kq::LockError::kFileUnusable:
      return U("无法创建或打开锁文件“%1”：%2").arg(path, cause);
  }
  return U(kq::main_texts::kAlreadyRunning);
}

int Run(QApplication& app) {
  const kq::ParsedCommandLine command_line = kq::ParseCommandLine(app.arguments());
  if (command_line.help || !command_line.ok) {
    if (!command_line.ok) std::fprintf(stderr, "kq742: %s\n", qPrintable(command_line.error));
    std::fputs(qPrintable(kq::CommandLineHelp()), command_line.ok ? stdout : stderr);
    return command_line.ok ? 0 : 2;
  }
  // A file opened with the program (a desktop or file manager passes its name) changes nothing.
  for (const QString& argument : command_line.ignored) {
    std::fprintf(stderr, "kq742: ignored, not an option: %s\n", qPrintable(argument));
  }
  const kq::StartOptions& options = command_line.options;
  kq::FileDialogs* test_messages = nullptr;
  if (!options.test_messages.isEmpty()) {
    auto dialogs = std::make_unique<kq::FileDialogs>(options.test_messages);
    test_messages = dialogs.get();
    kq::Dialogs::Set(std::move(dialogs));
  }
  UseChineseFont();
  // Qt's own texts in the language every run starts with, from the first box on.
  kq::UseQtTranslation(0);

  // 1. One copy at a time; the lock is held until the process ends. A lock that cannot be
  // taken for another reason than a running copy says so.
  kq::LockResult instance = kq::AcquireNamedLock("KQ-742");
  if (!instance.ok()) {
    const QString text = LockFailureText(instance);
    if (!options.test_messages.isEmpty()) {
      kq::Dialogs::Get().Information(nullptr, text);
    } else {
      QMessageBox::warning(nullptr, QStringLiteral("KQ-742"), text);
    }
    return 1;
  }

  // 2. The splash, painted at once.
  auto* splash = new kq::TfmStart;
  splash->ShowNow();

  // 3. The application's title. Only its name: a display name would be appended to every
  // window's caption (" — KQ-742"), and the captions are exactly the program's own.
  QApplication::setApplicationName(QString::fromUtf8(kq::main_texts::kApplicationTitle));

  // 4. Every window, the main window first.
  const QString station = kq::ResolveStationFolder(options.station_folder);
  kq::StartOptions resolved = options;
  resolved.station_folder = station;
  kq::HidEnvironment hid = kq::MakeHidEnvironment(options.simulate, station);
  // The simulated instrument's link as fast as the real one: a report a millisecond each way
  // (a firmware update then takes as long as with the instrument).
  if (hid.sim_instrument) {
    hid.sim_instrument->SetWriteInterval(std::chrono::milliseconds(1));
    hid.sim_instrument->SetReportInterval(std::chrono::milliseconds(1));
  }
  std::unique_ptr<kq::AppWindows> windows = kq::CreateWindows(resolved, std::move(hid));
  kq::TfmMain* main_window = windows->main.get();
  main_window->SetSplash(splash);
  // The record and load curve windows are top-level windows of their own: the program ends
  // when the main window closes, whatever else is open.
  QApplication::setQuitOnLastWindowClosed(false);
  QObject::connect(main_window, &kq::TfmMain::Closed, &app, &QCoreApplication::quit);
  // The end of the session is an ordinary end of the program. Until here a signal simply ends
  // the process: nothing has been changed yet that would need writing.
  kq::SessionEndWatcher session_end;
  QObject::connect(&session_end, &kq::SessionEndWatcher::SessionEnding, main_window,
                   &kq::TfmMain::EndSession);
  main_window->show();
  if (test_messages != nullptr) test_messages->Note(QStringLiteral("[main window shown]"));

  // 5. The message loop.
  std::atexit(WriteOnAbruptExit);
  int code = 0;
  {
    RunningWindow running(main_window);
    code = app.exec();
  }
  windows.reset();
  return code;
}

}  // namespace

int main(int argc, char* argv[]) {
  // The options are printed without a window system: a Qt application cannot even be made
  // without a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(qPrintable(kq::CommandLineHelp()), stdout);
      return 0;
    }
  }
  QApplication app(argc, argv);
  try {
    return Run(app);
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QStringLiteral("KQ-742"), QString::fromLocal8Bit(e.what()));
    return 1;
  }
}
