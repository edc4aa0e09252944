/*
 * Parses typed decimal numbers into integers scaled by a power of ten and formats such integers
 * back. SplitNumber validates the text and splits sign, integer and fraction digits; ScaleDigits
 * builds the scaled magnitude, rejecting oversized input by digit count before any arithmetic;
 * FormatScaled reverses the scaling, rounding half away from zero.
 */
#include "core/decimal.h"

#include <cstddef>

namespace kq {
namespace {

// 10^15 has 16 digits, so a scaled value with more significant digits is too large without
// computing it; 16 digits still fit comfortably in int64.
constexpr int kMaxScaledDigits = 16;
// ParseScaled accepts scales 0..6; any other scale is reported as not a number.
constexpr int kMaxScaleDigits = 6;

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The parts of a number as typed: sign, integer digits without leading zeros, fraction digits.
struct NumberText {
  bool negative = false;
  std::string_view integer_digits;
  std::string_view fraction_digits;
};

// Accepts an optional sign, digits, and with allow_point a point and more digits; "5." and ".5"
// pass, while ".", "+" and "1e3" fail.
bool SplitNumber(std::string_view text, bool allow_point, NumberText& out) {
  text = TrimBlanks(text);
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    out.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  size_t i = 0;
  while (i < text.size() && IsDigit(text[i])) ++i;
  std::string_view integer = text.substr(0, i);
  std::string_view fraction;
  if (allow_point && i < text.size() && text[i] == '.') {
    const size_t start = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    fraction = text.substr(start, i - start);
  }
  if (i != text.size() || (integer.empty() && fraction.empty())) return false;
  while (!integer.empty() && integer.front() == '0') integer.remove_prefix(1);
  out.integer_digits = integer;
  out.fraction_digits = fraction;
  return true;
}

// Integer digits followed by exactly `scale_digits` fraction digits (dropped or zero-padded).
DecimalResult ScaleDigits(const NumberText& number, int scale_digits) {
  DecimalResult result;
  if (!number.integer_digits.empty() &&
      number.integer_digits.size() + static_cast<size_t>(scale_digits) > kMaxScaledDigits) {
    result.error = DecimalError::kTooLarge;
    return result;
  }
  int64_t magnitude = 0;
  for (char c : number.integer_digits) magnitude = magnitude * 10 + (c - '0');
  // Fraction digits past the scale are dropped and missing ones are zero-filled: "12.3456" at
  // scale 3 gives 12345, "2.5" gives 2500.
  for (int i = 0; i < scale_digits; ++i) {
    const size_t index = static_cast<size_t>(i);
    const int digit =
        index < number.fraction_digits.size() ? number.fraction_digits[index] - '0' : 0;
    magnitude = magnitude * 10 + digit;
  }
  if (magnitude > kMaxScaledMagnitude) {
    result.error = DecimalError::kTooLarge;
    return result;
  }
  // A negative zero such as "-0.0004" at scale 3 becomes plain 0.
  result.value = number.negative ? -magnitude : magnitude;
  return result;
}

uint64_t PowerOfTen(int exponent) {
  uint64_t value = 1;
  for (int i = 0; i < exponent; ++i) value *= 10;
  return value;
}

}  // namespace

DecimalResult ParseScaled(std::string_view text, int scale_digits) {
  NumberText number;
  if (scale_digits < 0 || scale_digits > kMaxScaleDigits || !SplitNumber(text, true, number)) {
    return {DecimalError::kNotANumber, 0};
  }
  return ScaleDigits(number, scale_digits);
}

DecimalResult ParseDecimalInteger(std::string_view text) {
  NumberText number;
  if (!SplitNumber(text, false, number)) return {DecimalError::kNotANumber, 0};
  return ScaleDigits(number, 0);
}

std::string FormatScaled(int64_t value, int scale_digits, int decimals) {
  // 10^19 no longer fits in 64 bits; nothing of ours comes near.
  if (scale_digits < 0) scale_digits = 0;
  if (scale_digits > 18) scale_digits = 18;
  if (decimals < 0) decimals = 0;
  if (decimals > scale_digits) decimals = scale_digits;

  // Unsigned magnitude, so INT64_MIN needs no special case.
  const uint64_t magnitude =
      value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const uint64_t divisor = PowerOfTen(scale_digits - decimals);
  uint64_t shown = magnitude / divisor;
  // 12345 at scale 3 with 1 decimal has divisor 100, and remainder 45 rounds down to "12.3", while
  // -12355 has remainder 55 and rounds up to "-12.4".
  if (divisor > 1 && (magnitude % divisor) * 2 >= divisor) ++shown;

  const uint64_t unit = PowerOfTen(decimals);
  // The sign is left off when the shown value rounds to zero, so -4 at scale 3 with no decimals
  // prints "0".
  std::string text = (value < 0 && shown != 0) ? "-" : "";
  text += std::to_string(shown / unit);
  if (decimals > 0) {
    std::string fraction = std::to_string(shown % unit);
    text += '.';
    // Pads the fraction to full width: shown 1205 with 2 decimals gives 12 and "5", printed
    // "12.05".
    text.append(static_cast<size_t>(decimals) - fraction.size(), '0');
    text += fraction;
  }
  return text;
}

}  // namespace kq
