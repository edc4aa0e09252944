// Exact conversion between the operator's decimal texts and the integers the instrument uses.
//
// Typed values are scaled by a power of ten and truncated toward zero on the typed digits
// themselves, never through binary floating point, so "4.6" in a 0.1 kΩ field is 46 and "0.01" s is
// 10 ms on every platform.
//
// Accepted number syntax: optional blanks (spaces, tabs), an optional sign ("+" or "-"), digits
// with at most one decimal point (".5", "5." and "5" are numbers; "." alone is not), optional
// blanks. No exponent, no digit grouping, no other characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kq {

enum class DecimalError {
  kNone,
  kNotANumber,  // the text does not follow the syntax above
  kTooLarge,    // the scaled value's magnitude exceeds kMaxScaledMagnitude
};

// No field comes near this; beyond it the conversion refuses instead of overflowing.
inline constexpr int64_t kMaxScaledMagnitude = 1'000'000'000'000'000;  // 10^15

struct DecimalResult {
  DecimalError error = DecimalError::kNone;
  int64_t value = 0;
  bool ok() const { return error == DecimalError::kNone; }
};

// text × 10^scale_digits (scale_digits 0..6), truncated toward zero ("-0.0009" × 1000 is 0).
DecimalResult ParseScaled(std::string_view text, int scale_digits);

// A decimal integer: optional blanks, optional sign, digits, optional blanks.
DecimalResult ParseDecimalInteger(std::string_view text);

// value / 10^scale_digits shown with exactly `decimals` decimals (0..scale_digits), the dropped
// digits rounded half away from zero on the exact integer: FormatScaled(15, 3, 2) is "0.02",
// FormatScaled(-15, 3, 2) is "-0.02", FormatScaled(5000, 3, 2) is "5.00", FormatScaled(46, 1, 1) is
// "4.6". No grouping; "-" only for a shown value that is not zero.
std::string FormatScaled(int64_t value, int scale_digits, int decimals);

}  // namespace kq
