/*
 * Simulates the instrument behind the HID device. OnHostReport reassembles host reports into
 * frames, and HandleFrameLocked dispatches them under mutex_: it updates state, answers at once or
 * schedules frames. A worker thread started by the constructor sends delayed replies, timed frames
 * (self-test lines, calibration readings), periodic measurements and test phases. It sleeps on
 * wake_ until the earliest deadline, and it pulls and restores the plug with the lock released.
 * Outgoing frames pass through TransmitLocked, where one-shot faults set by tests are applied
 * before the reports are queued. Settings, calibration and the firmware checksum persist in files
 * named after the settings path.
 */
#include "sim/sim_instrument.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ratio>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/firmware.h"
#include "core/bytes.h"
#include "core/test_result.h"

namespace kq {
namespace {

// The files the instrument keeps (settings, calibration): a mark, a format version, the data as
// the host wrote it, and the byte sum of the data, so a truncated or foreign file is recognised
// and replaced by the factory's data.
using FileMark = std::array<char, 8>;
// LoadStored compares these marks, so a calibration file given as a settings file is refused and
// replaced by defaults.
constexpr FileMark kSettingsMagic = {'K', 'Q', '7', '4', '2', 'S', 'I', 'M'};
constexpr FileMark kCalibrationMagic = {'K', 'Q', '7', '4', '2', 'C', 'A', 'L'};
constexpr FileMark kFirmwareMagic = {'K', 'Q', '7', '4', '2', 'F', 'W', 'C'};
constexpr uint32_t kFileVersion = 1;

// "苹果数据线" in GBK.
constexpr char kAppleCableName[] = "\xC6\xBB\xB9\xFB\xCA\xFD\xBE\xDD\xCF\xDF";

using Block = std::array<uint8_t, kTestFileBlockSize>;

// Keeps a mistaken interval of 0 from spinning the worker.
constexpr std::chrono::milliseconds kShortestInterval{1};

// Continuous testing: the pause between one result and the next start.
constexpr std::chrono::milliseconds kContinuousPause{1500};

// The load settles at a calibration point before the instrument reads it.
constexpr std::chrono::milliseconds kLoadSettleTime{300};
// The load's current sense reads this many per mille high (uncalibrated).
constexpr int kLoadSensePerMille = 1003;
// cmdSetCalLoad selects one of these by index 0 or 1; any other index gets no reading.
constexpr int32_t kCalibrationPointsMa[] = {200, 2000};

// The self-test: one line every step, texts in GBK.
constexpr std::chrono::milliseconds kSelfTestStep{160};
// "开始自检(有转接板)", "开始自检(无转接板)"
constexpr char kSelfTestStartWithBoard[] =
    "\xBF\xAA\xCA\xBC\xD7\xD4\xBC\xEC(\xD3\xD0\xD7\xAA\xBD\xD3\xB0\xE5)";
constexpr char kSelfTestStartWithoutBoard[] =
    "\xBF\xAA\xCA\xBC\xD7\xD4\xBC\xEC(\xCE\xDE\xD7\xAA\xBD\xD3\xB0\xE5)";
constexpr char kSelfTestGood[] = "\xD5\xFD\xB3\xA3";             // 正常
constexpr char kSelfTestSkipped[] = "\xCE\xB4\xBC\xEC\xB2\xE2";  // 未检测
// Each item becomes one line: name, reading, a space, then the status. An item that needs the
// board is reported skipped when the self-test runs without it.
struct SelfTestItem {
  const char* name;
  const char* reading;
  bool needs_board;  // loops the contacts back through the adapter board
};
// Five items need the board, so a run without it skips 5 of the 11 and ends with the skipped-count
// line.
constexpr SelfTestItem kSelfTestItems[] = {
    {"\xD2\xC7\xC6\xF7\xB9\xA4\xD7\xF7\xB5\xE7\xD1\xB9:", "12.00V", false},  // 仪器工作电压:
    {"\xCA\xE4\xB3\xF6\xB5\xE7\xD1\xB9", "5V:5.00V", false},                 // 输出电压
    {"\xCA\xE4\xB3\xF6\xB5\xE7\xD1\xB9", "9V:9.01V", false},                 // 输出电压
    // 电子负载, read as the load's current sense reads it
    {"\xB5\xE7\xD7\xD3\xB8\xBA\xD4\xD8", "0.2A:0.201A", false},
    {"\xB5\xE7\xD7\xD3\xB8\xBA\xD4\xD8", "2A:2.006A", false},
    {"\xCF\xDE\xC1\xF7\xB1\xA3\xBB\xA4:", "", false},         // 限流保护:
    {"\xCF\xC2\xC3\xE6\xBC\xCC\xB5\xE7\xC6\xF7:", "", true},  // 下面继电器:
    {"\xC9\xCF\xC3\xE6\xBC\xCC\xB5\xE7\xC6\xF7:", "", true},  // 上面继电器:
    {"D+/D-\xCD\xA8\xB5\xC0:", "", true},                     // D+/D-通道:
    {"ID\xD7\xDC\xCF\xDF(DQ):", "", true},                    // ID总线(DQ):
    {"\xC6\xC1\xB1\xCE\xBC\xEC\xB2\xE2:", "", true},          // 屏蔽检测:
};
// "自检完成:全部正常"
constexpr char kSelfTestAllGood[] =
    "\xD7\xD4\xBC\xEC\xCD\xEA\xB3\xC9:\xC8\xAB\xB2\xBF\xD5\xFD\xB3\xA3";
// "自检完成:%d项未检测,需要转接板"
constexpr char kSelfTestSkippedFormat[] =
    "\xD7\xD4\xBC\xEC\xCD\xEA\xB3\xC9:%d\xCF\xEE\xCE\xB4\xBC\xEC\xB2\xE2,"
    "\xD0\xE8\xD2\xAA\xD7\xAA\xBD\xD3\xB0\xE5";

// A text frame's payload: the text and its terminating 0 byte.
std::vector<uint8_t> TextPayload(const std::string& text) {
  // The zero is appended by hand because std::string's own terminator lies outside its range.
  std::vector<uint8_t> payload(text.begin(), text.end());
  payload.push_back(0);
  return payload;
}

std::vector<std::string> SelfTestLines(bool with_board) {
  std::vector<std::string> lines;
  // A start line, one line per item and a summary line: 13 lines in either mode.
  lines.emplace_back(with_board ? kSelfTestStartWithBoard : kSelfTestStartWithoutBoard);
  int skipped = 0;
  for (const SelfTestItem& item : kSelfTestItems) {
    const bool skip = item.needs_board && !with_board;
    skipped += skip ? 1 : 0;
    lines.push_back(std::string(item.name) + item.reading + " " +
                    (skip ? kSelfTestSkipped : kSelfTestGood));
  }
  if (skipped == 0) {
    lines.emplace_back(kSelfTestAllGood);
  } else {
    char last[64];
    // `skipped` is at most the item count, so only one or two digits are formatted.
    std::snprintf(last, sizeof last, kSelfTestSkippedFormat, skipped);
    lines.emplace_back(last);
  }
  return lines;
}

Block EncodeBlock(const TestFileBlock& block) {
  Block bytes{};
  EncodeTestFileBlock(block, bytes);
  return bytes;
}

bool LoadStored(const std::filesystem::path& path, const FileMark& mark, std::span<uint8_t> data) {
  // Mark, format version word, data, byte-sum word. A 4-byte firmware record makes a 20-byte file.
  const size_t file_size = mark.size() + 4 + data.size() + 4;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Asks for one byte more than a good file holds, so a longer file is refused unread.
  std::vector<uint8_t> file(file_size + 1);
  in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // Only a file of exactly file_size bytes passes: a short one reads fewer, and a long one reads
  // file_size + 1.
  if (static_cast<size_t>(in.gcount()) != file_size) return false;
  if (std::memcmp(file.data(), mark.data(), mark.size()) != 0) return false;
  const uint8_t* p = file.data() + mark.size();
  if (GetU32(p) != kFileVersion) return false;
  p += 4;
  // The data is copied out only after every check passes, so a failed load leaves the caller's
  // buffer untouched.
  if (GetU32(p + data.size()) != ByteSum(std::span<const uint8_t>(p, data.size()))) return false;
  std::copy_n(p, data.size(), data.begin());
  return true;
}

// Written to a temporary file first and renamed over the old one, so a crash in the middle leaves
// either the old data or the new.
bool SaveStored(const std::filesystem::path& path, const FileMark& mark,
                std::span<const uint8_t> data) {
  // Uses the same PutU32 byte order that LoadStored reads back with GetU32.
  const auto put_u32 = [](std::vector<uint8_t>& bytes, uint32_t value) {
    uint8_t le[4];
    PutU32(le, value);
    bytes.insert(bytes.end(), le, le + 4);
  };
  std::vector<uint8_t> file(mark.begin(), mark.end());
  put_u32(file, kFileVersion);
  file.insert(file.end(), data.begin(), data.end());
  put_u32(file, ByteSum(data));

  std::error_code ec;
  // The error code is not checked here. If the directory is missing, opening the temporary file
  // fails and the save returns false below.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::filesystem::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    out.close();
    // Checked after close, so a failure while flushing also counts; the partial temporary file is
    // removed.
    if (!out) {
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  // Replaces an existing file at `path`. If the rename fails, the result is false and the
  // temporary file stays.
  std::filesystem::rename(temp, path, ec);
  return !ec;
}

}  // namespace

InstrumentInfo DefaultSimInstrumentInfo() {
  InstrumentInfo info;
  // Word 8 is overwritten by the constructor from the firmware file and by
  // SetFirmwareChecksumLocked.
  info.words = {0,           // not used
                1907420015,  // SerialNumber
                0x4B513734,  // InstrumentId
                0x32534D31,  //
                0x00A1B2C3,  //
                205,         // HardwareVersion 2.05
                110,         // BiosVersion 1.10
                20190123,    // FirmwareDate
                kSimFactoryFirmwareChecksum};  // FirmwareChecksum
  return info;
}

TestFileBlock NewInstrumentSettings() {
  TestFileBlock block;
  // Index 0 selects the first file. Every file starts as DefaultTestFile and gets the common name
  // with a number.
  block.CurrentIndex = 0;
  for (size_t n = 0; n < kTestFileCount; ++n) {
    TestFile file = DefaultTestFile();
    // Named for data cables, so their data lines are expected to run straight through to the
    // other plug, as the editor's own defaults for a data cable have it.
    file.DpType = 10;
    file.DmType = 10;
    char number[8];
    // Zero-padded from 1: file 0 gets " 01", file 9 gets " 10".
    std::snprintf(number, sizeof number, " %02zu", n + 1);
    SetText(file.Name, std::string(kAppleCableName) + number);
    block.TestFiles[n] = file;
  }
  return block;
}

Calibration DefaultSimCalibration() {
  return {.actual_02_ma = 200,
          .read_02_ma = 201,
          .actual_20_ma = 2000,
          .read_20_ma = 2006,
          .resistance_mohm = 0,
          .d_voltage_mv = 0,
          .u_voltage_mv = 0};
}

std::filesystem::path CalibrationPathFor(const std::filesystem::path& settings_path) {
  std::filesystem::path path = settings_path;
  // A settings path "bench.dat" gives "bench.calibration.dat" beside it; one without an extension
  // gives "bench.calibration".
  path.replace_filename(settings_path.stem().string() + ".calibration" +
                        settings_path.extension().string());
  return path;
}

// Same scheme as CalibrationPathFor: "bench.dat" gives "bench.firmware.dat".
std::filesystem::path FirmwarePathFor(const std::filesystem::path& settings_path) {
  std::filesystem::path path = settings_path;
  path.replace_filename(settings_path.stem().string() + ".firmware" +
                        settings_path.extension().string());
  return path;
}

// An empty settings path leaves all three paths empty, so nothing is read or written. An interval
// of 0 is raised to 1 ms.
SimInstrument::SimInstrument(SimInstrumentOptions options)
    : SimDevice({kSimInstrumentVendorId, kSimInstrumentProductId}, kSimInstrumentReportLength),
      settings_path_(std::move(options.settings_path)),
      calibration_path_(settings_path_.empty() ? std::filesystem::path()
                                               : CalibrationPathFor(settings_path_)),
      firmware_path_(settings_path_.empty() ? std::filesystem::path()
                                            : FirmwarePathFor(settings_path_)),
      info_(options.info),
      interval_(std::max(options.measurement_interval, kShortestInterval)) {
  // A missing, short, foreign or corrupt file falls back to the factory settings, which are not
  // written back until the settings change.
  if (settings_path_.empty() || !LoadStored(settings_path_, kSettingsMagic, settings_)) {
    settings_ = EncodeBlock(NewInstrumentSettings());
  }
  std::array<uint8_t, kCalibrationSize> calibration{};
  if (!calibration_path_.empty() && LoadStored(calibration_path_, kCalibrationMagic, calibration)) {
    calibration_ = *DecodeCalibration(calibration);
  } else {
    calibration_ = DefaultSimCalibration();
  }
  std::array<uint8_t, 4> firmware{};
  if (!firmware_path_.empty() && LoadStored(firmware_path_, kFirmwareMagic, firmware)) {
    // Only the checksum word is restored from disk; the rest of info_ comes from the options.
    info_.words[8] = GetU32(firmware.data());
  }
  // Started last, after every field the worker reads has been set.
  worker_ = std::thread([this] { WorkerLoop(); });
}

SimInstrument::~SimInstrument() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // stop_ is set under the lock, so the worker cannot miss it between its check and its wait.
    // ComeBackAfter and PullPlugWhenDrained also check stop_, so join does not wait out a replug.
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

TestFileBlock SimInstrument::Settings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // settings_ keeps the encoded bytes as the host wrote them, so each call decodes afresh.
  return DecodeTestFileBlock(settings_);
}

std::array<uint8_t, kTestFileBlockSize> SimInstrument::SettingsBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_;
}

void SimInstrument::SetSettings(const TestFileBlock& block) {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_ = EncodeBlock(block);
  // Persists immediately, as a host cmdWriteSettings does.
  SaveSettingsLocked();
}

InstrumentInfo SimInstrument::Info() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return info_;
}

void SimInstrument::SetInfo(const InstrumentInfo& info) {
  std::lock_guard<std::mutex> lock(mutex_);
  info_ = info;
}

void SimInstrument::SetMeasurementInterval(std::chrono::milliseconds interval) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    interval_ = std::max(interval, kShortestInterval);
    // A shorter interval pulls the next measurement forward: one due in 1 s becomes due within 100
    // ms when the interval drops to 100 ms. A longer interval never postpones a measurement
    // already scheduled.
    next_measurement_ = std::min(next_measurement_, Clock::now() + interval_);
  }
  wake_.notify_all();
}

bool SimInstrument::OutputOn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return output_on_;
}

Calibration SimInstrument::StoredCalibration() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calibration_;
}

uint32_t SimInstrument::IdBusLine() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return id_bus_line_;
}

std::optional<uint8_t> SimInstrument::LastIoAction() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_io_action_;
}

bool SimInstrument::SelfTestRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return SelfTestRunningLocked();
}

std::vector<HostFrame> SimInstrument::ReceivedCommands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Holds only the latest kCommandLogSize frames, oldest first.
  return {received_.begin(), received_.end()};
}

void SimInstrument::ClearReceivedCommands() {
  std::lock_guard<std::mutex> lock(mutex_);
  received_.clear();
}

bool SimInstrument::InsertCable(std::string_view id) {
  const SimCable* cable = FindSimCable(id);
  if (cable == nullptr) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The counters are brought up to now before the cable changes, because the current that
    // BenchLoadLocked computes depends on the cable.
    AdvanceCountersLocked(Clock::now());
    // The unit's values come from random_, so the same seed and the same sequence of calls give
    // the same units.
    cable_ = DrawCableUnit(*cable, random_);
    chip_identified_ = false;
    next_start_.reset();
    // No start is scheduled while a test runs. Otherwise continuous testing, or a file that starts
    // on insertion, schedules one after the file's scaled auto-start delay.
    if (!run_) {
      int16_t index = 0;
      const TestFile file = CurrentTestFileLocked(index);
      if (continuous_ || SimStartsOnInsertion(file, *cable)) {
        next_start_ = Clock::now() + ScaledLocked(SimAutoStartDelay(file));
      }
    }
  }
  wake_.notify_all();
  return true;
}

void SimInstrument::RemoveCable() {
  std::lock_guard<std::mutex> lock(mutex_);
  AdvanceCountersLocked(Clock::now());
  cable_.reset();
  chip_identified_ = false;
  next_start_.reset();
}

const SimCable* SimInstrument::CurrentCable() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cable_ ? cable_->cable : nullptr;
}

std::optional<SimCableUnit> SimInstrument::CurrentCableUnit() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cable_;
}

void SimInstrument::SetTimeScale(double scale) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Scales test durations, delays and self-test steps. Zero makes them immediate, and a negative
  // or NaN scale also becomes 0.
  time_scale_ = scale > 0 ? scale : 0;
}

double SimInstrument::TimeScale() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return time_scale_;
}

void SimInstrument::SetSeed(uint64_t seed) {
  std::lock_guard<std::mutex> lock(mutex_);
  random_ = SimRandom(seed);
}

uint64_t SimInstrument::TestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return test_count_;
}

bool SimInstrument::TestRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return run_.has_value();
}

bool SimInstrument::ContinuousTesting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return continuous_;
}

bool SimInstrument::QueueFrame(uint32_t code, std::span<const uint8_t> payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Goes through the same fault handling as the instrument's own frames.
  return TransmitLocked(code, payload);
}

void SimInstrument::DropInputReports(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  drop_reports_ = std::max(count, 0);
}

void SimInstrument::CorruptInputReports(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  corrupt_reports_ = std::max(count, 0);
}

void SimInstrument::CorruptNextChecksum() {
  std::lock_guard<std::mutex> lock(mutex_);
  corrupt_checksum_ = true;
}

void SimInstrument::CutNextFrame(int reports) {
  std::lock_guard<std::mutex> lock(mutex_);
  // -1 means no cut; 0 sends none of the next frame's reports.
  cut_after_ = std::max(reports, 0);
}

void SimInstrument::DelayNextReply(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(mutex_);
  reply_delay_ = delay;
}

void SimInstrument::UnplugDuringNextFrame(int reports,
                                          std::optional<std::chrono::milliseconds> replug_after) {
  std::lock_guard<std::mutex> lock(mutex_);
  unplug_after_ = std::max(reports, 0);
  replug_after_.reset();
  // A negative delay becomes 0. Without a delay the device stays unplugged after the pull.
  if (replug_after) replug_after_ = std::max(*replug_after, std::chrono::milliseconds(0));
}

void SimInstrument::CorruptNextFrameByte(size_t offset, uint8_t mask) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The offset wraps over the frame's body bytes when applied. A zero mask would change nothing,
  // so it becomes 0xFF.
  corrupt_byte_.emplace(offset, mask == 0 ? uint8_t{0xFF} : mask);
}

void SimInstrument::SetFaultTarget(uint32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  // 0 lets the faults hit whatever frame is sent next. Otherwise only a frame with this code
  // consumes them, and other frames pass undisturbed.
  fault_code_ = code;
}

void SimInstrument::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  drop_reports_ = 0;
  corrupt_reports_ = 0;
  corrupt_checksum_ = false;
  cut_after_ = -1;
  reply_delay_ = {};
  unplug_after_ = -1;
  replug_after_.reset();
  corrupt_byte_.reset();
  fault_code_ = 0;
}

bool SimInstrument::QueueBurst(int frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Refused while an unplug is pending, or for a count below 1.
  if (unplugging_ || frames <= 0) return false;
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<Report> reports;
  payloads.reserve(static_cast<size_t>(frames));
  reports.reserve(static_cast<size_t>(frames) * 2);
  for (int n = 1; n <= frames; ++n) {
    payloads.push_back(TextPayload("burst " + std::to_string(n)));
    const std::vector<Report> frame = BuildInboundReports(rspEngineeringText, payloads.back());
    reports.insert(reports.end(), frame.begin(), frame.end());
  }
  // Queued in one PushInputReports, so the frames sit together in the queue and either all are
  // queued or none is.
  const bool queued = PushInputReports(reports);
  size_t at = 0;
  for (const std::vector<uint8_t>& payload : payloads) {
    // Each frame is rebuilt only to learn its report count, so the observer gets that frame's own
    // slice of the batch.
    const size_t count = BuildInboundReports(rspEngineeringText, payload).size();
    const std::vector<Report> frame(reports.begin() + at, reports.begin() + at + count);
    at += count;
    // If the batch was refused, every frame is reported as not queued, with no reports.
    ReportSentLocked(rspEngineeringText, payload, queued ? &frame : nullptr, queued, queued);
  }
  return queued;
}

void SimInstrument::SetSentFrameObserver(SentFrameObserver observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observer_ = std::move(observer);
}

void SimInstrument::ReportSentLocked(uint32_t code, std::span<const uint8_t> payload,
                                     const std::vector<Report>* reports, bool queued, bool whole) {
  // Without an observer, no SentFrame is built.
  if (!observer_) return;
  SentFrame sent;
  sent.code = code;
  sent.payload.assign(payload.begin(), payload.end());
  if (reports != nullptr) sent.reports = *reports;
  sent.queued = queued;
  sent.whole = whole;
  // Holds plug_generation_, so an observer can tell frames of one connection from those of the
  // next.
  sent.plugged_in = plug_generation_;
  observer_(sent);
}

void SimInstrument::OnHostReport(const Report& report) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Byte 0 is the report ID, so the assembler gets only the body. A frame is handled only once
  // Feed reports it complete.
  if (assembler_.Feed(&report[1])) HandleFrameLocked(assembler_.frame());
}

void SimInstrument::OnPluggedIn() {
  // Plugging in powers the instrument up afresh; the test files and the injected faults stay.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A new generation makes a pull scheduled for the previous connection give up in
    // PullPlugWhenDrained.
    ++plug_generation_;
    assembler_.Reset();
    output_on_ = false;
    unplugging_ = false;
    unplug_requested_ = false;
    // Delayed replies from the previous connection are dropped rather than sent to the new one.
    pending_replies_.clear();
    timed_frames_.clear();  // a self-test or a calibration point dies with the power too
    id_bus_line_ = 0;
    chip_identified_ = false;
    last_io_action_.reset();
    // A test in progress dies with the power; the cable stays in its socket.
    run_.reset();
    next_start_.reset();
    continuous_ = false;
    // An update cut short has left no firmware to run (its first block cleared the checksum):
    // the boot loader waits for a new one.
    update_mode_ = false;
    update_image_ = {};
    restart_due_.reset();
  }
  wake_.notify_all();
}

bool SimInstrument::InUpdateMode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return update_mode_;
}

uint32_t SimInstrument::FirmwareBlocksTaken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return update_blocks_;
}

uint32_t SimInstrument::FirmwareUpdatesDone() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return updates_done_;
}

void SimInstrument::SetFirmwareChecksumLocked(uint32_t checksum) {
  // Updated in memory even when no file is kept.
  info_.words[8] = checksum;
  if (firmware_path_.empty()) return;
  std::array<uint8_t, 4> bytes{};
  PutU32(bytes.data(), checksum);
  // The save result is not checked; the in-memory checksum stands either way.
  SaveStored(firmware_path_, kFirmwareMagic, bytes);
}

void SimInstrument::EnterUpdateLocked() {
  // The instrument drops what it was doing and waits for blocks (the second command 3 of the
  // host starts the same wait again).
  update_mode_ = true;
  update_started_ = false;
  update_fault_ = false;
  // The transfer must start at kFirstSentOffset, into a zeroed buffer of full capacity.
  update_image_.assign(kMainImageCapacity, 0);
  update_next_offset_ = kFirstSentOffset;
  update_size_ = 0;
  update_blocks_ = 0;
  output_on_ = false;
  run_.reset();
  next_start_.reset();
  continuous_ = false;
  timed_frames_.clear();
}

void SimInstrument::FirmwareBlockLocked(std::span<const uint8_t> payload) {
  if (!update_mode_) return;
  if (!update_started_) {
    // The first block starts overwriting the firmware held: from here on there is none whole,
    // whatever happens to the transfer (a power cut, the program closed, a second command 3).
    update_started_ = true;
    // The checksum 0 is persisted at once, so a restart from here reports no whole firmware.
    SetFirmwareChecksumLocked(0);
  }
  ++update_blocks_;
  // Decoded with the instrument's serial number. An undecodable block, one at an unexpected
  // address, or one past capacity sets the fault, which stays set until the next
  // EnterUpdateLocked. The offset does not advance.
  const std::optional<FirmwareBlock> block = DecodeFirmwareBlock(payload, info_.SerialNumber());
  if (!block || block->address != kMainImageBase + update_next_offset_ ||
      update_next_offset_ + kFirmwareBlockSize > kMainImageCapacity) {
    update_fault_ = true;
    return;
  }
  std::copy(block->data.begin(), block->data.end(),
            update_image_.begin() + update_next_offset_);
  if (update_next_offset_ == kFirstSentOffset) {
    // The first block carries the size word.
    const uint64_t size = uint64_t(GetU32(&update_image_[kSizeWordOffset])) + kFirstSentOffset;
    // The image must at least reach past the checksum word.
    if (size < kChecksumWordOffset + 4 || size > kMainImageCapacity) {
      update_fault_ = true;
      return;
    }
    update_size_ = uint32_t(size);
  }
  // A wrong progress value marks the transfer faulty, but the data is kept and the offset still
  // advances.
  if (block->progress != FirmwareBlockProgress(update_next_offset_, update_size_)) {
    update_fault_ = true;
  }
  update_next_offset_ += kFirmwareBlockSize;
}

void SimInstrument::EndUpdateLocked(Clock::time_point now) {
  if (!update_mode_) return;
  // Whole means at least one block, no fault, a known size, blocks covering that size, and a
  // computed checksum equal to the checksum word inside the image.
  const bool whole = update_started_ && !update_fault_ && update_size_ > 0 &&
                     update_next_offset_ >= update_size_ &&
                     FirmwareChecksumOf(update_image_, update_size_) ==
                         GetU32(&update_image_[kChecksumWordOffset]);
  // An incomplete or failed transfer persists 0.
  SetFirmwareChecksumLocked(whole ? GetU32(&update_image_[kChecksumWordOffset]) : 0);
  if (whole) ++updates_done_;
  update_mode_ = false;
  update_image_ = {};
  // Due at once: the worker restarts on its next pass, and the notify wakes it.
  restart_due_ = now;
  wake_.notify_all();
}

// Restarts after an update: the plug goes once the host has read what was queued, and the
// instrument comes back kSimRestartTime (scaled) later, as soon as the bus takes it again.
void SimInstrument::RestartNow(uint64_t generation) {
  // Gives the host about a second to read what is queued. If the generation changed meanwhile, no
  // pull happens, and ComeBackAfter returns once it finds the device plugged in.
  PullPlugWhenDrained(generation);
  Clock::duration pause;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the scale is read under the lock; the wait happens without it.
    pause = ScaledLocked(kSimRestartTime);
  }
  ComeBackAfter(pause);
}

void SimInstrument::ComeBackAfter(Clock::duration pause) {
  const Clock::time_point back = Clock::now() + pause;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // After the first round `back` has passed, so the wait times out at once and only stop_ is
      // checked.
      wake_.wait_until(lock, std::max(back, Clock::now()), [&] { return stop_; });
      if (stop_) return;
    }
    // Retries every 20 ms while the bus refuses. A device already plugged in ends the loop.
    if (IsPluggedIn() || PlugBackIn()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
  }
}

void SimInstrument::HandleFrameLocked(const HostFrame& frame) {
  // The log is capped, and the oldest frame is dropped.
  if (received_.size() == kCommandLogSize) received_.pop_front();
  received_.push_back(frame);
  const std::vector<uint8_t>& payload = frame.payload;
  const Clock::time_point now = Clock::now();

  switch (frame.command) {
    case cmdReadSettings:
      ReplyLocked(rspSettingsBlock, settings_);
      break;
    case cmdWriteSettings:
      // A block of any other size cannot be a settings block; the instrument keeps its own.
      if (payload.size() == kTestFileBlockSize) {
        std::copy(payload.begin(), payload.end(), settings_.begin());
        SaveSettingsLocked();
      }
      break;
    case cmdReadInfo:
      if (payload.size() >= 4)
        ReplyLocked(rspInstrumentInfo, EncodeInstrumentInfo(info_, GetU32(payload.data())));
      break;
    case cmdManualOutput:
      // Voltage at byte 0, limit at 4 and load at 12; bytes 8 to 11 are not read here.
      if (payload.size() < 16) break;
      // The charge up to now is counted with the old voltage and load.
      AdvanceCountersLocked(now);
      voltage_mv_ = GetI32(payload.data());
      limit_ma_ = GetI32(payload.data() + 4);
      load_ma_ = GetI32(payload.data() + 12);
      if (voltage_mv_ > 0 && !output_on_) {
        output_on_ = true;
        // Switching on measures at once. A new voltage while the output is already on keeps the
        // schedule.
        next_measurement_ = now;
        wake_.notify_all();
      } else if (voltage_mv_ <= 0) {
        output_on_ = false;
      }
      break;
    case cmdClearCounters:
      charge_mah_ = 0;
      output_time_ = {};
      // Moved to now, so time before the clear is not counted again.
      counted_until_ = now;
      break;
    case cmdStartTest:
      StartTestLocked(now);
      break;
    case cmdContinuousTest:
      if (payload.size() < 4) break;
      // Any nonzero word turns continuous testing on.
      continuous_ = GetI32(payload.data()) != 0;
      if (!continuous_) {
        next_start_.reset();  // a test in progress still finishes
      } else if (cable_ && !run_ && !next_start_) {
        next_start_ = now;
        wake_.notify_all();
      }
      break;
    case cmdSetCalLoad: {
      if (payload.size() < 4) break;
      const uint32_t point = GetU32(payload.data());
      if (point >= std::size(kCalibrationPointsMa)) break;
      // Rounded to the nearest mA: point 0 gives (200*1003+500)/1000 = 201, and point 1 gives
      // (2000*1003+500)/1000 = 2006.
      const int32_t reading = (kCalibrationPointsMa[point] * kLoadSensePerMille + 500) / 1000;
      std::vector<uint8_t> frame(8);
      PutU32(&frame[0], point);
      PutU32(&frame[4], static_cast<uint32_t>(reading));
      // Sent after the scaled settle time as a timed frame, so a replug or an update drops it.
      ScheduleLocked(now + ScaledLocked(kLoadSettleTime), rspCalLoadReading, std::move(frame));
      break;
    }
    case cmdSaveCalibration:
      // A payload that does not decode is ignored. Memory is updated even if the file cannot be
      // written.
      if (const std::optional<Calibration> c = DecodeCalibration(payload)) {
        calibration_ = *c;
        if (!calibration_path_.empty()) {
          SaveStored(calibration_path_, kCalibrationMagic, EncodeCalibration(calibration_));
        }
      }
      break;
    case cmdReadCalibration:
      ReplyLocked(rspCalibration, EncodeCalibration(calibration_));
      break;
    case cmdSelectIdBusLine:
      // An out-of-range line leaves the selection unchanged.
      if (payload.size() >= 4 && GetU32(payload.data()) < kSimIdBusLines) {
        id_bus_line_ = GetU32(payload.data());
      }
      break;
    case cmdIdBusRequest:
      IdBusRequestLocked(payload);
      break;
    case cmdIoControl:
      if (!payload.empty()) last_io_action_ = payload[0];
      break;
    case cmdSelfTest:
      // 0 with the adapter board, 1 without; anything else is not understood.
      if (payload.size() >= 4 && GetU32(payload.data()) <= 1) {
        StartSelfTestLocked(GetU32(payload.data()) == 0, now);
      }
      break;
    case cmdEnterUpdate:
      EnterUpdateLocked();
      break;
    case cmdFirmwareBlock:
      FirmwareBlockLocked(payload);
      break;
    case cmdFirmwareEnd:
      EndUpdateLocked(now);
      break;
    default:
      // Anything else: accepted, nothing to simulate.
      break;
  }
}

void SimInstrument::ReplyLocked(uint32_t code, std::span<const uint8_t> payload) {
  const Clock::time_point now = Clock::now();
  // With a delay set or replies already waiting, this reply queues behind them, so replies never
  // overtake each other. The delay covers one reply only: after a 500 ms delay, the next undelayed
  // reply is also due at t+500 ms.
  if (reply_delay_ > Clock::duration::zero() || !pending_replies_.empty()) {
    Clock::time_point due = now + reply_delay_;
    if (!pending_replies_.empty()) due = std::max(due, pending_replies_.back().due);
    reply_delay_ = {};
    pending_replies_.push_back({due, code, {payload.begin(), payload.end()}});
    wake_.notify_all();
    return;
  }
  TransmitLocked(code, payload);
}

bool SimInstrument::TransmitLocked(uint32_t code, std::span<const uint8_t> payload) {
  // While an unplug is pending, frames are reported to the observer as not queued and go nowhere.
  if (unplugging_) {
    ReportSentLocked(code, payload, nullptr, false, false);
    return false;
  }
  const std::vector<Report> undisturbed = BuildInboundReports(code, payload);
  // A frame other than the target goes out undisturbed, and the faults wait for the target.
  if (fault_code_ != 0 && code != fault_code_) {
    const bool queued = PushInputReports(undisturbed);
    ReportSentLocked(code, payload, queued ? &undisturbed : nullptr, queued, queued);
    return queued;
  }
  std::vector<Report> reports = undisturbed;
  if (corrupt_byte_) {
    // The wrapped offset indexes body bytes frame-wide; the +1 skips each report's ID byte. Offset
    // kReportBodySize+3 hits body byte 3 of the second report.
    const size_t at = corrupt_byte_->first % (reports.size() * kReportBodySize);
    reports[at / kReportBodySize][1 + at % kReportBodySize] ^= corrupt_byte_->second;
    corrupt_byte_.reset();
  }
  if (corrupt_checksum_) {
    corrupt_checksum_ = false;
    // Applied once, to the first report only.
    PutU32(&reports[0][13], GetU32(&reports[0][13]) + 1);
  }
  if (cut_after_ >= 0) {
    // Keeps the first cut_after_ reports; a count beyond the frame keeps it whole.
    reports.resize(std::min(reports.size(), static_cast<size_t>(cut_after_)));
    cut_after_ = -1;
  }
  std::vector<Report> sent;
  sent.reserve(reports.size());
  // Drops come first, and the corruption hits surviving reports. With 1 drop and 1 corruption on a
  // 3-report frame, report 0 is dropped and report 1 has byte 1 inverted.
  for (Report& report : reports) {
    if (drop_reports_ > 0) {
      --drop_reports_;
      continue;
    }
    if (corrupt_reports_ > 0) {
      --corrupt_reports_;
      report[1] = static_cast<uint8_t>(~report[1]);
    }
    sent.push_back(report);
  }
  if (unplug_after_ >= 0) {
    // Counted after drops. The worker pulls the plug once the host has read what is queued, and
    // unplugging_ discards any frame sent until then.
    sent.resize(std::min(sent.size(), static_cast<size_t>(unplug_after_)));
    unplug_after_ = -1;
    unplugging_ = true;
    unplug_requested_ = true;
    replug_pause_ = replug_after_;
    replug_after_.reset();
    wake_.notify_all();
  }
  const bool queued = PushInputReports(sent);
  // Whole only when exactly the undisturbed reports went out.
  ReportSentLocked(code, payload, queued ? &sent : nullptr, queued, queued && sent == undisturbed);
  return queued;
}

void SimInstrument::ScheduleLocked(Clock::time_point due, uint32_t code,
                                   std::vector<uint8_t> payload) {
  // upper_bound keeps the list sorted by due time, with equal times in insertion order, so
  // self-test lines keep their order.
  const auto at =
      std::upper_bound(timed_frames_.begin(), timed_frames_.end(), due,
                       [](Clock::time_point t, const PendingReply& f) { return t < f.due; });
  timed_frames_.insert(at, {due, code, std::move(payload)});
  wake_.notify_all();
}

bool SimInstrument::SelfTestRunningLocked() const {
  return std::any_of(timed_frames_.begin(), timed_frames_.end(),
                     [](const PendingReply& f) { return f.code == rspSelfTestLine; });
}

void SimInstrument::StartSelfTestLocked(bool with_board, Clock::time_point now) {
  // Any self-test line still scheduled counts as a running self-test, so a second request is
  // ignored.
  if (SelfTestRunningLocked()) return;
  Clock::time_point due = now;
  for (const std::string& line : SelfTestLines(with_board)) {
    ScheduleLocked(due, rspSelfTestLine, TextPayload(line));
    // The first line goes out at once and each next one a scaled step later: 13 lines span 12 ×
    // 160 ms = 1920 ms at scale 1.
    due += ScaledLocked(kSelfTestStep);
  }
}

// The instrument sends whatever the host gave it and reports it for the engineering log; the
// answer, if any, is reported twice: for the log and for the protocol test page.
void SimInstrument::IdBusRequestLocked(std::span<const uint8_t> request) {
  if (request.empty()) return;
  // Null when no cable is inserted.
  const SimCableUnit* unit = cable_ ? &*cable_ : nullptr;
  const std::vector<uint8_t> answer = SimIdBusAnswer(unit, id_bus_line_, request, chip_identified_);
  TransmitLocked(rspIdBusSent, request);
  // With no answer, only the sent-request frame goes out.
  if (answer.empty()) return;
  TransmitLocked(rspIdBusReceived, answer);
  TransmitLocked(rspIdBusReply, answer);
}

// The load sits behind the product: current flows only through an inserted cable, and not once
// the cable's own protection has switched it off.
SimInstrument::BenchLoad SimInstrument::BenchLoadLocked() const {
  if (!output_on_ || !cable_) return {};
  const SimCable& c = *cable_->cable;
  if (c.over_voltage_trip_mv > 0 && voltage_mv_ > c.over_voltage_trip_mv) return {};
  // The load is capped by the limit, and the limit by kSimMaxLoadMa, both floored at 0. With a
  // 1000 mA limit, a 1500 mA load draws 1000 mA.
  const int32_t current = std::clamp(load_ma_, 0, std::clamp(limit_ma_, 0, kSimMaxLoadMa));
  if (c.current_limit_ma > 0 && current > c.current_limit_ma) return {};
  return {true, current};
}

void SimInstrument::AdvanceCountersLocked(Clock::time_point now) {
  // Time and charge accrue only while the output is on, but counted_until_ always advances, so
  // time off is never counted later.
  if (output_on_ && now > counted_until_) {
    const Clock::duration elapsed = now - counted_until_;
    output_time_ += elapsed;
    // 1000 mA for 36 s (0.01 h) adds 10 mAh.
    const double hours = std::chrono::duration<double, std::ratio<3600>>(elapsed).count();
    charge_mah_ += BenchLoadLocked().current_ma * hours;
  }
  counted_until_ = now;
}

// The output sags by 20 mΩ inside the instrument; the product's end lies behind the contact path
// and the cable's loop. A little ripple keeps the displays alive.
std::array<uint8_t, 32> SimInstrument::MeasurementLocked(Clock::time_point now) {
  AdvanceCountersLocked(now);
  // Cycles through -2, -1, 0, 1, 2 mV.
  const int64_t ripple = static_cast<int64_t>(measurement_count_++ % 5) - 2;
  const BenchLoad load = BenchLoadLocked();
  const int64_t current = load.current_ma;
  // Set to 5000 mV and drawing 2000 mA, the output reads 5000 − 40 mV plus ripple.
  const int64_t output_mv = voltage_mv_ - current * 20 / 1000 + ripple;
  const int64_t path_mohm =
      load.product_powered ? kSimSideResistanceMohm + cable_->cable->loop_resistance_mohm : 0;
  const int64_t product_mv =
      load.product_powered ? std::max<int64_t>(output_mv - current * path_mohm / 1000, 0) : 0;
  // The working voltage sags 50 mΩ times the current, with the ripple in the opposite direction.
  const int64_t working_mv = 12000 - current * 50 / 1000 - ripple;
  const auto i32 = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  const auto time_ms = std::chrono::duration_cast<std::chrono::milliseconds>(output_time_).count();

  std::array<uint8_t, 32> p{};
  // Bytes 2 and 3 stay 0, and the current is written at both 8 and 16.
  PutU16(&p[0], 32);
  PutI32(&p[4], i32(output_mv));
  PutI32(&p[8], i32(current));
  PutI32(&p[12], i32(product_mv));
  PutI32(&p[16], i32(current));
  PutI32(&p[20], i32(working_mv));
  PutF32(&p[24], static_cast<float>(charge_mah_));
  // Truncated to 32 bits of milliseconds.
  PutU32(&p[28], static_cast<uint32_t>(time_ms));
  return p;
}

void SimInstrument::WorkerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    // The pull runs with the lock released, because PullPlugWhenDrained waits on the device and
    // PullPlug calls the bus hook.
    if (unplug_requested_) {
      unplug_requested_ = false;
      const uint64_t generation = plug_generation_;
      const std::optional<Clock::duration> replug = replug_pause_;
      replug_pause_.reset();
      lock.unlock();
      // The replug follows only a pull that happened. Afterwards the loop starts over, since
      // anything may have changed while unlocked.
      if (PullPlugWhenDrained(generation) && replug) ComeBackAfter(*replug);
      lock.lock();
      continue;
    }
    // RestartNow holds the worker for the whole restart pause, so nothing else is sent meanwhile.
    if (restart_due_ && *restart_due_ <= Clock::now()) {
      restart_due_.reset();
      const uint64_t generation = plug_generation_;
      lock.unlock();
      RestartNow(generation);
      lock.lock();
      continue;
    }
    const Clock::time_point now = Clock::now();
    // On one pass, delayed replies go out first, then timed frames, then a measurement, then test
    // phases.
    while (!pending_replies_.empty() && pending_replies_.front().due <= now) {
      const PendingReply reply = std::move(pending_replies_.front());
      pending_replies_.pop_front();
      TransmitLocked(reply.code, reply.payload);
    }
    while (!timed_frames_.empty() && timed_frames_.front().due <= now) {
      const PendingReply frame = std::move(timed_frames_.front());
      timed_frames_.pop_front();
      TransmitLocked(frame.code, frame.payload);
    }
    if (output_on_ && next_measurement_ <= now) {
      TransmitLocked(rspMeasurement, MeasurementLocked(now));
      next_measurement_ = now + interval_;
    }
    RunTestPhasesLocked(now);
    // A frame this thread has just sent may have asked for the plug to be pulled: its wake-up
    // call came before any wait.
    if (unplug_requested_) continue;

    Clock::time_point wake_at = NextTestEventLocked();
    if (output_on_) wake_at = std::min(wake_at, next_measurement_);
    if (!pending_replies_.empty()) wake_at = std::min(wake_at, pending_replies_.front().due);
    if (!timed_frames_.empty()) wake_at = std::min(wake_at, timed_frames_.front().due);
    // Nothing is scheduled, so the worker sleeps until some change notifies wake_. Spurious
    // wake-ups only cause a recount.
    if (wake_at == Clock::time_point::max()) {
      wake_.wait(lock);
    } else {
      wake_.wait_until(lock, wake_at);
    }
  }
}

bool SimInstrument::PullPlugWhenDrained(uint64_t generation) {
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(1);
  // Polls in 10 ms steps for about a second. On giving up, the plug is pulled even with reports
  // still queued.
  while (!WaitUntilDrained(std::chrono::milliseconds(10)) && Clock::now() < give_up) {
    if (!IsPluggedIn()) return false;  // unplugged by hand meanwhile
    std::lock_guard<std::mutex> lock(mutex_);
    // Stopping, or a replug since the request, cancels the pull.
    if (stop_ || generation != plug_generation_) return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_ || generation != plug_generation_) return false;
  }
  PullPlug();
  return true;
}

SimInstrument::Clock::duration SimInstrument::ScaledLocked(
    std::chrono::milliseconds duration) const {
  // Done in double milliseconds: 300 ms at scale 0.5 gives 150 ms.
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(
      static_cast<double>(duration.count()) * time_scale_));
}

// The test file the instrument tests with; an index outside the list falls back to the first.
TestFile SimInstrument::CurrentTestFileLocked(int16_t& index) const {
  // The first 4 bytes hold the current index, and file n starts at 4 + n * kTestFileSize.
  int32_t current = GetI32(settings_.data());
  if (current < 0 || current >= static_cast<int32_t>(kTestFileCount)) current = 0;
  index = static_cast<int16_t>(current);
  const auto block = std::span<const uint8_t, kTestFileBlockSize>(settings_);
  return DecodeTestFile(
      block.subspan(4 + kTestFileSize * static_cast<size_t>(current)).first<kTestFileSize>());
}

void SimInstrument::StartTestLocked(Clock::time_point now) {
  // A start while a test runs is ignored.
  if (run_) return;
  TestRun run;
  run.file = CurrentTestFileLocked(run.index);
  const Clock::duration duration = ScaledLocked(SimTestDuration(run.file));
  // Chip traffic is due at three quarters of the scaled duration: a 4 s test sends it at 3 s and
  // the result at 4 s.
  run.chip_due = now + duration * 3 / 4;
  run.end_due = now + duration;
  run_ = std::move(run);
  TransmitLocked(rspTestStarted, {});
  wake_.notify_all();
}

void SimInstrument::RunTestPhasesLocked(Clock::time_point now) {
  if (next_start_ && *next_start_ <= now) {
    // Cleared first, so a start is taken once.
    next_start_.reset();
    StartTestLocked(now);
  }
  if (!run_) return;
  const SimCableUnit* unit = cable_ ? &*cable_ : nullptr;
  // The chip phase always goes out before the result, however late the worker wakes.
  if (!run_->chip_done && (run_->chip_due <= now || run_->end_due <= now)) {
    run_->chip_done = true;
    for (const SimFrame& frame : SimulateChipTraffic(run_->file, unit, random_)) {
      TransmitLocked(frame.code, frame.payload);
    }
  }
  if (run_->end_due > now) return;
  // Uses whatever cable is in at the end; the unit is null if the cable was removed during the
  // test.
  const TestResult result = SimulateTest(run_->file, run_->index, unit, random_);
  run_.reset();
  TransmitLocked(rspTestResult, EncodeTestResult(result));
  ++test_count_;
  // The next start is scheduled only while a cable stays inserted.
  if (continuous_ && cable_) next_start_ = now + ScaledLocked(kContinuousPause);
}

SimInstrument::Clock::time_point SimInstrument::NextTestEventLocked() const {
  Clock::time_point at = Clock::time_point::max();
  if (next_start_) at = *next_start_;
  // The next test event is the chip phase until it is done, then the end.
  if (run_) at = std::min(at, run_->chip_done ? run_->end_due : run_->chip_due);
  return at;
}

void SimInstrument::SaveSettingsLocked() const {
  // Nothing is persisted without a settings path.
  if (!settings_path_.empty()) SaveStored(settings_path_, kSettingsMagic, settings_);
}

}  // namespace kq
