// A fault soak: the program tests cable after cable against the simulated instrument, the operator
// pressing "启动测试" for each, while faults are injected at random: input reports dropped or
// inverted, one byte of a frame changed, a checksum broken, a frame cut short, the instrument
// pulled in the middle of a frame and plugged in again, a settings reply held back past the
// 5000 ms time-out, and a burst of frames that overfills the 4000-slot input ring while the
// window is busy. A corruption changes single bytes only: the frames' byte sum cannot see changes
// that cancel out, so two of them could pass as a genuine frame with other numbers.
//
// Every frame the instrument queues is seen as it was queued (after the faults) and fed to a
// model of the inbound frame protocol written for this soak, which knows which frames the window
// must complete and so what it must show. After every test the soak asserts:
// - the verdict shown (the verdict label, the header line and every cell of the result grid) is
//   that of the last result the model completed, byte for byte the result the instrument sent, or
//   "测试中" when the last complete frame was a test start;
// - the records in the record window and the serials in the day's serial log are exactly those of
//   the results that arrived whole, none lost and none doubled, and a result frame that cannot be
//   a result shows the firmware message once;
// - the window never blocks longer than the 5000 ms reply time-out (plus a slack for the rest of
//   the handler), however late a reply comes;
// - resident memory stays within a bound after a warm-up.
// The first violation ends the run with a message and exit code 1. The seed is printed; the same
// seed gives the same cables and faults in the same order.
//
//   build/release/bench/kq742_fault_soak [--tests N] [--seed S] [--fault-rate P]
//       [--delay-rate P] [--burst-rate P] [--time-scale X] [--report-interval-us U]
//       [--wait-slack-ms MS] [--memory-slack-kib K]
//
// With SOAK_TRACE=1 in the environment it prints every frame the instrument queued, to follow a
// replayed failure.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/bytes.h"
#include "core/record_file.h"
#include "core/result_text.h"
#include "core/serial_log.h"
#include "core/test_result.h"
#include "resident_memory.h"
#include "sim/sim_cable.h"
#include "sim/sim_instrument.h"
#include "ui/app_windows.h"
#include "ui/dialogs.h"
#include "ui/gbk.h"
#include "ui/main_texts.h"
#include "ui/pages/production_page.h"
#include "ui/tfm_main.h"
#include "ui/tfm_record.h"

namespace kq {
namespace {

// AddressSanitizer keeps freed memory in its quarantine (256 MiB by default), so resident memory
// says nothing about the program there; its leak check at exit stands in for the bound.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryBoundHolds = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryBoundHolds = false;
#else
constexpr bool kMemoryBoundHolds = true;
#endif
#else
constexpr bool kMemoryBoundHolds = true;
#endif

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

using kq::bench::ResidentKiB;

QString U(const char* text) { return QString::fromUtf8(text); }

// Times every event the program handles at the top level: the longest the window was blocked.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* e) override {
    if (depth_ > 0) return QApplication::notify(receiver, e);
    ++depth_;
    QElapsedTimer timer;
    timer.start();
    const bool handled = QApplication::notify(receiver, e);
    --depth_;
    const qint64 ms = timer.elapsed();
    if (ms > worst_ms) worst_ms = ms;
    if (!in_exchange && ms > worst_other_ms) worst_other_ms = ms;
    return handled;
  }
  qint64 worst_ms = 0;
  // Outside the exchanges whose reply comes late: the frames, the buttons, the reconnections.
  qint64 worst_other_ms = 0;
  bool in_exchange = false;

 private:
  int depth_ = 0;
};

[[noreturn]] void Violation(const std::string& what, uint64_t seed, int test) {
  std::fflush(stdout);
  std::fprintf(stderr, "FAULT SOAK VIOLATION at test %d (seed %llu): %s\n", test,
               static_cast<unsigned long long>(seed), what.c_str());
  std::fflush(stderr);
  std::_Exit(1);  // the windows are in an unknown state: no orderly close
}

// The inbound frame protocol, written apart from the program's own assembler so that a fault of
// that assembler cannot hide itself: a header report with two marks, the length, the byte sum and
// the code; then data reports of 64 bytes until the length is reached; a frame whose sum is wrong
// is dropped; a header that comes while a frame is received is data of that frame; nothing is kept
// beyond 200000 bytes.
class ProtocolModel {
 public:
  struct Frame {
    uint32_t code;
    std::vector<uint8_t> payload;
  };
  std::optional<Frame> Feed(const uint8_t* body) {
    if (!receiving_) {
      if (GetU32(body) == 0xAAAAAAAAu && GetU32(body + 4) == 0x55555555u) {
        length_ = GetU32(body + 8);
        sum_ = GetU32(body + 12);
        code_ = GetU32(body + 16);
        data_.clear();
        receiving_ = true;
      }
      return std::nullopt;
    }
    data_.insert(data_.end(), body, body + 64);
    std::optional<Frame> done;
    if (data_.size() >= length_) {
      receiving_ = false;
      uint32_t sum = 0;
      for (uint32_t i = 0; i < length_; ++i) sum += data_[i];
      if (sum == sum_) done = Frame{code_, {data_.begin(), data_.begin() + length_}};
    }
    if (data_.size() >= 200000) receiving_ = false;
    return done;
  }
  void Reset() { receiving_ = false; }
  bool receiving() const { return receiving_; }

 private:
  bool receiving_ = false;
  uint32_t length_ = 0, sum_ = 0, code_ = 0;
  std::vector<uint8_t> data_;
};

// The verdict label's text, from the result alone.
QString ExpectedVerdict(const TestResult& r) {
  if (r.HasResult == 0) return {};
  if (r.InstrumentFault != 0) return U("仪器故障");
  return r.Passed != 0 ? QStringLiteral("OK") : QStringLiteral("NG");
}

bool SameCell(const GridCell& a, const GridCell& b) {
  return a.text == b.text && a.fill == b.fill && a.ink == b.ink && a.bold == b.bold &&
         a.small_font == b.small_font;
}

enum FaultKind {
  kDrop,      // 1 to 3 reports of a frame dropped
  kInvert,    // the first body byte of 1 to 3 reports inverted
  kByte,      // one byte of a frame changed
  kChecksum,  // the header's sum one too high
  kCut,       // a frame cut short; the rest never comes
  kUnplug,    // pulled during a frame, plugged in again
  kTestFaultKinds,
  kLateReply = kTestFaultKinds,  // the settings reply comes after the time-out
  kBurst,                        // the input ring overfilled
  kFaultKinds
};
const char* const kFaultNames[kFaultKinds] = {
    "reports dropped",     "reports inverted",   "single byte changed",
    "checksum broken",     "frame cut short",    "pulled mid-frame and plugged in again",
    "reply past time-out", "burst over the ring"};

struct Options {
  int tests = 10000;
  uint64_t seed = 0;
  bool seed_given = false;
  double fault_rate = 0.25;   // a test gets one fault
  double delay_rate = 0.002;  // before a test: a settings read whose reply comes too late
  double burst_rate = 0.01;   // before a test: a burst over the ring
  double time_scale = 0.01;
  int report_interval_us = 200;
  int wait_slack_ms = 1000;
  long memory_slack_kib = 16 * 1024;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--tests" && (v = value())) {
      o.tests = std::atoi(v);
    } else if (arg == "--seed" && (v = value())) {
      o.seed = std::strtoull(v, nullptr, 0);
      o.seed_given = true;
    } else if (arg == "--fault-rate" && (v = value())) {
      o.fault_rate = std::atof(v);
    } else if (arg == "--delay-rate" && (v = value())) {
      o.delay_rate = std::atof(v);
    } else if (arg == "--burst-rate" && (v = value())) {
      o.burst_rate = std::atof(v);
    } else if (arg == "--time-scale" && (v = value())) {
      o.time_scale = std::atof(v);
    } else if (arg == "--report-interval-us" && (v = value())) {
      o.report_interval_us = std::atoi(v);
    } else if (arg == "--wait-slack-ms" && (v = value())) {
      o.wait_slack_ms = std::atoi(v);
    } else if (arg == "--memory-slack-kib" && (v = value())) {
      o.memory_slack_kib = std::atol(v);
    } else {
      std::fprintf(stderr, "unknown or incomplete option: %s\n", arg.c_str());
      return false;
    }
  }
  return o.tests > 0;
}

class FaultSoak {
 public:
  FaultSoak(TimedApplication& app, const Options& options) : app_(app), o_(options) {
    random_.seed(o_.seed);
  }

  int Run() {
    auto dialogs = std::make_unique<RecordingDialogs>();
    dialogs_ = dialogs.get();
    dialogs_->answer = QMessageBox::No;  // no firmware update, should anything ask
    Dialogs::Set(std::move(dialogs));
    QTemporaryDir dir;
    // Locks of its own, so that it runs beside the other tests and another copy of the program.
    qputenv("KQ742_LOCK_DIR", (dir.path() + QStringLiteral("/locks")).toUtf8());
    StartOptions start;
    start.station_folder = dir.path();
    start.firmware_store = dir.filePath(QStringLiteral("none.fw"));  // no firmware to offer
    windows_ = CreateWindows(start, MakeHidEnvironment(true, dir.path()));
    main_ = windows_->main.get();
    main_->show();
    main_->SetHandOffTrace([this](const char* step) {
      if (std::strcmp(step, "ShowTestResult") == 0) ++shown_;
    });
    instrument_ = main_->sim_instrument();
    instrument_->SetSeed(o_.seed);
    instrument_->SetTimeScale(o_.time_scale);
    instrument_->SetReportInterval(std::chrono::microseconds(o_.report_interval_us));
    instrument_->SetSentFrameObserver([this](const SimInstrument::SentFrame& f) {
      std::lock_guard<std::mutex> lock(sent_mutex_);
      sent_.push_back(f);
    });
    if (!PumpUntil([&] { return main_->link().connected(); }, 10000)) {
      Fail("no connection: " + main_->spSkinStatusPanel2->text().toStdString());
    }
    ReadIdentity();
    // The start-up (the first paints) is not the window waiting.
    app_.worst_ms = 0;
    app_.worst_other_ms = 0;

    QElapsedTimer wall;
    wall.start();
    qint64 last_progress = 0;
    const int warm_up = std::min(500, std::max(o_.tests / 10, 1));
    for (test_ = 1; test_ <= o_.tests; ++test_) {
      BetweenTests();
      OneTest();
      if (test_ == warm_up) {
        rss_warm_ = ResidentKiB();
        records_warm_ = records_checked_;
        serials_warm_ = serials_checked_;
      }
      if (wall.elapsed() - last_progress > 10000) {
        last_progress = wall.elapsed();
        std::printf("… %d tests, %llu results shown, %lld ms worst wait, %ld KiB\n", test_,
                    static_cast<unsigned long long>(shown_), static_cast<long long>(app_.worst_ms),
                    ResidentKiB());
        std::fflush(stdout);
      }
    }
    // A last look after a quiet while: nothing late, nothing doubled.
    PumpFor(300);
    Drain();
    CheckAll();
    CheckSerialFile();
    const long rss_end = ResidentKiB();
    const long allowance = o_.memory_slack_kib +
                           static_cast<long>(records_checked_ - records_warm_) +
                           static_cast<long>(serials_checked_ - serials_warm_) / 4;
    PrintReport(wall.elapsed(), rss_end, allowance);
    if (!kMemoryBoundHolds) {
      std::printf("(the memory bound is not checked under AddressSanitizer)\n");
    } else if (rss_end - rss_warm_ > allowance) {
      Fail("resident memory grew by " + std::to_string(rss_end - rss_warm_) +
           " KiB after the warm-up, more than the " + std::to_string(allowance) + " KiB allowed");
    }
    instrument_->SetSentFrameObserver({});
    windows_.reset();
    return 0;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) { Violation(what, o_.seed, test_); }

  double Uniform() { return std::uniform_real_distribution<double>(0, 1)(random_); }
  int Between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

  void PumpOnce() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    Drain();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  bool PumpUntil(const std::function<bool()>& condition, int timeout_ms) {
    const auto deadline = SteadyClock::now() + milliseconds(timeout_ms);
    while (!condition()) {
      if (SteadyClock::now() > deadline) return false;
      PumpOnce();
    }
    return true;
  }
  void PumpFor(int ms) {
    const auto until = SteadyClock::now() + milliseconds(ms);
    while (SteadyClock::now() < until) PumpOnce();
  }

  // The frames the instrument queued since the last look, into the model.
  void Drain() {
    std::deque<SimInstrument::SentFrame> frames;
    {
      std::lock_guard<std::mutex> lock(sent_mutex_);
      frames.swap(sent_);
    }
    for (const SimInstrument::SentFrame& f : frames) Model(f);
  }

  void Model(const SimInstrument::SentFrame& f) {
    if (std::getenv("SOAK_TRACE")) {
      std::printf("[%d] frame %u queued %d whole %d reports %zu plugged %llu\n", test_, f.code,
                  int(f.queued), int(f.whole), f.reports.size(),
                  static_cast<unsigned long long>(f.plugged_in));
    }
    if (f.plugged_in != plugged_in_) {
      // A new connection: the window starts every frame afresh.
      plugged_in_ = f.plugged_in;
      model_.Reset();
    }
    if (f.code == rspTestResult) {
      ++results_sent_;
      result_frame_seen_ = true;
      if (f.queued && f.whole) ++results_whole_;
    }
    if (!f.queued) return;
    ++frames_queued_;
    if (!f.whole) ++frames_damaged_;
    // Replies are taken by the exchange that asked for them (or, late, reach the window as frames
    // it ignores), and the bursts never reach the result; both only come while no frame is under
    // reassembly, which the soak sees to.
    if (f.code == rspInstrumentInfo || f.code == rspSettingsBlock ||
        (f.code == rspEngineeringText && f.whole)) {
      if (model_.receiving()) Fail("a reply or burst came while a frame was under reassembly");
      ++frames_ignored_;
      return;
    }
    for (const Report& report : f.reports) {
      std::optional<ProtocolModel::Frame> frame = model_.Feed(&report[1]);
      if (!frame) continue;
      ++frames_completed_;
      if (frame->code == rspTestStarted) {
        display_ = Display::kTesting;
      } else if (frame->code == rspTestResult) {
        if (!IsAcceptableResultPayload(frame->payload)) {
          ++expected_refused_;
          continue;
        }
        const TestResult r =
            DecodeTestResult(std::span<const uint8_t>(frame->payload).first<kTestResultSize>());
        ++expected_shown_;
        display_ = Display::kResult;
        shown_result_ = r;
        if (r.HasResult != 0 && r.InstrumentFault == 0) expected_records_.push_back(r);
        const std::string asn = GetText(r.DSide.AsnText);
        if (r.DSide.AsnReply != 0 && !asn.empty()) expected_serials_.push_back(asn);
      }
    }
  }

  // ---- the steps ----

  void ReadIdentity() {
    // Timer2 reads the identity of a new connection within a second; the soak does not wait for
    // it but runs the same handler as the timer would.
    if (main_->link().instrument_info().SerialNumber() == 0) {
      QMetaObject::invokeMethod(
          main_, [this] { main_->Timer2Timer(); }, Qt::QueuedConnection);
    }
    if (!PumpUntil([&] { return main_->link().instrument_info().SerialNumber() != 0; }, 8000)) {
      Fail("the identity of the instrument was not read after the connection");
    }
  }

  bool Idle() {
    return !instrument_->TestRunning() && instrument_->PendingInputReports() == 0 &&
           !model_.receiving();
  }

  void BetweenTests() {
    const bool forced_delay = o_.delay_rate > 0 && test_ == kTestFaultKinds + 1;
    const bool forced_burst = o_.burst_rate > 0 && test_ == kTestFaultKinds + 2;
    if ((forced_delay || Uniform() < o_.delay_rate) && Idle()) LateReply();
    if ((forced_burst || Uniform() < o_.burst_rate) && Idle()) Burst();
    // Now and then an exchange that succeeds: the test file editor opens (and is closed).
    if ((test_ == kTestFaultKinds + 3 || Uniform() < 0.005) && Idle()) GoodExchange();
  }

  // The test file editor asks the instrument for its settings, whose reply is held back past
  // the time-out: the window gives up after 5000 ms with its message, and the late reply reaches
  // it as a frame it ignores.
  void LateReply() {
    ++injected_[kLateReply];
    const qsizetype messages = dialogs_->messages.size();
    const uint64_t queued = frames_queued_;
    instrument_->DelayNextReply(milliseconds(kReplyTimeoutMs + 1000));
    bool returned = false;
    app_.in_exchange = true;
    QElapsedTimer timer;
    timer.start();
    QMetaObject::invokeMethod(
        main_,
        [&] {
          main_->spSkinButton1Click();
          returned = true;
        },
        Qt::QueuedConnection);
    if (!PumpUntil([&] { return returned; }, kReplyTimeoutMs + o_.wait_slack_ms + 5000)) {
      Fail("the settings read did not give up");
    }
    const qint64 waited = timer.elapsed();
    app_.in_exchange = false;
    if (waited < kReplyTimeoutMs) Fail("the settings read gave up before the time-out");
    if (dialogs_->messages.size() != messages + 1 ||
        dialogs_->messages.back() != U(main_texts::kReadSettingsFailed)) {
      Fail("a settings reply after the time-out did not end with the read failure message");
    }
    ++expected_read_failures_;
    worst_late_reply_ms_ = std::max(worst_late_reply_ms_, waited);
    // The late reply arrives and goes by.
    if (!PumpUntil(
            [&] { return frames_queued_ > queued && instrument_->PendingInputReports() == 0; },
            5000)) {
      Fail("the late reply never came");
    }
    PumpFor(20);
  }

  void GoodExchange() {
    ++good_exchanges_;
    const qsizetype dialogs = dialogs_->dialogs.size();
    const qsizetype messages = dialogs_->messages.size();
    main_->spSkinButton1Click();
    if (dialogs_->dialogs.size() != dialogs + 1 || dialogs_->messages.size() != messages) {
      Fail("the test file editor did not open on a settings read without a fault");
    }
  }

  // A burst of frames while the window is busy: the reader fills the ring and drops the rest.
  void Burst() {
    ++injected_[kBurst];
    const uint64_t overruns = main_->link().ring().overruns();
    instrument_->SetReportInterval(std::chrono::microseconds(0));
    if (!instrument_->QueueBurst(2100)) Fail("the burst could not be queued");
    // The window handles nothing meanwhile: the reader is left alone with the ring.
    const auto deadline = SteadyClock::now() + milliseconds(10000);
    while (instrument_->PendingInputReports() != 0) {
      if (SteadyClock::now() > deadline) Fail("the reader did not take the burst");
      std::this_thread::sleep_for(milliseconds(1));
    }
    std::this_thread::sleep_for(milliseconds(5));  // the last report into the ring or dropped
    instrument_->SetReportInterval(std::chrono::microseconds(o_.report_interval_us));
    const uint64_t dropped = main_->link().ring().overruns() - overruns;
    if (dropped == 0) Fail("a burst of 4200 reports did not overfill the ring");
    reports_overrun_ += dropped;
    Drain();
  }

  void ArmFault(FaultKind kind) {
    ++injected_[kind];
    // Mostly the result, sometimes the test start or the chip traffic before it.
    static constexpr uint32_t kTargets[] = {rspTestResult,  rspTestResult, rspTestResult,
                                            rspTestStarted, rspIdBusSent,  rspIdBusReceived};
    uint32_t target = kTargets[Between(0, 5)];
    if (kind == kUnplug || kind == kCut)
      target = Between(0, 3) == 0 ? rspTestStarted : rspTestResult;
    instrument_->SetFaultTarget(target);
    const int reports = target == rspTestResult ? 44 : 2;  // of the undisturbed frame
    switch (kind) {
      case kDrop:
        instrument_->DropInputReports(Between(1, 3));
        break;
      case kInvert:
        instrument_->CorruptInputReports(Between(1, 3));
        break;
      case kByte:
        // A third of them in the header's fields, which the sum does not cover.
        if (Between(0, 2) == 0) {
          const size_t at = static_cast<size_t>(Between(0, 19));
          ++byte_in_header_;
          instrument_->CorruptNextFrameByte(at, static_cast<uint8_t>(Between(1, 255)));
        } else {
          instrument_->CorruptNextFrameByte(static_cast<size_t>(Between(64, reports * 64 - 1)),
                                            static_cast<uint8_t>(Between(1, 255)));
        }
        break;
      case kChecksum:
        instrument_->CorruptNextChecksum();
        break;
      case kCut:
        instrument_->CutNextFrame(Between(1, reports - 1));
        break;
      case kUnplug:
        instrument_->UnplugDuringNextFrame(Between(1, reports - 1), milliseconds(Between(0, 50)));
        break;
      default:
        break;
    }
  }

  void OneTest() {
    // A cable from the catalogue, now and then none.
    const auto catalogue = SimCableCatalogue();
    const int pick = Between(0, static_cast<int>(catalogue.size()));
    main_->SimInsertCable(pick == static_cast<int>(catalogue.size())
                              ? std::string()
                              : std::string(catalogue[static_cast<size_t>(pick)].id));
    // Every kind of fault once at the start, so that a short run meets them all.
    std::optional<FaultKind> fault;
    if (o_.fault_rate > 0 && test_ <= kTestFaultKinds) {
      fault = static_cast<FaultKind>(test_ - 1);
    } else if (Uniform() < o_.fault_rate) {
      fault = static_cast<FaultKind>(Between(0, kTestFaultKinds - 1));
    }
    if (fault) ArmFault(*fault);

    const uint32_t connections = main_->link().connections();
    result_frame_seen_ = false;
    QMetaObject::invokeMethod(
        main_, [this] { main_->spSkinButton2Click(); }, Qt::QueuedConnection);
    // The test ends with its result, or dies with the instrument's power.
    if (!PumpUntil([&] { return result_frame_seen_ || main_->link().connections() != connections; },
                   10000)) {
      Fail("the test never ended");
    }
    if (fault == kUnplug || main_->link().connections() != connections) {
      if (!PumpUntil(
              [&] {
                return main_->link().connected() && main_->link().connections() != connections;
              },
              10000)) {
        Fail("the instrument did not come back after it was pulled (plugged in: " +
             std::to_string(instrument_->IsPluggedIn()) +
             ", connected: " + std::to_string(main_->link().connected()) +
             ", connections: " + std::to_string(main_->link().connections()) + ")");
      }
      ++reconnections_;
      ReadIdentity();
    }
    if (!PumpUntil([&] { return instrument_->PendingInputReports() == 0 && Matches(); }, 5000)) {
      CheckAll();  // says what differs
      Fail("the window did not settle");
    }
    instrument_->ClearFaults();
    CheckAll();
  }

  // ---- the checks ----

  bool Matches() {
    return shown_ == expected_shown_ &&
           static_cast<uint64_t>(main_->serial_log().lines().size()) ==
               serials_checked_ + expected_serials_.size() &&
           windows_->record->store().count() == records_checked_ + expected_records_.size() &&
           Refusals() == expected_refused_;
  }

  uint64_t Refusals() const {
    return static_cast<uint64_t>(dialogs_->messages.count(U(main_texts::kUpdateFirmware)));
  }

  void CheckAll() {
    if (shown_ != expected_shown_) {
      Fail("results shown: " + std::to_string(shown_) +
           ", arrived whole: " + std::to_string(expected_shown_));
    }
    if (Refusals() != expected_refused_) {
      Fail("firmware messages for frames that cannot be results: " + std::to_string(Refusals()) +
           ", expected " + std::to_string(expected_refused_));
    }
    const qsizetype other_messages =
        dialogs_->messages.size() - qsizetype(Refusals()) - qsizetype(expected_read_failures_);
    if (other_messages != 0) {
      Fail("an unexpected message: " + dialogs_->messages.back().toStdString());
    }
    CheckDisplay();
    // Records: the new ones, one for one.
    const RecordStore& store = windows_->record->store();
    if (store.count() != records_checked_ + expected_records_.size()) {
      Fail("records: " + std::to_string(store.count()) + ", expected " +
           std::to_string(records_checked_ + expected_records_.size()));
    }
    for (const TestResult& r : expected_records_) {
      const TestRecord record = store.Record(records_checked_);
      if (record.Passed != r.Passed || record.Word18 != r.Word2 || !(record.DSide == r.DSide) ||
          !(record.USide == r.USide) || !(store.RecordTestFile(records_checked_) == r.File)) {
        Fail("record " + std::to_string(records_checked_ + 1) + " is not the result that came");
      }
      ++records_checked_;
    }
    expected_records_.clear();
    // Serials: the new lines, one for one, each on disk at once.
    const SerialLog& log = main_->serial_log();
    if (log.lines().size() != serials_checked_ + expected_serials_.size()) {
      Fail("serials logged: " + std::to_string(log.lines().size()) + ", expected " +
           std::to_string(serials_checked_ + expected_serials_.size()));
    }
    for (const std::string& asn : expected_serials_) {
      if (log.lines()[serials_checked_] != asn) {
        Fail("serial " + std::to_string(serials_checked_ + 1) + " is " +
             log.lines()[serials_checked_] + ", the cable's ASN is " + asn);
      }
      ++serials_checked_;
    }
    expected_serials_.clear();
    if (!log.synced()) Fail("serials not on disk: " + std::to_string(log.pending()));
  }

  void CheckDisplay() {
    const ProductionPage& page = *main_->production_page;
    switch (display_) {
      case Display::kNothing:
        return;
      case Display::kTesting:
        if (page.lbResult->text() != U("测试中") || !(main_->current_result() == TestResult{})) {
          Fail("after a test start the window shows \"" + page.lbResult->text().toStdString() +
               "\", not the test under way");
        }
        ++verdicts_checked_;
        return;
      case Display::kResult:
        break;
    }
    const TestResult& r = shown_result_;
    if (page.lbResult->text() != ExpectedVerdict(r)) {
      Fail("verdict shown \"" + page.lbResult->text().toStdString() + "\", the instrument said \"" +
           ExpectedVerdict(r).toStdString() + "\"");
    }
    if (!(main_->current_result() == r)) Fail("the result held is not the one the instrument sent");
    if (page.lbCableType->text().toStdString() != ResultHeaderLine(r, &GbkToUtf8)) {
      Fail("header line " + page.lbCableType->text().toStdString());
    }
    for (int row = 0; row < kResultGridRowCount; ++row) {
      for (int column = 0; column < kResultGridColumnCount; ++column) {
        if (!SameCell(ResultGridCell(main_->current_result(), row, column, &GbkToUtf8),
                      ResultGridCell(r, row, column, &GbkToUtf8))) {
          Fail("grid cell " + std::to_string(row) + "," + std::to_string(column) + " shows " +
               ResultGridCell(main_->current_result(), row, column, &GbkToUtf8).text);
        }
      }
    }
    ++verdicts_checked_;
  }

  // The day's file holds every serial of the run, in order, once.
  void CheckSerialFile() {
    QFile file(QString::fromStdString(main_->serial_log().path().string()));
    if (!file.open(QIODevice::ReadOnly)) Fail("the day's serial file cannot be read");
    const QList<QByteArray> lines = file.readAll().split('\n');
    size_t n = 0;
    for (const QByteArray& raw : lines) {
      if (raw.isEmpty()) continue;
      QByteArray line = raw;
      if (line.endsWith('\r')) line.chop(1);
      if (n >= main_->serial_log().lines().size() ||
          line.toStdString() != SerialLog::LineFor(main_->serial_log().lines()[n])) {
        Fail("line " + std::to_string(n + 1) + " of the day's file differs from the log");
      }
      ++n;
    }
    if (n != serials_checked_) {
      Fail("the day's file holds " + std::to_string(n) + " serials, " +
           std::to_string(serials_checked_) + " were tested");
    }
  }

  void PrintReport(qint64 wall_ms, long rss_end, long allowance) {
    std::printf("fault soak: seed %llu, %d tests in %.1f s (time scale %g, %d us a report)\n",
                static_cast<unsigned long long>(o_.seed), o_.tests, wall_ms / 1000.0, o_.time_scale,
                o_.report_interval_us);
    std::printf("faults injected:\n");
    for (int k = 0; k < kFaultKinds; ++k) {
      std::printf("  %-40s %6llu\n", kFaultNames[k], static_cast<unsigned long long>(injected_[k]));
    }
    std::printf("  (single bytes in the header fields: %llu)\n",
                static_cast<unsigned long long>(byte_in_header_));
    std::printf(
        "  reports dropped by the full ring: %llu; reconnections: %llu; exchanges that "
        "succeeded: %llu\n",
        static_cast<unsigned long long>(reports_overrun_),
        static_cast<unsigned long long>(reconnections_),
        static_cast<unsigned long long>(good_exchanges_));
    std::printf(
        "frames queued by the instrument: %llu (%llu changed by a fault, %llu replies and "
        "bursts)\n",
        static_cast<unsigned long long>(frames_queued_),
        static_cast<unsigned long long>(frames_damaged_),
        static_cast<unsigned long long>(frames_ignored_));
    const uint64_t modelled = frames_queued_ - frames_ignored_;
    std::printf("frames completed whole: %llu, lost: %llu\n",
                static_cast<unsigned long long>(frames_completed_),
                static_cast<unsigned long long>(modelled - std::min(modelled, frames_completed_)));
    std::printf(
        "results sent: %llu (%llu whole), shown: %llu, lost: %llu; frames refused as no "
        "result: %llu\n",
        static_cast<unsigned long long>(results_sent_),
        static_cast<unsigned long long>(results_whole_), static_cast<unsigned long long>(shown_),
        static_cast<unsigned long long>(results_sent_ - std::min(results_sent_, shown_)),
        static_cast<unsigned long long>(expected_refused_));
    std::printf("verdicts checked: %llu; records: %llu; serials: %llu (all in the day's file)\n",
                static_cast<unsigned long long>(verdicts_checked_),
                static_cast<unsigned long long>(records_checked_),
                static_cast<unsigned long long>(serials_checked_));
    std::printf(
        "worst wait of the window: %lld ms (a late reply: %lld ms; bound %u + %d ms); "
        "anything else: %lld ms\n",
        static_cast<long long>(app_.worst_ms), static_cast<long long>(worst_late_reply_ms_),
        kReplyTimeoutMs, o_.wait_slack_ms, static_cast<long long>(app_.worst_other_ms));
    std::printf(
        "resident memory: %ld KiB after the warm-up, %ld KiB at the end (%+ld KiB, "
        "allowed %ld KiB)\n",
        rss_warm_, rss_end, rss_end - rss_warm_, allowance);
    if (app_.worst_ms > static_cast<qint64>(kReplyTimeoutMs) + o_.wait_slack_ms) {
      Fail("the window waited " + std::to_string(app_.worst_ms) + " ms");
    }
  }

  enum class Display { kNothing, kTesting, kResult };

  TimedApplication& app_;
  const Options o_;
  std::mt19937_64 random_;
  RecordingDialogs* dialogs_ = nullptr;
  std::unique_ptr<AppWindows> windows_;
  TfmMain* main_ = nullptr;
  SimInstrument* instrument_ = nullptr;
  int test_ = 0;

  std::mutex sent_mutex_;
  std::deque<SimInstrument::SentFrame> sent_;

  ProtocolModel model_;
  uint64_t plugged_in_ = 0;
  Display display_ = Display::kNothing;
  TestResult shown_result_{};
  std::vector<TestResult> expected_records_;
  std::vector<std::string> expected_serials_;
  uint64_t expected_shown_ = 0;
  uint64_t expected_refused_ = 0;
  uint64_t expected_read_failures_ = 0;
  bool result_frame_seen_ = false;

  uint64_t shown_ = 0;
  uint64_t records_checked_ = 0;
  uint64_t serials_checked_ = 0;
  uint64_t verdicts_checked_ = 0;
  std::array<uint64_t, kFaultKinds> injected_{};
  uint64_t byte_in_header_ = 0;
  uint64_t reports_overrun_ = 0;
  uint64_t reconnections_ = 0;
  uint64_t good_exchanges_ = 0;
  uint64_t frames_queued_ = 0;
  uint64_t frames_damaged_ = 0;
  uint64_t frames_ignored_ = 0;
  uint64_t frames_completed_ = 0;
  uint64_t results_sent_ = 0;
  uint64_t results_whole_ = 0;
  qint64 worst_late_reply_ms_ = 0;
  long rss_warm_ = -1;
  uint64_t records_warm_ = 0;
  uint64_t serials_warm_ = 0;
};

}  // namespace
}  // namespace kq

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("KQ742_UPDATE_URL", "");  // no update check in the middle of the run
  kq::Options options;
  if (!kq::ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: kq742_fault_soak [--tests N] [--seed S] [--fault-rate P] "
                 "[--delay-rate P] [--burst-rate P] [--time-scale X] [--report-interval-us U] "
                 "[--wait-slack-ms MS] [--memory-slack-kib K]\n");
    return 2;
  }
  if (!options.seed_given) {
    options.seed = std::random_device{}() | (uint64_t{std::random_device{}()} << 32);
  }
  std::printf("fault soak seed %llu (replay with --seed %llu)\n",
              static_cast<unsigned long long>(options.seed),
              static_cast<unsigned long long>(options.seed));
  std::fflush(stdout);
  kq::TimedApplication app(argc, argv);
  return kq::FaultSoak(app, options).Run();
}
