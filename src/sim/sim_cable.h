// The cables the simulated instrument can test, and what it measures on them.
//
// A catalogue entry describes a kind of product electrically (resistances, protections, how the
// data lines are wired, the authentication chip). Inserting one draws a `SimCableUnit` from it:
// one physical piece with its own chip serials and the way round the plug went in. A test then
// turns the instrument's current test file and the unit into the 2748-byte result the instrument
// reports. Everything here is free of threads and clocks, so it can be tested on its own; the
// instrument (sim_instrument.h) only schedules it.
//
// What the simulated instrument does in the cases a product sheet would not tell:
// - Nothing inserted: a finished result (HasResult 1) that failed, with every item the test file
//   asks for reading 3 "开路或未插好" on the D side and, in a double-sided test, on the U side as
//   well (both contact rows were probed and found open). No chip data.
// - A plug that sits one-sided: the U side is reported (its items read 3), so the operator sees
//   why the plug failed; a single-sided test file does not look at the U side and passes it.
// - An ordinary USB cable has no reversible plug: the U side is absent (Present 0) even in a
//   double-sided test, and a test file for an Apple product finds no chip (7 "无响应").
// - A lone Apple plug under a test file for a whole cable (product types other than 1 and 2):
//   the instrument cannot reach the far end, so power and data lines read open (3); the chip
//   still answers on the ID bus.
// - The instrument fault: InstrumentFault 1, Passed 0, and every item the test file asks for
//   reads 2 "未测".
// - The over-voltage and maximum-current scans run once, through the D contacts; the U side
//   repeats their verdicts. The quiescent current, the DQ low level and the Type-C resistor are
//   measured on the D side only (the U side reads 1 "免测" for them).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/test_file.h"
#include "core/test_result.h"

namespace kq {

// The instrument's own path from its output to each contact row; a test file's DSideRes/USideRes
// of the same value corrects it away exactly.
inline constexpr int kSimSideResistanceMohm = 116;
// The electronic load cannot draw more.
inline constexpr int kSimMaxLoadMa = 5000;

// A small deterministic generator (SplitMix64): the same seed gives the same cables and the same
// readings on every platform, which the standard distributions do not promise.
class SimRandom {
 public:
  static constexpr uint64_t kDefaultSeed = 0x4B513734320742ULL;
  explicit SimRandom(uint64_t seed = kDefaultSeed) : state_(seed) {}
  uint64_t Next();
  // Uniform in lo..hi, both included (hi >= lo).
  int Between(int lo, int hi);

 private:
  uint64_t state_;
};

enum class SimCableForm {
  kAppleCable,       // USB at one end, a Lightning plug at the other; both ends go in
  kAppleSinglePlug,  // a Lightning plug alone, nothing behind it
  kUsbCable,         // an ordinary USB cable: no reversible plug, no chip
};

struct SimCable {
  std::string_view id{};    // stable, ASCII; what InsertCable takes
  std::string_view name{};  // for the operator, UTF-8 Chinese
  SimCableForm form = SimCableForm::kAppleCable;
  bool u_contact = true;  // false: the plug sits one-sided and its upper contacts do not touch
  int loop_resistance_mohm = 250;   // VBUS out and GND back
  int quiescent_current = 35;       // 0.01 mA, drawn at rest
  int over_voltage_trip_mv = 6200;  // 0: no over-voltage protection
  int current_limit_ma = 1800;      // 0: no over-current protection
  // How the data lines measure (ConnectionTypeName index) and their through resistance, 0.1 Ω.
  int dp_connection = 10;
  int dm_connection = 10;
  int dp_resistance = 14;
  int dm_resistance = 15;
  int host_shield = 0;  // ShieldName index
  int client_shield = 0;
  int id_resistance = 2000;  // Type-C Rd, 0.1 kΩ; above 1000: none fitted
  // The authentication chip.
  bool has_chip = true;
  uint8_t chip_maker = 1;  // genuine
  uint8_t chip_model = 3;  // C48
  uint8_t chip_variant = 0x01;
  uint8_t chip_score = 98;
  int16_t chip_protocol_flag = 1;  // 0: answers the iOS6 protocol only
  int dq_low_level_mv = 110;
  bool blank_asn = false;
  std::string_view fixed_asn{};   // not empty: every piece carries this ASN (a clone)
  bool instrument_fault = false;  // the instrument fails while testing it

  bool reversible() const { return form != SimCableForm::kUsbCable; }
};

// The catalogue, in the order a panel lists it: good products first, then faulty ones.
std::span<const SimCable> SimCableCatalogue();
// Null for an unknown id.
const SimCable* FindSimCable(std::string_view id);

// One physical piece of a catalogue cable: what changes from one insertion to the next.
struct SimCableUnit {
  const SimCable* cable = nullptr;  // points into the catalogue
  uint8_t orientation = 1;          // of the D side, 1 or 2; the U side has the other one
  std::array<uint8_t, 6> chip_id{};
  std::array<uint8_t, 10> chip_info{};
  std::string msn;  // 17 characters
  std::string asn;  // 17 characters; empty when the chip's ASN is blank
};

SimCableUnit DrawCableUnit(const SimCable& cable, SimRandom& random);

// The result of one test with `file` (the test file at `index`) on `unit`, or with nothing
// inserted when `unit` is null. Small measurement noise comes from `random`.
TestResult SimulateTest(const TestFile& file, int16_t index, const SimCableUnit* unit,
                        SimRandom& random);

// The ID-bus traffic of a test's chip phase, as the frames the instrument sends for the
// engineering log: 10 for every request it sent, 11 for every answer it got. Empty unless the
// test file is for an Apple product.
struct SimFrame {
  uint32_t code = 0;
  std::vector<uint8_t> payload;
};
std::vector<SimFrame> SimulateChipTraffic(const TestFile& file, const SimCableUnit* unit,
                                          SimRandom& random);

// The bench's single requests on the ID bus (the protocol test page). The instrument has four
// lines: 0 and 1 are contacts A and B of the lower (D) contact row, 2 and 3 those of the upper (U)
// row. A plug's chip is heard on both lines of a row its plug touches: the lower row whenever a
// cable with a chip is inserted, the upper row only for a reversible plug that sits properly.
inline constexpr uint32_t kSimIdBusLines = 4;
bool SimChipOnLine(const SimCableUnit* unit, uint32_t line);

// The chip's answer to one request on `line`, empty when nothing answers. Every request ends with
// the CRC-8 of its other bytes (70 p 00 c, 74 r1 r2 c, and 72 71, 76 10, 78 0F, 7A B3, whose
// second byte is the CRC of the first); one with a wrong CRC or length, or an unknown code, is
// not answered. The answers end with their own CRC and are the ones the chip phase of a test
// gets:
// - 70 (plug power on or off): 71, the power byte of the request, CRC.
// - 74 (identify): 75, the six bytes of the chip's ID, CRC.
// - 72 (iOS7 protocol): 73, chip model, chip variant, CRC; a chip for the iOS6 protocol only
//   keeps quiet.
// - 76 (information): 77, the ten bytes of the chip's information block, CRC.
// - 78 / 7A (MSN / ASN): 79 / 7B, the 17 characters padded with zeros to 20 bytes, CRC: 22 bytes,
//   so the host shows the serial after the hex dump. A blank ASN gives 20 zeros.
// The chip answers 72, 76, 78 and 7A only once it has been identified (74) since it was
// inserted; `identified` holds that and is set by an answered 74. Until then the page's first
// line tells the operator to press 74 first.
std::vector<uint8_t> SimIdBusAnswer(const SimCableUnit* unit, uint32_t line,
                                    std::span<const uint8_t> request, bool& identified);

// How long a test with `file` takes at the realistic pace: about 1.5 to 3 s, longer the more
// items it checks.
std::chrono::milliseconds SimTestDuration(const TestFile& file);
// The pause between an insertion and the automatic start, by `StartTime` (最快 .. 最慢).
std::chrono::milliseconds SimAutoStartDelay(const TestFile& file);
// Whether inserting `cable` starts a test by itself under `file`'s `AutoStart`. 3 and 4 react
// to the plug. 1 (voltage under test) and 2 (output current) are simplified to "the product
// draws current at rest": a cable with a chip does, an ordinary cable does not.
bool SimStartsOnInsertion(const TestFile& file, const SimCable& cable);

// Dallas/Maxim one-wire CRC-8 of the ID bus (reflected polynomial 0x8C, start 0xFF).
uint8_t SimIdBusCrc8(std::span<const uint8_t> bytes);

}  // namespace kq
