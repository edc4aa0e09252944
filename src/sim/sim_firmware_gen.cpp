// kq742-sim-firmware OUTDIR: writes main.hex and aux.hex of the simulated firmware the program
// carries (kSimFirmwareVersion), for the build to pack into KQ-742-sim.fw with kq742-tool.
#include <filesystem>
#include <iostream>
#include <span>
#include <string>
#include <system_error>

#include "core/file_io.h"
#include "sim/sim_firmware.h"

// Writes the two HEX texts of kSimFirmwareVersion into the directory given as the only argument.
// Exits with 2 on wrong usage, 1 when the directory or a file cannot be written, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr
        << "usage: kq742-sim-firmware OUTDIR\n"
           "  writes OUTDIR/main.hex and OUTDIR/aux.hex, the simulated instrument's firmware\n"
           "  version "
        << kq::kSimFirmwareVersion << '\n';
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  // An existing directory is not an error, so rerunning into the same OUTDIR works.
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::cerr << "kq742-sim-firmware: cannot make '" << dir.string() << "': " << ec.message()
              << '\n';
    return 1;
  }
  const struct {
    const char* name;
    std::string text;
  } files[] = {
      {"main.hex", kq::SimMainFirmwareHex(kq::kSimFirmwareVersion)},
      {"aux.hex", kq::SimAuxFirmwareHex(kq::kSimFirmwareVersion)},
  };
  for (const auto& f : files) {
    // A nonempty string is an error. The first one stops the run, so main.hex may be written while
    // aux.hex is not.
    const std::string error = kq::WriteFileReplacing(
        dir / f.name, std::span(reinterpret_cast<const uint8_t*>(f.text.data()), f.text.size()));
    if (!error.empty()) {
      std::cerr << "kq742-sim-firmware: " << error << '\n';
      return 1;
    }
  }
  return 0;
}
