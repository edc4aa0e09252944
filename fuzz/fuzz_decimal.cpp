// The exact decimal conversion of the test file editor against a slow reading on digit strings:
// ParseScaled, ParseDecimalInteger and FormatScaled, and the two together.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/decimal.h"
#include "fuzz_support.h"

namespace {

using kq::DecimalError;
using kq::DecimalResult;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits without leading zeros ("" for zero).
std::string Significant(std::string digits) {
  // Strips leading zeros, so "007" becomes "7" and both "000" and "" become "".
  const size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "" : digits.substr(first);
}

// a <= b for digit strings without leading zeros.
bool NotAbove(const std::string& a, const std::string& b) {
  // Because neither string has leading zeros, a shorter string is the smaller number, and strings
  // of equal length compare as numbers when compared character by character.
  return a.size() != b.size() ? a.size() < b.size() : a <= b;
}

// The reference reading accepts optional blanks, an optional sign, digits, an optional point with
// more digits, then optional blanks. Anything else, or no digit at all, gives kNotANumber, as does
// a scale outside 0..6.
DecimalResult SlowParse(std::string_view text, int scale, bool allow_point) {
  const DecimalResult not_a_number{DecimalError::kNotANumber, 0};
  if (scale < 0 || scale > 6) return not_a_number;
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string integer, fraction;
  while (i < text.size() && IsDigit(text[i])) integer += text[i++];
  if (allow_point && i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) fraction += text[i++];
  }
  while (i < text.size() && IsBlank(text[i])) ++i;
  // A lone sign, a lone ".", or nothing but blanks has no digits, so it is not a number.
  if (i != text.size() || (integer.empty() && fraction.empty())) return not_a_number;

  // For "1.2345" at scale 2 the fraction becomes "23" and the result is 123. For "1.2" at scale 3
  // it becomes "200" and the result is 1200.
  fraction.resize(static_cast<size_t>(scale), '0');  // truncated toward zero, or padded
  const std::string scaled = Significant(integer + fraction);
  // The 10^15 limit is checked on the digit string, so stoll never sees an overflowing value. The
  // limit is inclusive.
  if (!NotAbove(scaled, "1000000000000000")) return {DecimalError::kTooLarge, 0};
  const int64_t magnitude = scaled.empty() ? 0 : std::stoll(scaled);
  return {DecimalError::kNone, negative ? -magnitude : magnitude};
}

// |value| / 10^scale rounded half away from zero to `decimals` places, on digit strings.
std::string SlowFormat(int64_t value, int scale, int decimals) {
  const bool negative = value < 0;
  // Negating as unsigned keeps INT64_MIN in range.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : uint64_t(value);
  std::string digits = std::to_string(magnitude);
  // Pads so that at least one whole digit stands before the scale digits. For example, 5 at scale
  // 2 becomes "005".
  if (digits.size() < static_cast<size_t>(scale) + 1) {
    digits.insert(0, static_cast<size_t>(scale) + 1 - digits.size(), '0');
  }
  const size_t dropped = static_cast<size_t>(scale - decimals);
  std::string kept = digits.substr(0, digits.size() - dropped);
  // If the first dropped digit is 5 or more, the kept digits are incremented and the carry runs
  // through trailing 9s. For 995 at scale 2 with 1 decimal, "99" becomes "100", which is shown as
  // "10.0".
  if (dropped > 0 && digits[digits.size() - dropped] >= '5') {
    size_t k = kept.size();
    while (k > 0 && kept[k - 1] == '9') kept[--k] = '0';
    if (k == 0) {
      kept.insert(kept.begin(), '1');
    } else {
      ++kept[k - 1];
    }
  }
  std::string whole = kept.substr(0, kept.size() - static_cast<size_t>(decimals));
  whole = Significant(whole);
  if (whole.empty()) whole = "0";
  std::string text = whole;
  if (decimals > 0) text += "." + kept.substr(kept.size() - static_cast<size_t>(decimals));
  // The minus sign is added only to a nonzero rounded result, so -4 at scale 1 with 0 decimals
  // shows "0".
  if (negative && kept.find_first_not_of('0') != std::string::npos) text = "-" + text;
  return text;
}

void CheckSame(const DecimalResult& got, const DecimalResult& expected) {
  FUZZ_CHECK(got.error == expected.error);
  // The value is compared only on success.
  if (got.ok()) FUZZ_CHECK(got.value == expected.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // Both ranges go one past each end so that refused scales are exercised too.
  const int scale = in.ConsumeIntegralInRange<int>(-1, 7);
  const int decimals = in.ConsumeIntegralInRange<int>(0, 6);
  const int64_t value = in.ConsumeIntegral<int64_t>();
  const std::string text = in.ConsumeRemainingBytesAsString();

  CheckSame(kq::ParseScaled(text, scale), SlowParse(text, scale, true));
  // ParseDecimalInteger is expected to behave like scale 0 with no point allowed.
  CheckSame(kq::ParseDecimalInteger(text), SlowParse(text, 0, false));

  // FormatScaled is only checked where SlowFormat's precondition holds: a valid scale and decimals
  // no greater than scale.
  if (scale >= 0 && scale <= 6 && decimals <= scale) {
    const std::string shown = kq::FormatScaled(value, scale, decimals);
    FUZZ_CHECK(shown == SlowFormat(value, scale, decimals));
    // All the digits shown: typing the text in again gives the value.
    if (decimals == scale && value >= -kq::kMaxScaledMagnitude &&
        value <= kq::kMaxScaledMagnitude) {
      const DecimalResult back = kq::ParseScaled(shown, scale);
      FUZZ_CHECK(back.ok() && back.value == value);
    }
  }
  return 0;
}
