/*
 * Turns a text into Code 128 bars in a chain of steps: Code128Encode picks set C for runs of four
 * or more digits and set B otherwise, switching between them; Code128Checksum weights the values
 * by position; Code128Modules joins the 11-module patterns with the stop and final bar;
 * DrawCode128Modules spreads the modules evenly over the requested length. BarcodeRects runs the
 * steps in this order.
 */
#include "core/code128.h"

namespace kq {
namespace {

// The published patterns, by symbol value.
constexpr std::array<std::string_view, 106> kPatterns = {
    "11011001100", "11001101100", "11001100110", "10010011000", "10010001100", "10001001100",
    "10011001000", "10011000100", "10001100100", "11001001000", "11001000100", "11000100100",
    "10110011100", "10011011100", "10011001110", "10111001100", "10011101100", "10011100110",
    "11001110010", "11001011100", "11001001110", "11011100100", "11001110100", "11101101110",
    "11101001100", "11100101100", "11100100110", "11101100100", "11100110100", "11100110010",
    "11011011000", "11011000110", "11000110110", "10100011000", "10001011000", "10001000110",
    "10110001000", "10001101000", "10001100010", "11010001000", "11000101000", "11000100010",
    "10110111000", "10110001110", "10001101110", "10111011000", "10111000110", "10001110110",
    "11101110110", "11010001110", "11000101110", "11011101000", "11011100010", "11011101110",
    "11101011000", "11101000110", "11100010110", "11101101000", "11101100010", "11100011010",
    "11101111010", "11001000010", "11110001010", "10100110000", "10100001100", "10010110000",
    "10010000110", "10000101100", "10000100110", "10110010000", "10110000100", "10011010000",
    "10011000010", "10000110100", "10000110010", "11000010010", "11001010000", "11110111010",
    "11000010100", "10001111010", "10100111100", "10010111100", "10010011110", "10111100100",
    "10011110100", "10011110010", "11110100100", "11110010100", "11110010010", "11011011110",
    "11011110110", "11110110110", "10101111000", "10100011110", "10001011110", "10111101000",
    "10111100010", "11110101000", "11110100010", "10111011110", "10111101110", "11101011110",
    "11110101110", "11010000100", "11010010000", "11010011100",
};

enum class CodeSet { kNone, kB, kC };

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

const std::array<std::string_view, 106>& Code128Patterns() { return kPatterns; }

int CountDigitPairs(std::string_view text) {
  int n = 0;
  while (static_cast<size_t>(n) < text.size() && IsDigit(text[static_cast<size_t>(n)])) ++n;
  // Clearing the low bit rounds down to even: five leading digits give 4, one digit gives 0.
  return n & ~1;
}

std::optional<std::vector<int>> Code128Encode(std::string_view text) {
  std::vector<int> values;
  CodeSet set = CodeSet::kNone;
  while (!text.empty()) {
    const int pairs = CountDigitPairs(text);
    // A run of at least four digits goes to set C, two digits per value; "AB1234" becomes 104, 33,
    // 34, 99, 12, 34, while "123" stays in set B as 104, 17, 18, 19.
    if (pairs >= 4) {
      if (set == CodeSet::kNone) {
        values.push_back(kCode128StartC);
      } else if (set != CodeSet::kC) {
        values.push_back(kCode128SwitchToC);
      }
      set = CodeSet::kC;
      for (int i = 0; i < pairs; i += 2) {
        values.push_back((text[size_t(i)] - '0') * 10 + (text[size_t(i) + 1] - '0'));
      }
      text.remove_prefix(static_cast<size_t>(pairs));
      continue;
    }
    const auto c = static_cast<unsigned char>(text.front());
    if (c < 0x20 || c > 0x7E) return std::nullopt;
    if (set == CodeSet::kNone) {
      values.push_back(kCode128StartB);
    } else if (set != CodeSet::kB) {
      values.push_back(kCode128SwitchToB);
    }
    set = CodeSet::kB;
    // Set B values are the character code minus 32, so a space is 0 and 'A' is 33.
    values.push_back(c - 32);
    text.remove_prefix(1);
  }
  // An empty text gives an empty vector without a start code.
  return values;
}

int Code128Checksum(const std::vector<int>& values) {
  if (values.empty()) return 0;
  long long sum = values.front();
  // The start code has weight 1 and the value at index i weight i; for 104, 33, 34 the sum is 104
  // + 33 + 68 = 205, and 205 mod 103 is 102.
  for (size_t i = 1; i < values.size(); ++i) sum += static_cast<long long>(values[i]) * long(i);
  return static_cast<int>(sum % 103);
}

std::string Code128Modules(const std::vector<int>& values) {
  std::string modules;
  // Eleven modules per value plus 11 for the stop and 2 for the final bar.
  modules.reserve(values.size() * 11 + 13);
  for (int value : values) {
    if (value >= 0 && value < static_cast<int>(kPatterns.size())) {
      modules += kPatterns[static_cast<size_t>(value)];
    }
  }
  modules += kCode128Stop;
  modules += kCode128FinalBar;
  return modules;
}

std::vector<ModuleRect> DrawCode128Modules(std::string_view modules, int x, int y, int length,
                                           int height, int orientation) {
  std::vector<ModuleRect> rects;
  if (orientation < 0 || orientation > 3 || modules.empty()) return rects;
  const long long m = static_cast<long long>(modules.size());
  rects.reserve(modules.size());
  for (long long i = 0; i < m; ++i) {
    // 64-bit products: a long symbol on a high-resolution page stays exact.
    const int a = static_cast<int>(i * length / m);
    const int b = static_cast<int>((i + 1) * length / m);
    ModuleRect r;
    r.bar = modules[static_cast<size_t>(i)] == '1';
    switch (orientation) {
      case 0:
        r.left = x + a, r.top = y, r.right = x + b, r.bottom = y + height;
        break;
      case 1:
        // Orientations 1 and 2 run against the axis, so offsets are subtracted and b, the far end,
        // gives the top or left edge.
        r.left = x, r.top = y - b, r.right = x + height, r.bottom = y - a;
        break;
      case 2:
        r.left = x - b, r.top = y - height, r.right = x - a, r.bottom = y;
        break;
      default:
        r.left = x - height, r.top = y + a, r.right = x, r.bottom = y + b;
        break;
    }
    rects.push_back(r);
  }
  return rects;
}

std::optional<std::vector<ModuleRect>> BarcodeRects(std::string_view text, int x, int y,
                                                    int length, int height, int orientation) {
  std::optional<std::vector<int>> values = Code128Encode(text);
  if (!values) return std::nullopt;
  // The check value goes after the data values and before the stop pattern that Code128Modules
  // adds.
  values->push_back(Code128Checksum(*values));
  return DrawCode128Modules(Code128Modules(*values), x, y, length, height, orientation);
}

}  // namespace kq
