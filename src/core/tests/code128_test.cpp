/*
 * Tests the Code 128 encoder: the choice between code sets B and C, the check value, the refusal
 * of characters set B cannot carry, the module string and pattern table, and the stretching of
 * modules into rectangles in four orientations. The expected values are worked by hand from the
 * symbology's checksum and module counts.
 */
#include "core/code128.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kq {
namespace {

// A refused text and an empty text both give an empty vector, and no check value is appended to
// it.
std::vector<int> WithCheck(const std::string& text) {
  std::vector<int> values = Code128Encode(text).value_or(std::vector<int>{});
  if (!values.empty()) values.push_back(Code128Checksum(values));
  return values;
}

TEST(Code128Test, EncodingSwitchesOnlyForFourDigitsOrMore) {
  struct Case {
    std::string text;
    std::vector<int> values;  // check value included
  };
  // 104 starts code set B, 105 code set C, 99 and 100 switch to C and back to B; for "1234" the
  // check is (105 + 12 + 2 × 34) mod 103 = 185 mod 103 = 82.
  const Case cases[] = {
      {"1234", {105, 12, 34, 82}},
      {"123", {104, 17, 18, 19, 8}},
      {"AB12345", {104, 33, 34, 99, 12, 34, 100, 21, 25}},
      {"ABCDEF01234567890",
       {104, 33, 34, 35, 36, 37, 38, 99, 1, 23, 45, 67, 89, 100, 16, 95}},
      // Two or three digits stay in code set B; a pair 0 7 is the value 7.
      {"A12B", {104, 33, 17, 18, 34, (104 + 33 + 2 * 17 + 3 * 18 + 4 * 34) % 103}},
      {"0712", {105, 7, 12, (105 + 7 + 2 * 12) % 103}},
      {" ~", {104, 0, 94, (104 + 94 * 2) % 103}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithCheck(c.text), c.values) << c.text;
  }
  // An empty text is encoded to no values at all rather than refused.
  EXPECT_EQ(Code128Encode(""), std::vector<int>{});
}

TEST(Code128Test, CharactersCodeSetBCannotCarryAreRefused) {
  // Control characters, DEL, bytes above 0x7F, a line break and NUL all lie outside code set B,
  // and the rectangle builder refuses the same texts.
  for (const std::string& text : {std::string("AB\x1F"), std::string("\x7F"),
                                 std::string("A\xD6\xD0"), std::string("12\n34"),
                                 std::string(1, '\0')}) {
    EXPECT_FALSE(Code128Encode(text)) << text;
    EXPECT_FALSE(BarcodeRects(text, 0, 0, 100, 10, 0)) << text;
  }
}

TEST(Code128Test, DigitPairsAtTheStart) {
  // Only digits at the very start count, and only as whole pairs: five digits give 4, a single
  // digit gives 0.
  EXPECT_EQ(CountDigitPairs("12345A"), 4);
  EXPECT_EQ(CountDigitPairs("1A"), 0);
  EXPECT_EQ(CountDigitPairs("A1234"), 0);
  EXPECT_EQ(CountDigitPairs(""), 0);
}

TEST(Code128Test, ModulesAndPatternTable) {
  // Every symbol takes 11 modules and the stop pattern 13: "1234" has start, two pairs and check,
  // 4 × 11 + 13 = 57; "123" has five symbols, 68; the long text has sixteen, 189.
  EXPECT_EQ(Code128Modules(WithCheck("1234")).size(), 57u);
  EXPECT_EQ(Code128Modules(WithCheck("123")).size(), 68u);
  const std::string modules = Code128Modules(WithCheck("ABCDEF01234567890"));
  EXPECT_EQ(modules.size(), 189u);
  // The module string starts with pattern 104, the code set B start.
  EXPECT_EQ(modules.substr(0, 11), "11010010000");
  EXPECT_EQ(modules.substr(modules.size() - 13), "1100011101011");
  // Every pattern: 11 modules, three bars and three spaces, bars an even number of modules
  // (the symbology's parity), no two alike.
  const auto& patterns = Code128Patterns();
  EXPECT_EQ(patterns[0], "11011001100");
  EXPECT_EQ(patterns[104], "11010010000");
  EXPECT_EQ(patterns[105], "11010011100");
  std::set<std::string_view> distinct(patterns.begin(), patterns.end());
  EXPECT_EQ(distinct.size(), patterns.size());
  for (std::string_view p : patterns) {
    ASSERT_EQ(p.size(), 11u);
    // Runs count colour changes plus one, so six runs mean three bars alternating with three
    // spaces.
    int runs = 1, bars = p[0] == '1' ? 1 : 0;
    for (size_t i = 1; i < p.size(); ++i) {
      runs += p[i] != p[i - 1];
      bars += p[i] == '1';
    }
    EXPECT_EQ(runs, 6) << p;
    EXPECT_EQ(p.front(), '1') << p;
    EXPECT_EQ(bars % 2, 0) << p;
  }
}

TEST(Code128Test, ModulesStretchToTheLengthInFourOrientations) {
  const std::string modules = "1101";  // M = 4, length 10: edges 0, 2, 5, 7, 10
  const std::vector<ModuleRect> right = DrawCode128Modules(modules, 100, 50, 10, 6, 0);
  EXPECT_EQ(right, (std::vector<ModuleRect>{{100, 50, 102, 56, true},
                                            {102, 50, 105, 56, true},
                                            {105, 50, 107, 56, false},
                                            {107, 50, 110, 56, true}}));
  // Orientation 1 runs upward from y = 50, so the first module spans y 48..50 and the bar depth of
  // 6 lies along x.
  const std::vector<ModuleRect> up = DrawCode128Modules(modules, 100, 50, 10, 6, 1);
  EXPECT_EQ(up.front(), (ModuleRect{100, 48, 106, 50, true}));
  EXPECT_EQ(up.back(), (ModuleRect{100, 40, 106, 43, true}));
  const std::vector<ModuleRect> left = DrawCode128Modules(modules, 100, 50, 10, 6, 2);
  EXPECT_EQ(left.front(), (ModuleRect{98, 44, 100, 50, true}));
  EXPECT_EQ(left.back(), (ModuleRect{90, 44, 93, 50, true}));
  // Orientation 3 runs downward and puts the depth to the left of x = 100.
  const std::vector<ModuleRect> down = DrawCode128Modules(modules, 100, 50, 10, 6, 3);
  EXPECT_EQ(down.front(), (ModuleRect{94, 50, 100, 52, true}));
  EXPECT_EQ(down.back(), (ModuleRect{94, 57, 100, 60, true}));
  // An orientation outside 0..3 draws nothing.
  EXPECT_TRUE(DrawCode128Modules(modules, 0, 0, 10, 6, 4).empty());

  // Shorter than the modules: some get no width, the outer edges stay where they belong.
  const std::vector<ModuleRect> squeezed =
      *BarcodeRects("ABCDEF01234567890", 13, 16, 100, 41, 0);
  ASSERT_EQ(squeezed.size(), 189u);
  EXPECT_EQ(squeezed.front().left, 13);
  EXPECT_EQ(squeezed.back().right, 113);
  int empty = 0;
  for (size_t i = 0; i < squeezed.size(); ++i) {
    empty += squeezed[i].left == squeezed[i].right;
    if (i > 0) {
      EXPECT_EQ(squeezed[i].left, squeezed[i - 1].right);
    }
  }
  EXPECT_GT(empty, 0);
}

}  // namespace
}  // namespace kq
