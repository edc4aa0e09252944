// Code 128 symbols for the labels: a text becomes symbol values (code sets B and C only, no
// look-ahead), a check value, a string of modules, and one rectangle per module, stretched to a
// given length in one of four orientations. Plain geometry: the caller paints the rectangles.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kq {

// The one failure: a character code set B cannot carry (below 0x20, 0x7F, any byte from 0x80).
inline constexpr char kCode128Error[] = "字符串必须是数字或字母";

inline constexpr int kCode128StartB = 104;
inline constexpr int kCode128StartC = 105;
inline constexpr int kCode128SwitchToB = 100;
inline constexpr int kCode128SwitchToC = 99;

// The 11-module pattern of every symbol value 0..105, "1" a bar and "0" a space.
const std::array<std::string_view, 106>& Code128Patterns();
inline constexpr std::string_view kCode128Stop = "11000111010";
inline constexpr std::string_view kCode128FinalBar = "11";

// The number of digits at the start of `text`, rounded down to an even number.
int CountDigitPairs(std::string_view text);
// The symbol values of `text` with its start code, without the check value; nothing when a
// character cannot be encoded.
std::optional<std::vector<int>> Code128Encode(std::string_view text);
// The check value of `values` (start code first).
int Code128Checksum(const std::vector<int>& values);
// The modules of `values` (check value included), then the stop pattern and the final bar.
std::string Code128Modules(const std::vector<int>& values);

// One module as a rectangle: left and top filled, right and bottom not (as a fill of
// QRect(left, top, right - left, bottom - top)).
struct ModuleRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool bar = false;  // black; a space is painted white
  bool operator==(const ModuleRect&) const = default;
};

// The rectangles of `modules` stretched to `length` pixels from the reference point (x, y):
// module i spans floor(i * length / M) .. floor((i + 1) * length / M) along the reading
// direction and `height` pixels across it. Orientation 0 reads rightwards with bars down from y,
// 1 upwards with bars right from x, 2 leftwards with bars up from y, 3 downwards with bars left
// from x. Any other orientation gives nothing.
std::vector<ModuleRect> DrawCode128Modules(std::string_view modules, int x, int y, int length,
                                           int height, int orientation);

// Encodes, adds the check value and lays out the modules: the rectangles of the whole symbol,
// or nothing when `text` cannot be encoded (kCode128Error).
std::optional<std::vector<ModuleRect>> BarcodeRects(std::string_view text, int x, int y,
                                                    int length, int height, int orientation);

}  // namespace kq
