// The update server's answer ("version.txt", read from the network) against a slow reading: the
// value of the first line with the name asked for, as a 32-bit decimal number, or -1.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/version_text.h"
#include "fuzz_support.h"

namespace {

// Trims only spaces and tabs, allows one sign, then demands digits only; "+", "" or "1 2" give -1,
// while "-2147483648" gives INT32_MIN and "2147483648" gives -1.
int64_t SlowNumber(std::string value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  bool negative = false;
  if (!value.empty() && (value[0] == '+' || value[0] == '-')) {
    negative = value[0] == '-';
    value.erase(0, 1);
  }
  if (value.empty()) return -1;
  int64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
    // Saturating at 2^32 keeps long digit runs from overflowing int64 and stays outside the int32
    // range even after negation.
    if (n > int64_t{1} << 32) n = int64_t{1} << 32;  // far out of range either way
  }
  if (negative) n = -n;
  return n < INT32_MIN || n > INT32_MAX ? -1 : n;
}

// The reference skips one leading BOM, splits at CR, LF or CRLF, and stops at the first line whose
// key matches, even when that value yields -1.
int64_t SlowRelease(const std::string& body, const std::string& name) {
  std::vector<std::string> lines(1);
  const size_t from = body.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  for (size_t i = from; i < body.size(); ++i) {
    if (body[i] == '\r' || body[i] == '\n') {
      if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += body[i];
    }
  }
  for (const std::string& line : lines) {
    const size_t equals = line.find('=');
    // Requires the text before the first '=' to equal name exactly, so a name containing '=' never
    // matches.
    if (equals != std::string::npos && line.compare(0, equals, name) == 0 && equals == name.size()) {
      return SlowNumber(line.substr(equals + 1));
    }
  }
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool own_name = in.ConsumeBool();
  const std::string name = own_name ? in.ConsumeRandomLengthString(12) : "KQ-742SN";
  const std::string body = in.ConsumeRemainingBytesAsString();
  FUZZ_CHECK(kq::ReleaseNumber(body, name) == SlowRelease(body, name));
  return 0;
}
