/*
 * Tests the report framing between host and device: outbound frames split into fixed-size reports
 * behind a header, and inbound reports reassembled by FrameAssembler and checked against a
 * checksum. The outbound tests check report counts, header layout and zero padding, then a round
 * trip through HostFrameAssembler. The inbound tests pass each report's body to FeedReport and
 * then read Ready, State, Length, Command, Data and Received. State 0 waits for a header and State
 * 1 collects data. A frame that fails its checksum or reaches the capacity goes back to 0 without
 * setting Ready.
 */
#include "core/frame.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "core/bytes.h"

namespace kq {
namespace {

// Byte i is i * 7 + 3 cut to 8 bits, so neighbouring bytes differ and a shifted or misplaced byte
// fails the comparison.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

TEST(OutboundFrame, ReportCountsAndLayout) {
  struct Case {
    size_t length;
    size_t reports;
  };
  // The first report carries 55 payload bytes and each later one carries 64, with at least one
  // report. For 9484 that gives 1 + ceil(9429 / 64) = 1 + 148 = 149.
  for (Case c : {Case{0, 1}, Case{1, 1}, Case{55, 1}, Case{56, 2}, Case{119, 2}, Case{120, 3},
                 Case{9484, 149}, Case{2060, 33}}) {
    EXPECT_EQ(OutboundReportCount(c.length), c.reports) << c.length;
  }

  const auto payload = Pattern(56);
  const Report first = BuildOutboundReport(cmdWriteSettings, payload, 0);
  // Report ID 0, four sync bytes, the length 56 as a little-endian u32 at index 5, then the
  // command at index 9.
  const uint8_t head[] = {0x00, 0xAA, 0xAA, 0x55, 0x55, 56, 0, 0, 0, cmdWriteSettings};
  EXPECT_TRUE(std::equal(std::begin(head), std::end(head), first.begin()));
  EXPECT_TRUE(std::equal(payload.begin(), payload.begin() + 55, first.begin() + 10));
  // Payload byte 55 opens the second report right after its report ID byte, and the rest is zero
  // padding.
  const Report second = BuildOutboundReport(cmdWriteSettings, payload, 1);
  EXPECT_EQ(second[0], 0);
  EXPECT_EQ(second[1], payload[55]);
  EXPECT_TRUE(std::all_of(second.begin() + 2, second.end(), [](uint8_t b) { return b == 0; }));

  const Report empty = BuildOutboundReport(cmdStartTest, {}, 0);
  EXPECT_EQ(GetU32(&empty[5]), 0u);
  EXPECT_EQ(empty[9], cmdStartTest);
}

TEST(OutboundFrame, HostReassemblyRoundTrip) {
  for (size_t length : {size_t{0}, size_t{2}, size_t{55}, size_t{56}, size_t{9484}}) {
    const auto payload = Pattern(length);
    HostFrameAssembler host;
    bool done = false;
    for (size_t i = 0; i < OutboundReportCount(length); ++i) {
      ASSERT_FALSE(done);
      // The +1 skips the report ID byte. Feed must return true only on the last report, which the
      // ASSERT_FALSE checks for every earlier one.
      done = host.Feed(BuildOutboundReport(cmdWriteSettings, payload, i).data() + 1);
    }
    ASSERT_TRUE(done) << length;
    EXPECT_EQ(host.frame().command, cmdWriteSettings);
    EXPECT_EQ(host.frame().payload, payload);
  }
}

class InboundFrame : public ::testing::Test {
 protected:
  void Feed(const std::vector<Report>& reports) {
    // FrameAssembler gets the report body without its leading report ID byte.
    for (const Report& r : reports) FeedReport(*a, r.data() + 1);
  }
  std::unique_ptr<FrameAssembler> a = std::make_unique<FrameAssembler>();
};

TEST_F(InboundFrame, AssemblesAndChecksFrames) {
  const auto payload = Pattern(9484);
  auto reports = BuildInboundReports(rspSettingsBlock, payload);
  // The inbound header takes a report of its own, followed by ceil(9484 / 64) = 149 data reports.
  ASSERT_EQ(reports.size(), 1 + 149u);
  Feed(reports);
  ASSERT_TRUE(a->Ready.load());
  EXPECT_EQ(a->Command, rspSettingsBlock);
  EXPECT_EQ(a->Length, 9484u);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), a->Data.begin()));
  // After a completed frame the assembler takes the next report as a header.
  EXPECT_EQ(a->State, 0u);
}

TEST_F(InboundFrame, WrongPayloadByteNeverBecomesReady) {
  auto reports = BuildInboundReports(rspMeasurement, Pattern(32));
  // One flipped bit in the first data report no longer matches the checksum carried in the header.
  reports[1][5] ^= 0x01;
  Feed(reports);
  EXPECT_FALSE(a->Ready.load());
  EXPECT_EQ(a->State, 0u);  // ready for the next header
  Feed(BuildInboundReports(rspMeasurement, Pattern(32)));
  EXPECT_TRUE(a->Ready.load());
}

TEST_F(InboundFrame, LengthZeroCompletesWithNextReport) {
  // Ready only when the header's checksum is 0.
  auto reports = BuildInboundReports(rspTestStarted, {});
  ASSERT_EQ(reports.size(), 2u);
  FeedReport(*a, reports[0].data() + 1);
  // Even with length 0, the assembler waits for one more report.
  EXPECT_EQ(a->State, 1u);
  Report junk{};
  junk[1] = 0x77;
  // None of the junk report's bytes are counted, so the header's zero checksum matches.
  FeedReport(*a, junk.data() + 1);
  EXPECT_TRUE(a->Ready.load());
  EXPECT_EQ(a->Length, 0u);

  // Ready is cleared so the check below reflects only the frame fed next.
  a->Ready = false;
  PutU32(&reports[0][13], 1);  // a checksum that cannot match an empty payload
  Feed(reports);
  EXPECT_FALSE(a->Ready.load());
}

TEST_F(InboundFrame, HeaderInsideFrameIsData) {
  const auto payload = Pattern(128);
  auto first = BuildInboundReports(rspIdBusReply, payload);
  auto intruder = BuildInboundReports(rspMeasurement, Pattern(32));
  // Replace the second data report by a header: it is taken as data, so the sum fails.
  FeedReport(*a, first[0].data() + 1);
  FeedReport(*a, first[1].data() + 1);
  // A header arrives where the second 64-byte data report was expected.
  FeedReport(*a, intruder[0].data() + 1);
  EXPECT_FALSE(a->Ready.load());
  EXPECT_EQ(a->State, 0u);

  // A header whose bytes happen to be the payload is accepted as data when the sum agrees.
  std::vector<uint8_t> header_like(intruder[0].begin() + 1, intruder[0].end());
  // The intruder header's 64 body bytes become a payload of one data report.
  Feed(BuildInboundReports(rspIdBusReply, header_like));
  ASSERT_TRUE(a->Ready.load());
  EXPECT_EQ(a->Command, rspIdBusReply);
}

TEST_F(InboundFrame, ReportsOutsideFramesAreIgnored) {
  Report noise{};
  noise.fill(0x55);
  // A report not taken as a header leaves State at 0.
  FeedReport(*a, noise.data() + 1);
  EXPECT_EQ(a->State, 0u);
  Feed(BuildInboundReports(rspMeasurement, Pattern(32)));
  EXPECT_TRUE(a->Ready.load());
}

TEST_F(InboundFrame, OverlongFrameIsDroppedAtCapacity) {
  Report header = BuildInboundReports(rspTestResult, {})[0];
  // The announced length is far past kAssemblerCapacity, and a zero checksum leaves only the
  // length at issue.
  PutU32(&header[9], 300000);
  PutU32(&header[13], 0);
  FeedReport(*a, header.data() + 1);
  Report zero{};
  // State must stay 1 before each of these reports, and the report that fills the buffer drops the
  // frame.
  for (size_t i = 0; i < kAssemblerCapacity / kReportBodySize; ++i) {
    ASSERT_EQ(a->State, 1u) << i;
    FeedReport(*a, zero.data() + 1);
  }
  EXPECT_EQ(a->State, 0u);
  EXPECT_FALSE(a->Ready.load());
  // Received stops at the capacity rather than the announced 300000.
  EXPECT_EQ(a->Received, kAssemblerCapacity);

  // A frame of exactly the capacity still completes.
  std::vector<uint8_t> full(kAssemblerCapacity, 1);
  Feed(BuildInboundReports(rspTestResult, full));
  EXPECT_TRUE(a->Ready.load());
}

}  // namespace
}  // namespace kq
