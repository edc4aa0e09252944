/*
 * Turns the command line into start options, finds the station folder and the firmware store, and
 * builds the HID layer the program talks through. ParseCommandLine walks the arguments once and
 * returns at the first bad option. It then checks --sim-cable against --simulate and against the
 * known simulated cables. MakeHidEnvironment gives either the hidapi controller or a simulated bus
 * with one simulated instrument plugged in.
 */
#include "ui/station.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include "link/hidapi_backend.h"
#include "sim/sim_bus.h"
#include "sim/sim_cable.h"
#include "sim/sim_instrument.h"

namespace kq {

ParsedCommandLine ParseCommandLine(const QStringList& arguments) {
  ParsedCommandLine parsed;
  bool options_end = false;
  // Starts at 1 because arguments[0] is the program itself.
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    // A lone "-" is a plain argument, like anything that does not start with '-'.
    if (options_end || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
      parsed.ignored.append(a);
      continue;
    }
    if (a == QLatin1String("--")) {
      options_end = true;
      continue;
    }
    // A value is never empty, and the next argument is not taken as one when it is an option:
    // "--station --simulate" must not run the real instrument with a folder named "--simulate"
    // (a folder of that name can still be given as --station=--simulate).
    auto value = [&](const QString& name, QString* out) {
      QString v;
      if (a == name) {
        // Only a following argument that starts with "--" is refused as a value; a single-dash one
        // is taken, so "--station -h" names a folder "-h".
        if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1String("--"))) {
          // The pre-increment consumes the value, so the loop does not see it again as an
          // argument.
          v = arguments[++i];
        }
      } else if (a.startsWith(name + QLatin1Char('='))) {
        v = a.mid(name.size() + 1);
      } else {
        return false;
      }
      // An empty value (the option last on the line, or "--station=") records the error but still
      // reports a match, so the caller stops on parsed.ok.
      if (v.isEmpty()) {
        parsed.ok = false;
        parsed.error = name + QStringLiteral(" needs a value");
      }
      *out = v;
      return true;
    };
    if (a == QLatin1String("--simulate")) {
      parsed.options.simulate = true;
    } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      parsed.help = true;
    } else if (value(QStringLiteral("--station"), &parsed.options.station_folder) ||
               value(QStringLiteral("--test-messages"), &parsed.options.test_messages) ||
               value(QStringLiteral("--sim-cable"), &parsed.options.sim_cable) ||
               value(QStringLiteral("--firmware"), &parsed.options.firmware_store)) {
      // Only an empty value gets here with ok false; a recognised option with a value goes on to
      // the next argument.
      if (!parsed.ok) return parsed;
    } else {
      // Any other dashed argument, e.g. -x or --simulat, ends parsing with an error.
      parsed.ok = false;
      parsed.error = QStringLiteral("unknown option: ") + a;
      return parsed;
    }
  }
  // Checked after the loop, so --sim-cable may come before or after --simulate.
  if (!parsed.options.sim_cable.isEmpty()) {
    if (!parsed.options.simulate) {
      parsed.ok = false;
      parsed.error = QStringLiteral("--sim-cable needs --simulate");
    } else if (FindSimCable(parsed.options.sim_cable.toStdString()) == nullptr) {
      parsed.ok = false;
      parsed.error = QStringLiteral("no simulated cable named ") + parsed.options.sim_cable;
    }
  }
  return parsed;
}

QString FirmwareStorePath(const StartOptions& options) {
  // An explicit --firmware wins in either mode.
  if (!options.firmware_store.isEmpty()) return options.firmware_store;
  // Otherwise the file sits beside the executable: KQ-742.fw, or KQ-742-sim.fw with --simulate.
  return QCoreApplication::applicationDirPath() +
         (options.simulate ? QStringLiteral("/KQ-742-sim.fw") : QStringLiteral("/KQ-742.fw"));
}

QString CommandLineHelp() {
  return QStringLiteral(
      "Usage: kq742 [--simulate [--sim-cable ID]] [--station DIR] [--firmware FILE]\n"
      "  --simulate     run with the simulated instrument instead of the USB one\n"
      "  --station DIR  keep the program's files (options, logs, records) in DIR\n"
      "  --sim-cable ID with --simulate: put the simulated cable ID into the sockets\n"
      "                 once the instrument is connected (apple-data, usb-data, open-dp, ...)\n"
      "  --firmware FILE  the instrument firmware to carry instead of the one beside the\n"
      "                 program (KQ-742.fw; with --simulate KQ-742-sim.fw)\n");
}

namespace {
bool IsWritableFolder(const QString& dir) {
  // Writability is tested by actually creating a file there rather than by reading permissions;
  // QTemporaryFile removes the probe when it goes out of scope.
  QTemporaryFile probe(dir + QStringLiteral("/.kq742-write-probe-XXXXXX"));
  return probe.open();
}
}  // namespace

QString ResolveStationFolder(const QString& option) {
  QString folder = option;
  // An empty KQ742_STATION counts as unset.
  if (folder.isEmpty()) folder = qEnvironmentVariable("KQ742_STATION");
  if (folder.isEmpty()) {
    const QString exe_dir = QCoreApplication::applicationDirPath();
    if (IsWritableFolder(exe_dir)) {
      folder = exe_dir;
    } else {
      folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }
  }
  // mkpath also creates any missing parent folders and succeeds when the folder already exists.
  QDir().mkpath(folder);
  // Made absolute, so a relative --station is resolved against the working folder at start.
  return QFileInfo(folder).absoluteFilePath();
}

HidEnvironment MakeHidEnvironment(bool simulate, const QString& station_folder) {
  HidEnvironment env;
  if (!simulate) {
    // Real bus: sim_bus stays null and sim_instrument stays empty.
    env.controller = std::make_unique<HidapiController>();
    return env;
  }
  auto bus = std::make_unique<SimUsbBus>();
  SimInstrumentOptions options;
  // The simulated instrument keeps its settings inside the station folder, in
  // SimInstrument/settings.bin.
  options.settings_path =
      std::filesystem::path(station_folder.toStdString()) / "SimInstrument" / "settings.bin";
  env.sim_instrument = std::make_shared<SimInstrument>(options);
  env.sim_instrument->SetReportInterval(std::chrono::milliseconds(1));
  // The bus shares the instrument with env, so the caller can also reach it directly.
  bus->Plug(env.sim_instrument);
  // The raw pointer is taken before the unique_ptr moves into controller; it stays valid as long
  // as env.controller owns the bus.
  env.sim_bus = bus.get();
  env.controller = std::move(bus);
  return env;
}

}  // namespace kq
