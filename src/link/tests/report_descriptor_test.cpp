#include "link/report_descriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kq {
namespace {

using Bytes = std::vector<uint8_t>;

// A vendor-defined instrument interface: `count` bytes in, `count` bytes out, no report IDs.
Bytes VendorDescriptor(uint8_t count) {
  return {
      0x06, 0x00,  0xFF,  // Usage Page (Vendor 0xFF00)
      0x09, 0x01,         // Usage (1)
      0xA1, 0x01,         // Collection (Application)
      0x09, 0x02,         //   Usage (2)
      0x15, 0x00,         //   Logical Minimum (0)
      0x26, 0xFF,  0x00,  //   Logical Maximum (255)
      0x75, 0x08,         //   Report Size (8)
      0x95, count,        //   Report Count
      0x81, 0x02,         //   Input (Data, Var, Abs)
      0x09, 0x03,         //   Usage (3)
      0x15, 0x00,         //   Logical Minimum (0)
      0x26, 0xFF,  0x00,  //   Logical Maximum (255)
      0x75, 0x08,         //   Report Size (8)
      0x95, count,        //   Report Count
      0x91, 0x02,         //   Output (Data, Var, Abs)
      0xC0,               // End Collection
  };
}

// Keyboard (ID 1, 8-byte input, LED output), consumer control (ID 2, 2 bytes) and a 13-bit
// report (ID 3) that has to be rounded up.
const Bytes kKeyboardWithIds = {
    0x05, 0x01,  // Usage Page (Generic Desktop)
    0x09, 0x06,  // Usage (Keyboard)
    0xA1, 0x01,  // Collection (Application)
    0x85, 0x01,  //   Report ID (1)
    0x05, 0x07,  //   Usage Page (Keyboard)
    0x19, 0xE0,  //   Usage Minimum (224)
    0x29, 0xE7,  //   Usage Maximum (231)
    0x15, 0x00,  //   Logical Minimum (0)
    0x25, 0x01,  //   Logical Maximum (1)
    0x75, 0x01,  //   Report Size (1)
    0x95, 0x08,  //   Report Count (8)
    0x81, 0x02,  //   Input (modifiers)
    0x95, 0x01,  //   Report Count (1)
    0x75, 0x08,  //   Report Size (8)
    0x81, 0x01,  //   Input (Constant: reserved byte)
    0x95, 0x05,  //   Report Count (5)
    0x75, 0x01,  //   Report Size (1)
    0x05, 0x08,  //   Usage Page (LEDs)
    0x91, 0x02,  //   Output (LEDs)
    0x95, 0x01,  //   Report Count (1)
    0x75, 0x03,  //   Report Size (3)
    0x91, 0x01,  //   Output (padding)
    0x95, 0x06,  //   Report Count (6)
    0x75, 0x08,  //   Report Size (8)
    0x15, 0x00,  //   Logical Minimum (0)
    0x25, 0x65,  //   Logical Maximum (101)
    0x05, 0x07,  //   Usage Page (Keyboard)
    0x19, 0x00,  //   Usage Minimum (0)
    0x29, 0x65,  //   Usage Maximum (101)
    0x81, 0x00,  //   Input (key array)
    0xC0,        // End Collection
    0x05, 0x0C,  // Usage Page (Consumer)
    0x09, 0x01,  // Usage (Consumer Control)
    0xA1, 0x01,  // Collection (Application)
    0x85, 0x02,  //   Report ID (2)
    0x75, 0x10,  //   Report Size (16)
    0x95, 0x01,  //   Report Count (1)
    0x81, 0x00,  //   Input
    0x85, 0x03,  //   Report ID (3)
    0x75, 0x0D,  //   Report Size (13)
    0x81, 0x02,  //   Input
    0xC0,        // End Collection
};

// Push/Pop around a second report: after Pop both the field layout and the report ID are back,
// so the last Input adds 3 bytes to report 1 (6 in all) and not to report 2.
const Bytes kPushPop = {
    0x06, 0x00, 0xFF,  // Usage Page (Vendor)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x01,        //   Report ID (1)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x03,        //   Report Count (3)
    0x81, 0x02,        //   Input: report 1, 3 bytes
    0xA4,              //   Push
    0x85, 0x02,        //   Report ID (2)
    0x75, 0x01,        //   Report Size (1)
    0x95, 0x04,        //   Report Count (4)
    0x81, 0x02,        //   Input: report 2, 4 bits
    0xB4,              //   Pop
    0x81, 0x02,        //   Input: report 1, 3 more bytes
    0xC0,              // End Collection
};

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct LengthCase {
  std::string name;
  Bytes descriptor;
  int length;
  bool uses_report_ids;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class InputLengthTest : public testing::TestWithParam<LengthCase> {};

TEST_P(InputLengthTest, MatchesWindowsCapabilities) {
  const LengthCase& c = GetParam();
  const ReportDescriptorResult result = ParseReportDescriptor(c.descriptor);
  ASSERT_TRUE(result.ok()) << ReportDescriptorErrorText(result.error) << " at "
                           << result.error_offset;
  EXPECT_EQ(result.info.input_report_length, c.length);
  EXPECT_EQ(result.info.uses_report_ids, c.uses_report_ids);
  EXPECT_EQ(InputReportByteLength(c.descriptor), c.length);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, InputLengthTest,
    testing::Values(
        LengthCase{"Vendor64", VendorDescriptor(64), 65, false},
        LengthCase{"Vendor63", VendorDescriptor(63), 64, false},
        LengthCase{"Vendor32", VendorDescriptor(32), 33, false},
        LengthCase{"KeyboardWithIds", kKeyboardWithIds, 9, true},
        LengthCase{"PushPop", kPushPop, 7, true},
        // 3 + 6 bits in one report round up to two bytes, 20 bits to three.
        LengthCase{"BitsRoundedUp",
                   {0x75, 0x03, 0x95, 0x01, 0x81, 0x02, 0x75, 0x06, 0x81, 0x03},
                   3,
                   false},
        LengthCase{"OddBitCount", {0x75, 0x14, 0x95, 0x01, 0x81, 0x02}, 4, false},
        // Four-byte item data, and a long item (prefix 0xFE, 2 data bytes) whose data would be
        // a bad Report ID if it were read as items.
        LengthCase{
            "FourByteData", {0x77, 0x08, 0, 0, 0, 0x97, 0x40, 0, 0, 0, 0x81, 0x02}, 65, false},
        LengthCase{"LongItemSkipped", Concat({0xFE, 0x02, 0x10, 0x85, 0x00}, VendorDescriptor(64)),
                   65, false},
        LengthCase{"OutputOnly", {0x75, 0x08, 0x95, 0x40, 0x91, 0x02}, 0, false},
        LengthCase{"Empty", {}, 0, false}),
    [](const testing::TestParamInfo<LengthCase>& info) { return info.param.name; });

struct ErrorCase {
  std::string name;
  Bytes descriptor;
  ReportDescriptorError error;
  size_t offset;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class MalformedTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(MalformedTest, FailsWithoutLength) {
  const ErrorCase& c = GetParam();
  const ReportDescriptorResult result = ParseReportDescriptor(c.descriptor);
  EXPECT_EQ(result.error, c.error);
  EXPECT_EQ(result.error_offset, c.offset);
  EXPECT_EQ(InputReportByteLength(c.descriptor), 0);
}

Bytes Truncated(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, MalformedTest,
    testing::Values(
        // Cut inside Logical Maximum's two data bytes.
        ErrorCase{"TruncatedShortItem", Truncated(VendorDescriptor(64), 13),
                  ReportDescriptorError::kTruncated, 11},
        ErrorCase{"TruncatedFourByteItem",
                  {0x75, 0x08, 0x97, 0x40, 0x00},
                  ReportDescriptorError::kTruncated,
                  2},
        ErrorCase{"TruncatedLongItemHeader",
                  {0x75, 0x08, 0xFE, 0x02},
                  ReportDescriptorError::kTruncated,
                  2},
        ErrorCase{"TruncatedLongItemData",
                  {0xFE, 0x04, 0x10, 0x01, 0x02},
                  ReportDescriptorError::kTruncated,
                  0},
        ErrorCase{"ReportIdZero", {0x85, 0x00}, ReportDescriptorError::kBadReportId, 0},
        ErrorCase{"ReportIdTooLarge", {0x86, 0x00, 0x01}, ReportDescriptorError::kBadReportId, 0},
        ErrorCase{"AbsurdCount",
                  {0x75, 0x08, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02},
                  ReportDescriptorError::kReportTooLong,
                  7},
        // One 32768-byte field passes, a second one makes the report too long.
        ErrorCase{"TooLongOverTwoItems",
                  {0x77, 0x00, 0x00, 0x04, 0x00, 0x95, 0x01, 0x81, 0x02, 0x81, 0x02},
                  ReportDescriptorError::kReportTooLong,
                  9},
        ErrorCase{"PopWithoutPush", {0xA4, 0xB4, 0xB4}, ReportDescriptorError::kStackUnderflow, 2},
        ErrorCase{"PushTooDeep", Bytes(17, 0xA4), ReportDescriptorError::kStackOverflow, 16}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kq
