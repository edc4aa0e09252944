// The resident memory of this process, for the soak runs that check it stays flat.
#pragma once

#include <fstream>
#include <string>

namespace kq::bench {

// VmRSS in KiB, or -1 where /proc/self/status has none (not Linux).
inline long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace kq::bench
