/*
 * Turns payloads into 65-byte reports and back, for both directions. The host sends with
 * OutboundReportCount and BuildOutboundReport, one report per index, and the instrument
 * reassembles them with HostFrameAssembler. The instrument sends with BuildInboundReports, and the
 * host reassembles with FeedReport into a FrameAssembler. FeedReport checks the byte sum; the
 * outbound side has none to check.
 */
#include "core/frame.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"

namespace kq {

size_t OutboundReportCount(size_t length) {
  if (length <= kFirstReportPayload) return 1;
  // The first report carries 55 bytes and each further one 64, rounded up: a length of 200 gives 1
  // + (145 + 63) / 64 = 4 reports.
  return 1 + (length - kFirstReportPayload + kReportBodySize - 1) / kReportBodySize;
}

Report BuildOutboundReport(uint8_t command, std::span<const uint8_t> payload, size_t index) {
  Report report{};
  const size_t length = payload.size();
  if (index == 0) {
    PutU32(&report[1], kOutboundMark);
    PutU32(&report[5], static_cast<uint32_t>(length));
    report[9] = command;
    const size_t n = std::min(length, kFirstReportPayload);
    if (n > 0) std::memcpy(&report[10], payload.data(), n);
    return report;
  }
  // Report 1 starts at payload byte 55, report 2 at 119. An index past the payload's end yields an
  // all-zero body.
  const size_t offset = kFirstReportPayload + (index - 1) * kReportBodySize;
  if (offset < length) {
    const size_t n = std::min(length - offset, kReportBodySize);
    std::memcpy(&report[1], payload.data() + offset, n);
  }
  return report;
}

std::vector<Report> BuildInboundReports(uint32_t code, std::span<const uint8_t> payload) {
  std::vector<Report> reports;
  const size_t data_reports = (payload.size() + kReportBodySize - 1) / kReportBodySize;
  // One header report plus at least one data report, matching the empty-payload case below.
  reports.reserve(1 + std::max<size_t>(data_reports, 1));
  Report header{};
  PutU32(&header[1], kInboundMark1);
  PutU32(&header[5], kInboundMark2);
  PutU32(&header[9], static_cast<uint32_t>(payload.size()));
  PutU32(&header[13], ByteSum(payload));
  PutU32(&header[17], code);
  reports.push_back(header);
  for (size_t offset = 0; offset < payload.size(); offset += kReportBodySize) {
    Report data{};
    const size_t n = std::min(payload.size() - offset, kReportBodySize);
    std::memcpy(&data[1], payload.data() + offset, n);
    reports.push_back(data);
  }
  // A frame of length 0 still needs one data report to complete on the host.
  if (payload.empty()) reports.push_back(Report{});
  return reports;
}

void FeedReport(FrameAssembler& a, const uint8_t* body) {
  if (a.State == 0) {
    if (GetU32(body) == kInboundMark1 && GetU32(body + 4) == kInboundMark2) {
      a.Length = GetU32(body + 8);
      a.Checksum = GetU32(body + 12);
      a.Command = GetU32(body + 16);
      a.Received = 0;
      a.State = 1;
    }
    return;
  }
  // Every report of an open frame is data, even one that looks like a header.
  std::memcpy(a.Data.data() + a.Received, body, kReportBodySize);
  a.Received += kReportBodySize;
  // A length of 0 completes on the first data report. On a checksum mismatch the frame is dropped
  // without setting Ready.
  if (a.Received >= a.Length) {
    a.State = 0;
    const uint32_t sum = ByteSum(std::span<const uint8_t>(a.Data.data(), a.Length));
    if (sum == a.Checksum) a.Ready.store(true, std::memory_order_release);
  }
  // A declared length beyond the buffer never completes: the frame closes once the buffer is full,
  // so no copy runs past it.
  if (a.Received >= kAssemblerCapacity) a.State = 0;
}

bool HostFrameAssembler::Feed(const uint8_t* body) {
  if (!receiving_) {
    if (GetU32(body) != kOutboundMark) return false;
    const uint32_t length = GetU32(body + 4);
    if (length > kMaxLength) return false;
    frame_.command = body[8];
    frame_.payload.assign(body + 9, body + 9 + std::min<size_t>(length, kFirstReportPayload));
    expected_ = length;
    // A payload of at most 55 bytes, length 0 included, completes in the first report.
    if (frame_.payload.size() >= expected_) return true;
    receiving_ = true;
    return false;
  }
  // Only the bytes still expected are taken, so the last report's padding is dropped.
  const size_t n = std::min<size_t>(expected_ - frame_.payload.size(), kReportBodySize);
  frame_.payload.insert(frame_.payload.end(), body, body + n);
  if (frame_.payload.size() >= expected_) {
    receiving_ = false;
    return true;
  }
  return false;
}

}  // namespace kq
