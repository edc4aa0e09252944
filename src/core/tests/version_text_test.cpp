/*
 * Checks how ReleaseNumber finds the KQ-742SN line in a text body and reads its value, giving -1
 * for every line or value it refuses.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/version_text.h"

namespace kq {
namespace {

TEST(ReleaseNumber, ReadsTheNamedLineOrGivesMinusOne) {
  struct Case {
    const char* name;
    std::string body;
    int32_t expected;
  };
  // The name must open the line and match exactly up to the first '=', and the first such line
  // wins. The rest of the line must be one signed or unsigned decimal that fits in 32 bits.
  const Case cases[] = {
      {"only line", "KQ-742SN=20190124", 20190124},
      {"among others, CR LF", "KQ-740SN=20200101\r\nKQ-742SN=20190123\r\nURL=x\r\n", 20190123},
      {"lone CR line ends", "A=1\rKQ-742SN=20190125\rB=2", 20190125},
      {"blanks around the value", "KQ-742SN= 20190124 \t\n", 20190124},
      {"signs", "KQ-742SN=+7\n", 7},
      {"negative", "KQ-742SN=-3\n", -3},
      {"byte order mark", "\xEF\xBB\xBFKQ-742SN=20190124\n", 20190124},
      {"first line of the name wins", "KQ-742SN=1\nKQ-742SN=2\n", 1},
      {"value keeps what follows a second '='", "KQ-742SN=5=6\n", -1},
      {"missing", "KQ-742=20190124\nKQ-742SNX=20190124\n", -1},
      {"name differs in case", "kq-742sn=20190124\n", -1},
      {"blank before the name", " KQ-742SN=20190124\n", -1},
      {"empty body", "", -1},
      {"empty value", "KQ-742SN=\n", -1},
      {"letters", "KQ-742SN=2019O123\n", -1},
      {"hex", "KQ-742SN=0x1\n", -1},
      {"two signs", "KQ-742SN=+-1\n", -1},
      {"beyond 32 bits", "KQ-742SN=4294967296\n", -1},
      {"a NUL in the value", std::string("KQ-742SN=201\0" "90124\n", 19), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReleaseNumber(c.body), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kq
