#include "core/version_text.h"

#include <charconv>

namespace kq {
namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// -1 unless the whole text is one decimal number that fits.
int32_t ParseNumber(std::string_view text) {
  text = TrimBlanks(text);
  // from_chars takes a minus sign but no plus sign.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return -1;
  }
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return -1;
  return value;
}

}  // namespace

int32_t ReleaseNumber(std::string_view body, std::string_view name) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (body.starts_with(kBom)) body.remove_prefix(kBom.size());
  while (!body.empty()) {
    const size_t end = body.find_first_of("\r\n");
    const std::string_view line = body.substr(0, end);
    if (end == std::string_view::npos) {
      body = {};
    } else {
      // CR LF is one line end, a lone CR or LF another.
      const size_t next = body.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
      body.remove_prefix(next);
    }
    const size_t equals = line.find('=');
    if (equals != std::string_view::npos && line.substr(0, equals) == name) {
      return ParseNumber(line.substr(equals + 1));
    }
  }
  return -1;
}

}  // namespace kq
