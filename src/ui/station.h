// Start-up options and the station folder, where the program keeps the files it writes.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "link/hid.h"

namespace kq {

class SimUsbBus;
class SimInstrument;

struct StartOptions {
  bool simulate = false;
  QString station_folder;  // as given on the command line; empty when not given
  QString test_messages;   // tests: write messages to this file instead of showing boxes
  QString sim_cable;       // simulated: the cable put into the sockets once connected
  // The firmware the program carries; empty: "KQ-742.fw" beside the program, or with --simulate
  // "KQ-742-sim.fw", the simulated instrument's test firmware.
  QString firmware_store;
};

// The firmware store the program uses with `options`.
QString FirmwareStorePath(const StartOptions& options);

struct ParsedCommandLine {
  StartOptions options;
  bool ok = true;
  bool help = false;
  QString error;
  // Arguments that are not options, such as a file opened with the program; they change
  // nothing.
  QStringList ignored;
};

// --simulate, --station DIR (or --station=DIR), --test-messages FILE, --sim-cable ID,
// --firmware FILE, --help. An
// argument that begins with "-" is an option, and an unknown one is an error: a mistyped --simulate
// must not quietly start with the real instrument. Other arguments, and every argument after "--",
// are collected in `ignored`.
ParsedCommandLine ParseCommandLine(const QStringList& arguments);
QString CommandLineHelp();

// The folder for the program's files: the option, else $KQ742_STATION, else the executable's
// folder when it is writable, else the per-user data folder. Created when missing.
QString ResolveStationFolder(const QString& option);

// The HID controller the program runs on: the real USB bus, or the simulated bus with the
// simulated instrument plugged in.
struct HidEnvironment {
  std::unique_ptr<HidController> controller;
  SimUsbBus* sim_bus = nullptr;  // points into `controller` when simulating
  std::shared_ptr<SimInstrument> sim_instrument;
};
HidEnvironment MakeHidEnvironment(bool simulate, const QString& station_folder);

}  // namespace kq
