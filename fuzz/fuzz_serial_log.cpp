// The day's serial log as another program or an editor may have left it: opened, serials added,
// and opened again by the next run. The files live in a folder of their own under /dev/shm (or
// the temporary folder), so the writes cost little: kq742-fuzz-serial-PID.
//
// Properties: the lines read are the file's lines (CR LF, lone CR or lone LF ending each); after
// adding serials the file holds those lines followed by one line per serial, with control bytes
// masked, and nothing else.
#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/serial_log.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Station() {
  static const fs::path station = [] {
    const fs::path shm = "/dev/shm";
    const fs::path root = fs::is_directory(shm) ? shm : fs::temp_directory_path();
    fs::path dir = root / ("kq742-fuzz-serial-" + std::to_string(getpid()));
    // libFuzzer ends without running exit handlers: scripts/fuzz.sh removes the folders of
    // processes that are gone.
    fs::create_directories(dir);
    return dir;
  }();
  return station;
}

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' || bytes[i] == '\r') {
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += bytes[i];
    }
  }
  if (lines.back().empty()) lines.pop_back();  // text after the last line end, if any
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<std::string> serials(in.ConsumeIntegralInRange<size_t>(0, 3));
  for (std::string& serial : serials) serial = in.ConsumeRandomLengthString(30);
  const std::string file_text = in.ConsumeRemainingBytesAsString();

  const fs::path path = kq::SerialLog::PathFor(Station(), 2024, 5, 17);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << file_text;

  std::vector<std::string> expected = Lines(file_text);
  {
    kq::SerialLog log;
    FUZZ_CHECK(log.Open(path).ok);
    FUZZ_CHECK(log.lines() == expected);
    for (const std::string& serial : serials) {
      FUZZ_CHECK(log.Add(serial).ok);
      std::string line = serial;
      for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
      }
      expected.push_back(line);
    }
    FUZZ_CHECK(log.Close().ok && log.synced());
  }
  kq::SerialLog next;
  FUZZ_CHECK(next.Open(path).ok);
  FUZZ_CHECK(next.lines() == expected);
  if (!serials.empty()) {
    std::string whole;
    for (const std::string& line : expected) whole += line + "\r\n";
    std::ifstream file(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(file)), {});
    FUZZ_CHECK(written == whole);
  }
  return 0;
}
