// Shared by the cable tests: a result's failing status bytes as one short text, so a table can
// say exactly which items fail and how, and that every other item is OK or exempt.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/test_result.h"

namespace kq::testing {

inline const std::vector<std::pair<const char*, uint8_t SideResult::*>>& StatusFields() {
  static const std::vector<std::pair<const char*, uint8_t SideResult::*>> fields = {
      {"OpenVoltage", &SideResult::OpenVoltageStatus},
      {"QuiescentCurrent", &SideResult::QuiescentCurrentStatus},
      {"LowLoad", &SideResult::LowLoadStatus},
      {"HighLoad", &SideResult::HighLoadStatus},
      {"OverVoltage", &SideResult::OverVoltageStatus},
      {"MaxCurrent", &SideResult::MaxCurrentStatus},
      {"Dp", &SideResult::DpStatus},
      {"Dm", &SideResult::DmStatus},
      {"HostShield", &SideResult::HostShieldStatus},
      {"ClientShield", &SideResult::ClientShieldStatus},
      {"ChipProtocol", &SideResult::ChipProtocolStatus},
      {"DQLowLevel", &SideResult::DQLowLevelStatus},
      {"ChipId", &SideResult::ChipIdStatus},
      {"Msn", &SideResult::MsnStatus},
      {"Asn", &SideResult::AsnStatus},
      {"PowerSwitch", &SideResult::PowerSwitchStatus},
      {"StandbyVoltage", &SideResult::StandbyVoltageStatus},
      {"StandbyLoad", &SideResult::StandbyLoadStatus},
      {"IDRes", &SideResult::IDResStatus},
  };
  return fields;
}

// "D.Dp=4 U.Dp=4": every status byte of a present side that is neither 0 nor 1, D side first.
inline std::string Failures(const TestResult& r) {
  std::string text;
  for (const auto& [name, side] : {std::pair{"D", &r.DSide}, std::pair{"U", &r.USide}}) {
    if (side->Present == 0) continue;
    for (const auto& [field, status] : StatusFields()) {
      const int code = side->*status;
      if (code == 0 || code == 1) continue;
      if (!text.empty()) text += ' ';
      text += std::string(name) + "." + field + "=" + std::to_string(code);
    }
  }
  return text;
}

}  // namespace kq::testing
