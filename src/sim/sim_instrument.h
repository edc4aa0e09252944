// The simulated KQ-742: a SimDevice that speaks the instrument's side of the frame protocol. It
// keeps 30 test files (persisted in a file of its own), answers the settings and identity
// requests, tests the simulated cable that is inserted (sim_cable.h), serves the bench tools
// described below, and accepts every other command (firmware blocks among them) without effect.
// Faults can be injected for tests.
//
// A test, started by command 5, by continuous testing (command 18) or by the test file's
// automatic start, runs with the test file selected at its start: frame 12 at once, the ID-bus
// traffic of the chip phase (frames 10 and 11) later, and the result (frame 4) at the end,
// measured on whatever is inserted by then. A start while a test runs is ignored.
//
// Bench tools:
// - Manual output (command 10): while the voltage is above 0, a measurement frame 7 every
//   interval. The load draws its current, held at the current limit and at most 5 A, through the
//   inserted cable: the output sags by 20 mΩ inside the instrument, and the product's end lies
//   behind the instrument's contact path (kSimSideResistanceMohm) and the cable's loop
//   resistance. Without a cable nothing flows and the product's end reads 0 V; a cable whose
//   over-voltage or over-current protection trips reads the same. Charge (mAh, of the current
//   that flows) and time count while the output is on; command 13 zeroes both.
// - Load calibration: command 16 sets the load to 0.2 A (point 0) or 2 A (point 1) and, once it
//   has settled (300 ms, scaled like the test phases), reports the instrument's own reading as
//   frame 9. The load's current sense reads 0.3 % high: 201 mA and 2006 mA. The reading is the
//   raw one, whatever is stored, so that a calibration can be redone. Command 17 stores the seven
//   values (a shorter payload is ignored), command 19 answers them as frame 18; they survive a
//   restart like the test files. A new instrument holds its factory calibration,
//   DefaultSimCalibration().
// - ID bus: command 12 selects the line (0..3: lower A, lower B, upper A, upper B; 0 at power-up,
//   others ignored). Command 4 puts the request on that line: frame 10 with the request, then,
//   when the plug's chip answers, frame 11 and frame 5 with the answer (SimIdBusAnswer in
//   sim_cable.h has who answers what).
// - IO actions (command 11): the action code is kept (LastIoAction), nothing is sent.
// - Self-test (command 14, 0 with the adapter board, 1 without): 13 text lines (frame 13, GBK)
//   over about 2 s, scaled like the test phases. Without the board the five items that need it
//   (both relays, data lines, ID bus, shield) read "未检测" and the last line says so. A self-test
//   asked for while one runs is ignored, as a second test start is.
//
// Firmware update: command 3 puts the instrument into its update mode (everything else stops);
// the blocks of command 1 are decoded with its serial number and rebuilt into the image, checking
// each block's address (the next one in order from 0x4000) and progress field against the size
// word of the first block. Command 2 checks that every block came and that the image's checksum
// word matches its words; then the instrument restarts (pulls its plug and comes back after
// kSimRestartTime, scaled) holding the new image's checksum, or 0 when the image was not whole. A
// transfer cut short (the instrument unplugged or powered off after the first block) also leaves
// checksum 0, so that the host's next connection updates without asking. The checksum is kept
// across a restart of the simulator like the test files.
//
// Every frame the instrument sends is queued in one step, so the reports of two frames never
// interleave; a measurement frame that falls due while a reply is being queued waits for it.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/bench.h"
#include "core/frame.h"
#include "core/instrument_info.h"
#include "core/test_file.h"
#include "sim/sim_cable.h"
#include "sim/sim_device.h"

namespace kq {

// What the instrument says it is. Kept apart from the host's own expectations on purpose: a host
// test against the simulator then checks the host's constants instead of sharing them.
inline constexpr uint16_t kSimInstrumentVendorId = 0x1130;
inline constexpr uint16_t kSimInstrumentProductId = 0x0742;
inline constexpr int kSimInstrumentReportLength = 65;
// A firmware the simulated instrument holds from the factory: older than any the host carries,
// so that a host with firmware asks to update it.
inline constexpr uint32_t kSimFactoryFirmwareChecksum = 0x5EED0742u;
// How long the instrument takes to come back after a firmware update.
inline constexpr std::chrono::milliseconds kSimRestartTime{1000};

// Identity of a simulated instrument unless configured otherwise: hardware 2.05, boot loader 1.10,
// firmware of 2019-01-23, no firmware checksum.
InstrumentInfo DefaultSimInstrumentInfo();

// The settings of an instrument fresh from the factory: 30 copies of the default test file named
// "苹果数据线 01" to "苹果数据线 30" (GBK), with D+ and D- expected "直通" (straight through),
// current index 0.
TestFileBlock NewInstrumentSettings();

// The calibration the instrument leaves the factory with: the load measured against a reference
// meter at both points (200 mA read as 201, 2000 mA as 2006), the own resistance and the side
// voltages not set (0).
Calibration DefaultSimCalibration();

struct SimInstrumentOptions {
  // Where the test files survive a restart; empty keeps them in memory only. The calibration is
  // kept beside them, in CalibrationPathFor(settings_path).
  std::filesystem::path settings_path;
  InstrumentInfo info = DefaultSimInstrumentInfo();
  // Period of the live measurement frames while the output is on.
  std::chrono::milliseconds measurement_interval{200};
};

// "settings.bin" → "settings.calibration.bin" in the same folder.
std::filesystem::path CalibrationPathFor(const std::filesystem::path& settings_path);
// "settings.bin" → "settings.firmware.bin": the checksum of the firmware held.
std::filesystem::path FirmwarePathFor(const std::filesystem::path& settings_path);

class SimInstrument : public SimDevice {
 public:
  explicit SimInstrument(SimInstrumentOptions options = {});
  // Stops the worker thread. Must not run on that thread: the bus never lets the last reference
  // of a device go on the device's own thread.
  ~SimInstrument() override;

  TestFileBlock Settings() const;
  std::array<uint8_t, kTestFileBlockSize> SettingsBytes() const;
  // As if the host had written the block; persisted like a command 9.
  void SetSettings(const TestFileBlock& block);

  InstrumentInfo Info() const;
  void SetInfo(const InstrumentInfo& info);
  void SetMeasurementInterval(std::chrono::milliseconds interval);
  bool OutputOn() const;

  // The stored calibration (command 17); persisted like the test files.
  Calibration StoredCalibration() const;
  // The ID-bus line command 4 goes to.
  uint32_t IdBusLine() const;
  // The IO action of the last command 11, none since power-up.
  std::optional<uint8_t> LastIoAction() const;
  bool SelfTestRunning() const;
  // In the update mode of command 3, until command 2 or a power cycle.
  bool InUpdateMode() const;
  // Firmware blocks taken in the current (or last) update, and updates finished whole.
  uint32_t FirmwareBlocksTaken() const;
  uint32_t FirmwareUpdatesDone() const;

  // Frames received from the host, oldest first (the most recent kCommandLogSize).
  static constexpr size_t kCommandLogSize = 1024;
  std::vector<HostFrame> ReceivedCommands() const;
  void ClearReceivedCommands();

  // The cable in the test socket. Inserting draws a new piece of catalogue cable `id` (new chip
  // serials, unless it is a clone) in place of whatever was inserted, and may start a test by
  // the current test file's AutoStart, or the next test of continuous testing. False, and
  // nothing changes, for an unknown id.
  bool InsertCable(std::string_view id);
  void RemoveCable();
  // The inserted cable's catalogue entry (null when the socket is empty), and the piece itself.
  const SimCable* CurrentCable() const;
  std::optional<SimCableUnit> CurrentCableUnit() const;

  // 1.0 tests at the real instrument's pace (a test takes 1.5 to 3 s); 0.001 for tests and soak
  // runs. Scales the test phases, the automatic start's delay, the pause between continuous
  // tests, the settling of a calibration point and the self-test; what is already scheduled keeps
  // its time. Negative counts as 0.
  void SetTimeScale(double scale);
  double TimeScale() const;
  // Reseeds the generator behind the cable pieces and the reading noise, so that the same seed
  // and the same steps give the same results. Takes effect from the next insertion.
  void SetSeed(uint64_t seed);
  // Tests finished since the instrument was made (each one ends with its frame 4).
  uint64_t TestCount() const;
  bool TestRunning() const;
  bool ContinuousTesting() const;

  // Sends a frame on the instrument's own initiative (a test result, a text line, ...), subject to
  // the injected faults like any other frame. False when it could not be queued.
  bool QueueFrame(uint32_t code, std::span<const uint8_t> payload);

  // Fault injection. Each applies to what the instrument sends next, frames of every code alike.
  // Drops the next `count` input reports.
  void DropInputReports(int count);
  // Inverts the first body byte of each of the next `count` input reports: a header loses its
  // mark, and a data report always breaks the frame's checksum (one changed byte changes the sum).
  void CorruptInputReports(int count);
  // Sends the next frame with a checksum one higher than its payload's sum.
  void CorruptNextChecksum();
  // Sends only the first `reports` reports of the next frame; the rest of it never comes, and
  // the frames after it are whole again.
  void CutNextFrame(int reports);
  // Holds the next reply (to a settings, identity or calibration request) back for `delay`;
  // replies after it keep their order behind it.
  void DelayNextReply(std::chrono::milliseconds delay);
  // Queues only the first `reports` reports of the next frame, then pulls the plug once the host
  // has read them (or after a second if nobody reads). Nothing else is sent before the plug goes.
  // With `replug_after`, the instrument plugs itself back in that long after the plug went (as
  // soon as the bus takes it again: the host must have let the old connection go), powered up
  // afresh like any new connection.
  void UnplugDuringNextFrame(int reports,
                             std::optional<std::chrono::milliseconds> replug_after = std::nullopt);
  // Changes one byte of the next frame: byte `offset` of its report bodies taken one after the
  // other (the header report's 64 bytes first, then the data reports; an offset past the end
  // wraps round) is XORed with `mask` (0 counts as 0xFF). One changed payload byte always breaks
  // the byte sum; a changed header field (mark, length, checksum, code) or padding byte is
  // something the checksum cannot see.
  void CorruptNextFrameByte(size_t offset, uint8_t mask);
  // The faults armed from now on wait for the next frame with this code and leave the frames of
  // other codes alone; 0 (the default) lets them hit whatever frame comes next.
  void SetFaultTarget(uint32_t code);
  // Disarms every fault not applied yet (a delayed reply already held back still comes late) and
  // targets any frame again.
  void ClearFaults();
  // Queues `frames` engineering text frames ("burst 1", "burst 2", ...) in one step, untouched by
  // the faults: two reports each, so 2000 of them fill the host's 4000-slot input ring while its
  // user-interface thread is busy. False (nothing queued) when unplugged or the queue is full.
  bool QueueBurst(int frames);

  // What the instrument queued for each frame it sent or tried to send, after the faults: for
  // tests and soak runs that must know which frames reached the host whole.
  struct SentFrame {
    uint32_t code = 0;
    std::vector<uint8_t> payload;  // as the instrument meant it
    std::vector<Report> reports;   // as queued (empty when nothing was)
    bool queued = false;           // false: refused (unplugging, unplugged, queue full)
    bool whole = false;            // queued exactly as the undisturbed frame
    // Times the instrument had been plugged in when it sent the frame: a host starts every frame
    // of a new connection afresh.
    uint64_t plugged_in = 0;
  };
  // Called for every frame, on the thread that sends it, with the instrument's lock held: it must
  // not call back into the instrument. Empty removes it.
  using SentFrameObserver = std::function<void(const SentFrame&)>;
  void SetSentFrameObserver(SentFrameObserver observer);

 protected:
  void OnHostReport(const Report& report) override;
  void OnPluggedIn() override;

 private:
  using Clock = std::chrono::steady_clock;
  struct PendingReply {
    Clock::time_point due;
    uint32_t code;
    std::vector<uint8_t> payload;
  };
  struct TestRun {
    TestFile file;  // as it was when the test started
    int16_t index = 0;
    Clock::time_point chip_due;
    Clock::time_point end_due;
    bool chip_done = false;
  };

  void WorkerLoop();
  void HandleFrameLocked(const HostFrame& frame);
  void ReplyLocked(uint32_t code, std::span<const uint8_t> payload);
  bool TransmitLocked(uint32_t code, std::span<const uint8_t> payload);
  void ScheduleLocked(Clock::time_point due, uint32_t code, std::vector<uint8_t> payload);
  bool SelfTestRunningLocked() const;
  void StartSelfTestLocked(bool with_board, Clock::time_point now);
  void IdBusRequestLocked(std::span<const uint8_t> request);
  struct BenchLoad {
    bool product_powered = false;  // the output reaches the product's end
    int32_t current_ma = 0;
  };
  BenchLoad BenchLoadLocked() const;
  void AdvanceCountersLocked(Clock::time_point now);
  std::array<uint8_t, 32> MeasurementLocked(Clock::time_point now);
  // False when the plug went meanwhile by other hands, or the instrument stops.
  bool PullPlugWhenDrained(uint64_t generation);
  Clock::duration ScaledLocked(std::chrono::milliseconds duration) const;
  TestFile CurrentTestFileLocked(int16_t& index) const;
  void StartTestLocked(Clock::time_point now);
  void RunTestPhasesLocked(Clock::time_point now);
  Clock::time_point NextTestEventLocked() const;
  void SaveSettingsLocked() const;
  void EnterUpdateLocked();
  void FirmwareBlockLocked(std::span<const uint8_t> payload);
  void EndUpdateLocked(Clock::time_point now);
  void SetFirmwareChecksumLocked(uint32_t checksum);
  void RestartNow(uint64_t generation);
  // Plugs back in once `pause` has passed and the bus takes the instrument again.
  void ComeBackAfter(Clock::duration pause);
  void ReportSentLocked(uint32_t code, std::span<const uint8_t> payload,
                        const std::vector<Report>* reports, bool queued, bool whole);

  const std::filesystem::path settings_path_;
  const std::filesystem::path calibration_path_;
  const std::filesystem::path firmware_path_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;

  std::array<uint8_t, kTestFileBlockSize> settings_{};
  InstrumentInfo info_;
  Clock::duration interval_;
  HostFrameAssembler assembler_;
  std::deque<HostFrame> received_;

  // Manual output.
  bool output_on_ = false;
  int32_t voltage_mv_ = 0;
  int32_t limit_ma_ = 0;
  int32_t load_ma_ = 0;
  double charge_mah_ = 0;
  Clock::duration output_time_{};
  Clock::time_point counted_until_;
  Clock::time_point next_measurement_;
  uint32_t measurement_count_ = 0;

  // Bench tools.
  Calibration calibration_;
  uint32_t id_bus_line_ = 0;
  bool chip_identified_ = false;  // the inserted plug's chip has answered a 74
  std::optional<uint8_t> last_io_action_;
  // Firmware update.
  bool update_mode_ = false;
  bool update_started_ = false;  // a block came: the old firmware is being overwritten
  bool update_fault_ = false;
  std::vector<uint8_t> update_image_;
  uint32_t update_next_offset_ = 0;
  uint32_t update_size_ = 0;
  uint32_t update_blocks_ = 0;
  uint32_t updates_done_ = 0;
  std::optional<Clock::time_point> restart_due_;
  // Frames the instrument sends at a time of its own (calibration readings, self-test lines), in
  // the order they fall due.
  std::deque<PendingReply> timed_frames_;

  // Faults and what they leave pending.
  int drop_reports_ = 0;
  int corrupt_reports_ = 0;
  bool corrupt_checksum_ = false;
  int cut_after_ = -1;
  Clock::duration reply_delay_{};
  int unplug_after_ = -1;
  std::optional<Clock::duration> replug_after_;  // for the unplug that is armed
  std::optional<Clock::duration> replug_pause_;  // for the worker: the unplug under way
  std::optional<std::pair<size_t, uint8_t>> corrupt_byte_;
  uint32_t fault_code_ = 0;
  SentFrameObserver observer_;
  bool unplugging_ = false;        // a frame was cut short: send nothing until plugged in again
  bool unplug_requested_ = false;  // for the worker: pull the plug once the host has read it all
  uint64_t plug_generation_ = 0;
  std::deque<PendingReply> pending_replies_;

  // Cable tests.
  std::optional<SimCableUnit> cable_;
  SimRandom random_;
  double time_scale_ = 1.0;
  uint64_t test_count_ = 0;
  bool continuous_ = false;
  std::optional<Clock::time_point> next_start_;  // an automatic or continuous start pending
  std::optional<TestRun> run_;

  std::thread worker_;  // last: starts after everything it uses
};

}  // namespace kq
