/*
 * Tests the "hex" subcommand, which turns Intel HEX text into a binary image given --base and
 * --capacity. The shared ToolTest fixture supplies a temporary folder, Run over Dispatch, and file
 * helpers. kText uses type-4 records to set the upper address half, so only bytes that fall inside
 * [base, base + capacity) are kept. The tests check the written image and printed size, that
 * failures leave no output or temporary file behind, and that malformed options print the usage.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/subcommand.h"
#include "tools/tests/tool_test_support.h"

namespace kq::tools {
namespace {

using test_support::HexRecord;
using test_support::kHexEnd;

class HexToolTest : public test_support::ToolTest {};

// At 0x08000000: three bytes at 0, two at 0x10; below the base and beyond 0x20 skipped.
const std::string kText = HexRecord(4, 0, {0x08, 0x00}) + "\r\n" +
                          HexRecord(0, 0x0000, {0x11, 0x22, 0x33}) + "\r\n" +
                          HexRecord(0, 0x0010, {0x44, 0x55}) + "\r\n" +
                          HexRecord(0, 0x0020, {0xEE}) + "\r\n" + HexRecord(4, 0, {0x07, 0xFF}) +
                          "\r\n" + HexRecord(0, 0xFFF0, {0xEE}) + "\r\n" + kHexEnd + "\r\n";

TEST_F(HexToolTest, WritesTheImageUpToItsHighestByte) {
  WriteText("in.hex", kText);
  WriteText("out.bin", "old content");  // replaced
  // The highest kept byte is at offset 0x11, so the image is 0x12 = 18 bytes long, with zeros in
  // the gaps. This is the "18" the command prints.
  std::string expected(0x12, '\0');
  expected[0] = 0x11;
  expected[1] = 0x22;
  expected[2] = 0x33;
  expected[0x10] = 0x44;
  expected[0x11] = 0x55;

  // Options may appear in any order and in hex or decimal: 32 is 0x20 and 134217728 is 0x08000000.
  const std::vector<std::vector<std::string>> command_lines = {
      {"hex", Path("in.hex"), "--base", "0x08000000", "--capacity", "0x20", Path("out.bin")},
      {"hex", "--capacity", "32", "--base", "134217728", Path("in.hex"), Path("out.bin")},
  };
  for (const auto& args : command_lines) {
    ASSERT_EQ(Run(args), kExitOk) << err_.str();
    EXPECT_EQ(out_.str(), "18\n");
    EXPECT_EQ(ReadText("out.bin"), expected);
    // Only in.hex and out.bin remain, so no temporary file is left over.
    EXPECT_EQ(FileCount(), 2u);
  }
}

TEST_F(HexToolTest, ATextThatDoesNotLoadWritesNothing) {
  // Line 4 in lower case.
  const std::string line4 = HexRecord(0, 0x0020, {0xEE});
  std::string lower = kText;
  // The first 11 characters of the record are the colon, count, address, type and one data byte (1
  // + 2 + 4 + 2 + 2). Replacing them changes only the data byte's case and keeps the checksum.
  lower.replace(lower.find(line4), line4.size(), ":01002000ee" + line4.substr(11));
  // "nothing inside" puts its byte at address 0 with no extended address, which is below the base,
  // so no byte lands in the image.
  const struct {
    const char* name;
    std::string text;
    std::string said;  // part of the message
  } cases[] = {
      {"lower case", lower, "line 4"},
      {"no end record", kText.substr(0, kText.find(kHexEnd)), "without an end record"},
      {"nothing inside", HexRecord(0, 0, {1}) + "\n" + kHexEnd + "\n", "no data byte"},
  };
  for (const auto& c : cases) {
    WriteText("in.hex", c.text);
    EXPECT_EQ(
        Run({"hex", Path("in.hex"), "--base", "0x08000000", "--capacity", "0x20", Path("out.bin")}),
        kExitFailure)
        << c.name;
    EXPECT_NE(err_.str().find("in.hex"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find(c.said), std::string::npos) << err_.str();
    EXPECT_EQ(out_.str(), "") << c.name;
    // Only in.hex may exist after a failure.
    EXPECT_EQ(FileCount(), 1u) << c.name;  // no out.bin, no temporary file
  }
  EXPECT_EQ(Run({"hex", Path("missing.hex"), "--base", "0", "--capacity", "1", Path("out.bin")}),
            kExitFailure);
  EXPECT_NE(err_.str().find("missing.hex"), std::string::npos);
}

TEST_F(HexToolTest, BadCommandLinesPrintUsage) {
  WriteText("in.hex", kText);
  const std::string in = Path("in.hex");
  const std::string out = Path("out.bin");
  // The rejected lines include a missing or extra positional argument, a capacity of 0 or above 64
  // MiB, a base past 32 bits or negative, malformed numbers, a repeated option, an option without
  // a value, and an unknown option.
  const std::vector<std::vector<std::string>> cases = {
      {"hex"},
      {"hex", in, out, "--base", "0"},
      {"hex", in, out, "--capacity", "16"},
      {"hex", in, "--base", "0", "--capacity", "16"},
      {"hex", in, out, out, "--base", "0", "--capacity", "16"},
      {"hex", in, out, "--base", "0", "--capacity", "0"},
      {"hex", in, out, "--base", "0", "--capacity", "67108865"},  // 64 MiB + 1
      {"hex", in, out, "--base", "4294967296", "--capacity", "16"},
      {"hex", in, out, "--base", "-1", "--capacity", "16"},
      {"hex", in, out, "--base", "0x", "--capacity", "16"},
      {"hex", in, out, "--base", "12abc", "--capacity", "16"},
      {"hex", in, out, "--base", "0x1G", "--capacity", "16"},
      {"hex", in, out, "--base", "0", "--base", "0", "--capacity", "16"},
      {"hex", in, out, "--capacity", "16", "--base"},
      {"hex", in, out, "--base", "0", "--capacity", "16", "--fill", "255"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(Run(args), kExitUsage) << testing::PrintToString(args);
    EXPECT_NE(err_.str().find("usage: kq742-tool hex"), std::string::npos)
        << testing::PrintToString(args);
  }
  // None of the rejected command lines created out.bin.
  EXPECT_EQ(FileCount(), 1u);
  // The largest capacity is taken.
  EXPECT_EQ(Run({"hex", in, out, "--base", "0x08000000", "--capacity", "0x4000000"}), kExitOk);
}

}  // namespace
}  // namespace kq::tools
