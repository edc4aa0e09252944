// One run of a shift for the kill test: the program's windows (offscreen) with the simulated
// instrument, cables tested one after another, every record added (never saved to a record file)
// and every serial logged, until the test kills the process.
//
//   kill_shift_driver STATION REPORT PHASE SEED
//
// REPORT gets one line per event, each in a single write, so that a line the test reads was
// written before the kill:
//   Q <question>   a question, answered Yes (the copy of unsaved records is brought back)
//   M <message>    an information box
//   F <n>          the day's serial log held n lines when it was opened
//   R <n>          n records in the window once the question was answered (or none asked),
//   r <i> <hex>    followed by each record's 472 bytes
//   READY          testing begins
//   s <asn>        the serial is about to be logged
//   S <asn>        its write returned and the log holds it
//   A <i> <hex>    record i was added and its copy written
// PHASE is a file the test maps too: its first byte says where the run is, so that the test
// knows where its kill landed: 'S' starting up, 'B' between writes, 'R' adding a record and
// writing its copy, 'L' writing the serial log.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "core/record_file.h"
#include "core/test_result.h"
#include "sim/sim_instrument.h"
#include "ui/app_windows.h"
#include "ui/clock.h"
#include "ui/dialogs.h"
#include "ui/pages/production_page.h"
#include "ui/tfm_main.h"
#include "ui/tfm_record.h"

namespace {

int g_report = -1;
volatile char* g_phase = nullptr;

void Report(const std::string& line) {
  const std::string text = line + '\n';
  if (::write(g_report, text.data(), text.size()) != ssize_t(text.size())) std::_Exit(3);
}

std::string OneLine(const QString& text) {
  std::string s = text.toStdString();
  for (char& c : s) {
    if (c == '\n' || c == '\r') c = '|';
  }
  return s;
}

std::string RecordHex(const kq::RecordStore& store, size_t i) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  const uint8_t* record = store.image().data() + store.positions()[i];
  for (size_t k = 0; k < kq::kTestRecordSize; ++k) {
    hex += kDigits[record[k] >> 4];
    hex += kDigits[record[k] & 15];
  }
  return hex;
}

class ReportingDialogs : public kq::RecordingDialogs {
 public:
  void Information(QWidget*, const QString& text) override { Report("M " + OneLine(text)); }
  QMessageBox::StandardButton Question(QWidget*, const QString& text,
                                       QMessageBox::StandardButtons) override {
    Report("Q " + OneLine(text));
    ++questions;
    return QMessageBox::Yes;
  }
  int questions = 0;
};

template <typename F>
bool WaitUntil(F condition, int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // processEvents returns at once when nothing is waiting: without a pause this loop would
    // take the core the instrument's threads need.
    QThread::msleep(1);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: kill_shift_driver STATION REPORT PHASE SEED\n");
    return 2;
  }
  // Never outlive the test that kills us.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  g_report = ::open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int phase_fd = ::open(argv[3], O_RDWR | O_CLOEXEC);
  if (g_report < 0 || phase_fd < 0) return 2;
  void* phase = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, phase_fd, 0);
  if (phase == MAP_FAILED) return 2;
  g_phase = static_cast<volatile char*>(phase);
  *g_phase = 'S';

  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("KQ742_UPDATE_URL", QByteArray());  // no update check
  QApplication app(argc, argv);
  auto owned_dialogs = std::make_unique<ReportingDialogs>();
  ReportingDialogs* dialogs = owned_dialogs.get();
  kq::Dialogs::Set(std::move(owned_dialogs));
  kq::Clock::Set(std::make_unique<kq::ManualClock>());  // one day for the whole test

  const QString station = QString::fromLocal8Bit(argv[1]);
  const bool copy_left = QFile::exists(station + QStringLiteral("/UnsavedRecords.TRF732"));
  kq::StartOptions options;
  options.station_folder = station;
  std::unique_ptr<kq::AppWindows> windows =
      kq::CreateWindows(options, kq::MakeHidEnvironment(true, station));
  kq::TfmMain& main = *windows->main;
  kq::TfmRecord& record = *windows->record;
  Report("F " + std::to_string(main.serial_log().lines().size()));

  // The recovery question comes once the main window is up.
  main.show();
  if (!WaitUntil([&] { return main.link().connected() && (!copy_left || dialogs->questions); },
                 20000)) {
    return 4;
  }
  QCoreApplication::processEvents();
  Report("R " + std::to_string(record.store().count()));
  for (size_t i = 0; i < record.store().count(); ++i) {
    Report("r " + std::to_string(i) + ' ' + RecordHex(record.store(), i));
  }

  kq::SimInstrument& instrument = *main.sim_instrument();
  instrument.SetSeed(std::strtoull(argv[4], nullptr, 10));
  instrument.SetTimeScale(0.001);
  int results = 0;
  size_t records = record.store().count();
  const QString copy_failed = QString::fromUtf8("未保存测试记录的备份写入失败：");
  main.SetHandOffTrace([&](const char* step) {
    const std::string name = step;
    const std::string asn = kq::GetText(main.current_result().DSide.AsnText);
    if (name == "ShowTestResult") {
      ++results;
    } else if (name == "AddTestRecord") {
      *g_phase = 'R';
    } else if (name == "AddToSerialLog") {
      *g_phase = 'B';
      if (record.store().count() > records &&
          !main.statusMessagePanel->text().startsWith(copy_failed)) {
        records = record.store().count();
        Report("A " + std::to_string(records - 1) + ' ' + RecordHex(record.store(), records - 1));
      }
      Report("s " + asn);
      *g_phase = 'L';
    } else if (name == "PrintLabelAfterTest") {
      *g_phase = 'B';
      if (main.serial_log().synced()) Report("S " + asn);
    }
  });
  *g_phase = 'B';
  Report("READY");
  // Until killed: a new cable (a new serial) each time, tested with "启动测试".
  for (;;) {
    // As at the bench: the next cable goes in once the instrument has finished with the last
    // one (a start while it still ends its run would be ignored).
    if (!WaitUntil([&] { return !instrument.TestRunning(); }, 20000)) return 6;
    main.SimInsertCable("apple-data");
    const int before = results;
    main.production_page->spSkinButton2->click();
    if (!WaitUntil([&] { return results > before; }, 20000)) {
      std::fprintf(stderr, "no result: connected %d running %d tests %d results %d pending %d\n",
                   int(main.link().connected()), int(instrument.TestRunning()),
                   int(instrument.TestCount()), results, int(instrument.PendingInputReports()));
      return 5;
    }
  }
}
