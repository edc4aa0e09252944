// Just enough of a HID report descriptor parser to know how long the device's input reports are.
// Linux's hidraw does not say, and the instrument is recognised by the length Windows reports in
// the HID capabilities (InputReportByteLength), so that number is computed here the same way: the
// longest input report in bytes plus one byte for the report ID, which Windows counts even when
// the device uses no report IDs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kq {

enum class ReportDescriptorError {
  kNone,
  kTruncated,       // an item runs past the end of the descriptor
  kBadReportId,     // Report ID 0 or above 255
  kReportTooLong,   // a report longer than the 16-bit length field of the capabilities can hold
  kStackOverflow,   // too many nested Push items
  kStackUnderflow,  // Pop without a matching Push
};

const char* ReportDescriptorErrorText(ReportDescriptorError error);

struct ReportDescriptorInfo {
  // Longest input report in bytes, plus one for the report ID; 0 when there is no input report.
  int input_report_length = 0;
  // True when the descriptor declares report IDs: then every report starts with its ID byte.
  bool uses_report_ids = false;
};

struct ReportDescriptorResult {
  ReportDescriptorInfo info;  // meaningful only when ok()
  ReportDescriptorError error = ReportDescriptorError::kNone;
  size_t error_offset = 0;  // offset of the item that failed

  bool ok() const { return error == ReportDescriptorError::kNone; }
};

// Walks the descriptor's items. Long items are skipped; Push and Pop save and restore the global
// state, Report ID included.
ReportDescriptorResult ParseReportDescriptor(std::span<const uint8_t> descriptor);

// The input report length as Windows reports it, or 0 when the descriptor is malformed.
int InputReportByteLength(std::span<const uint8_t> descriptor);

}  // namespace kq
