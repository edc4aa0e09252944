/*
 * Tests the decimal parser and formatter used by the editors: exact conversion of typed digits to
 * scaled integers, refusal of anything that is not a plain decimal or exceeds the magnitude limit,
 * rounding half away from zero on output, and round trips over every int16 value. Conversion works
 * on the digits, not through floating point, so values such as 4.6 come out exact.
 */
#include "core/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kq {
namespace {

TEST(ParseScaled, ConvertsTypedDigitsExactly) {
  struct Case {
    const char* text;
    int scale;
    int64_t value;
  };
  // Digits past the scale are truncated toward zero: "1.2349" at scale 3 gives 1234 and "-0.0009"
  // gives 0; the limit kMaxScaledMagnitude is reached by 10^12 at scale 3 and 10^15 at scale 0.
  const Case cases[] = {
      {"4.6", 1, 46},  // 4.6 * 10 is 45.99... in binary floating point
      {"0.01", 3, 10},
      {"0.0004", 3, 0},
      {"0.0009", 3, 0},
      {"-0.0009", 3, 0},
      {"1.2349", 3, 1234},
      {"-1.2349", 3, -1234},
      {"12.00", 3, 12000},
      {"12.01", 3, 12010},
      {"-0.01", 3, -10},
      {" 5 ", 3, 5000},
      {"\t5\t", 3, 5000},
      {".5", 3, 500},
      {"5.", 3, 5000},
      {"+1", 3, 1000},
      {"-0", 3, 0},
      {"0.29", 2, 29},
      {"20.00", 2, 2000},
      {"116", 0, 116},
      {"116.9", 0, 116},
      {"32.767", 3, 32767},
      {"0000000000000000000001", 3, 1000},
      {"1.00000000000000000000000000009", 3, 1000},
      {"999999999999.999", 3, 999'999'999'999'999},
      {"1000000000000", 3, kMaxScaledMagnitude},
      {"-1000000000000", 3, -kMaxScaledMagnitude},
      {"1000000000000000", 0, kMaxScaledMagnitude},
      {"1000000000.0000009", 6, kMaxScaledMagnitude},
  };
  for (const Case& c : cases) {
    const DecimalResult result = ParseScaled(c.text, c.scale);
    EXPECT_TRUE(result.ok()) << c.text;
    EXPECT_EQ(result.value, c.value) << c.text << " scale " << c.scale;
  }
}

TEST(ParseScaled, RefusesWhatIsNotANumberOrTooLarge) {
  // Only blanks and tabs around the number are allowed, with one optional sign directly before the
  // digits and at least one digit; exponents, grouping commas, hex and non-ASCII bytes are all
  // refused.
  for (const char* text : {"",     " ",     ".",   "-",    "+",   "-.",       "1.2.3", "1e3",
                           "1E3",  "1,000", "1,5", "0x10", "--1", "+-1",      "- 1",   "1 2",
                           "1.5.", "..5",   "abc", "5a",   "½",   "\xA3\xB1", "1\n",   "\v1"}) {
    EXPECT_EQ(ParseScaled(text, 3).error, DecimalError::kNotANumber) << '"' << text << '"';
  }
  // One unit past the limit at scale 3, 1000000000000.001, is already refused even though it has
  // more decimals than the scale keeps.
  for (const char* text : {"1000000000000.001", "1000000000001", "-1000000000001",
                           "99999999999999999999999999", "-99999999999999999999999.5"}) {
    EXPECT_EQ(ParseScaled(text, 3).error, DecimalError::kTooLarge) << text;
  }
  EXPECT_EQ(ParseScaled("1000000000000001", 0).error, DecimalError::kTooLarge);
  EXPECT_EQ(ParseScaled("1000000000.000001", 6).error, DecimalError::kTooLarge);
  // Syntax is judged before size.
  EXPECT_EQ(ParseScaled("99999999999999999999999x", 3).error, DecimalError::kNotANumber);
}

TEST(ParseDecimalInteger, AcceptsOnlyIntegers) {
  EXPECT_EQ(ParseDecimalInteger("116").value, 116);
  EXPECT_EQ(ParseDecimalInteger(" -32768\t").value, -32768);
  EXPECT_EQ(ParseDecimalInteger("+7").value, 7);
  EXPECT_EQ(ParseDecimalInteger("1000000000000000").value, kMaxScaledMagnitude);
  EXPECT_EQ(ParseDecimalInteger("1000000000000001").error, DecimalError::kTooLarge);
  EXPECT_EQ(ParseDecimalInteger("99999999999999999999999").error, DecimalError::kTooLarge);
  // Any decimal point, even "1." with nothing after it, makes the text not an integer here.
  for (const char* text : {"", "-", "1.0", "1.", ".5", "0x10", "1e3", "12abc"}) {
    EXPECT_EQ(ParseDecimalInteger(text).error, DecimalError::kNotANumber) << text;
  }
}

TEST(FormatScaled, RoundsHalfAwayFromZero) {
  struct Case {
    int64_t value;
    int scale;
    int decimals;
    const char* text;
  };
  // Rounding goes by the dropped digits: 15 at scale 3 is 0.015 and shows "0.02"; -4 shows "0.00"
  // with no minus sign while -5 shows "-0.01"; 9995 carries to "10.00"; INT64_MIN at scale 3 still
  // rounds without overflow.
  const Case cases[] = {
      {15, 3, 2, "0.02"},
      {14, 3, 2, "0.01"},
      {-15, 3, 2, "-0.02"},
      {-14, 3, 2, "-0.01"},
      {-4, 3, 2, "0.00"},
      {-5, 3, 2, "-0.01"},
      {0, 3, 2, "0.00"},
      {5000, 3, 2, "5.00"},
      {2000, 2, 2, "20.00"},
      {46, 1, 1, "4.6"},
      {-46, 1, 1, "-4.6"},
      {116, 0, 0, "116"},
      {-116, 0, 0, "-116"},
      {32767, 3, 2, "32.77"},
      {-32768, 3, 2, "-32.77"},
      {995, 3, 2, "1.00"},
      {-995, 3, 2, "-1.00"},
      {9995, 3, 2, "10.00"},
      {10, 3, 2, "0.01"},
      {1234, 3, 3, "1.234"},
      {1500, 3, 0, "2"},
      {-499, 3, 0, "0"},
      {7, 2, 2, "0.07"},
      {INT64_MAX, 0, 0, "9223372036854775807"},
      {INT64_MIN, 0, 0, "-9223372036854775808"},
      {INT64_MIN, 3, 2, "-9223372036854775.81"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatScaled(c.value, c.scale, c.decimals), c.text)
        << c.value << " " << c.scale << " " << c.decimals;
  }
}

// Showing a record and confirming the edit unchanged must never change a value: exactly for the
// fields shown with all their digits, and after the first round for the mV fields shown with 2 of
// their 3 decimals.
TEST(DecimalRoundTrip, EveryInt16ValueInTheEditorsFormats) {
  // For scales 0..2 every value is shown with all its digits and must come back exactly; at scale
  // 3 with 2 decimals, 15 shows "0.02" and comes back as 20, off by 5, and 20 then stays 20.
  for (int v = INT16_MIN; v <= INT16_MAX; ++v) {
    for (int scale : {0, 1, 2}) {
      const DecimalResult back = ParseScaled(FormatScaled(v, scale, scale), scale);
      ASSERT_TRUE(back.ok());
      ASSERT_EQ(back.value, v) << "scale " << scale;
    }
    const DecimalResult once = ParseScaled(FormatScaled(v, 3, 2), 3);
    ASSERT_TRUE(once.ok());
    ASSERT_LE(once.value - v, 5) << v;
    ASSERT_GE(once.value - v, -5) << v;
    const DecimalResult twice = ParseScaled(FormatScaled(once.value, 3, 2), 3);
    ASSERT_EQ(twice.value, once.value) << v;
  }
}

}  // namespace
}  // namespace kq
