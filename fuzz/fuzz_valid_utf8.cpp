// The export's last line of defence for texts going into the workbook's XML: any bytes in,
// valid UTF-8 without U+FFFE and U+FFFF (no XML character) out, and text that is already that
// passes unchanged.
#include <cstdint>
#include <string>
#include <string_view>

#include "export/record_export.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string cleaned = kq::ValidUtf8(text);
  const auto xml_text = [](std::string_view t) {
    return kq::fuzz::IsValidUtf8(t) && t.find("\xEF\xBF\xBE") == std::string_view::npos &&
           t.find("\xEF\xBF\xBF") == std::string_view::npos;
  };
  FUZZ_CHECK(xml_text(cleaned));
  if (xml_text(text)) FUZZ_CHECK(cleaned == text);
  FUZZ_CHECK(kq::ValidUtf8(cleaned) == cleaned);
  // Each bad byte becomes one U+FFFD (3 bytes) at most.
  FUZZ_CHECK(cleaned.size() <= 3 * text.size());
  return 0;
}
