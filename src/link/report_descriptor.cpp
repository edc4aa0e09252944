#include "link/report_descriptor.h"

#include <algorithm>
#include <array>

#include "core/bytes.h"

namespace kq {

namespace {

// Item types and tags of the short item prefix byte (tag in the high nibble, type in bits 2-3,
// data size code in bits 0-1).
constexpr uint8_t kTypeMain = 0;
constexpr uint8_t kTypeGlobal = 1;
constexpr uint8_t kMainInput = 0x8;
constexpr uint8_t kGlobalReportSize = 0x7;
constexpr uint8_t kGlobalReportId = 0x8;
constexpr uint8_t kGlobalReportCount = 0x9;
constexpr uint8_t kGlobalPush = 0xA;
constexpr uint8_t kGlobalPop = 0xB;
constexpr uint8_t kLongItemPrefix = 0xFE;

// Windows keeps the report length in a 16-bit field, the report ID byte included.
constexpr uint64_t kMaxReportBits = (0xFFFFull - 1) * 8;
// Real descriptors nest Push once or twice; a deeper stack is taken as garbage.
constexpr size_t kMaxPushDepth = 16;

// The part of the global state that decides report lengths.
struct GlobalState {
  uint32_t report_size = 0;
  uint32_t report_count = 0;
  uint32_t report_id = 0;
};

uint32_t ItemValue(const uint8_t* data, size_t size) {
  switch (size) {
    case 1:
      return data[0];
    case 2:
      return GetU16(data);
    case 4:
      return GetU32(data);
    default:
      return 0;
  }
}

ReportDescriptorResult Fail(ReportDescriptorError error, size_t offset) {
  ReportDescriptorResult result;
  result.error = error;
  result.error_offset = offset;
  return result;
}

}  // namespace

const char* ReportDescriptorErrorText(ReportDescriptorError error) {
  switch (error) {
    case ReportDescriptorError::kNone:
      return "no error";
    case ReportDescriptorError::kTruncated:
      return "item runs past the end of the report descriptor";
    case ReportDescriptorError::kBadReportId:
      return "report ID outside 1..255";
    case ReportDescriptorError::kReportTooLong:
      return "report longer than 65534 bytes";
    case ReportDescriptorError::kStackOverflow:
      return "Push nested too deeply";
    case ReportDescriptorError::kStackUnderflow:
      return "Pop without Push";
  }
  return "unknown error";
}

ReportDescriptorResult ParseReportDescriptor(std::span<const uint8_t> descriptor) {
  GlobalState global;
  std::array<GlobalState, kMaxPushDepth> stack;
  size_t depth = 0;
  std::array<uint64_t, 256> input_bits{};  // per report ID; 0 collects reports without an ID
  bool uses_report_ids = false;

  size_t pos = 0;
  const size_t end = descriptor.size();
  while (pos < end) {
    const size_t item_offset = pos;
    const uint8_t prefix = descriptor[pos];

    if (prefix == kLongItemPrefix) {
      // Long items carry vendor data only: prefix, data size, tag, data.
      if (end - pos < 3) return Fail(ReportDescriptorError::kTruncated, item_offset);
      const size_t data_size = descriptor[pos + 1];
      if (end - pos - 3 < data_size) return Fail(ReportDescriptorError::kTruncated, item_offset);
      pos += 3 + data_size;
      continue;
    }

    const size_t size_code = prefix & 0x3;
    const size_t data_size = size_code == 3 ? 4 : size_code;
    const uint8_t type = (prefix >> 2) & 0x3;
    const uint8_t tag = prefix >> 4;
    if (end - pos - 1 < data_size) return Fail(ReportDescriptorError::kTruncated, item_offset);
    const uint32_t value = ItemValue(descriptor.data() + pos + 1, data_size);
    pos += 1 + data_size;

    if (type == kTypeGlobal) {
      switch (tag) {
        case kGlobalReportSize:
          global.report_size = value;
          break;
        case kGlobalReportCount:
          global.report_count = value;
          break;
        case kGlobalReportId:
          if (value == 0 || value > 255) {
            return Fail(ReportDescriptorError::kBadReportId, item_offset);
          }
          global.report_id = value;
          uses_report_ids = true;
          break;
        case kGlobalPush:
          if (depth == stack.size()) {
            return Fail(ReportDescriptorError::kStackOverflow, item_offset);
          }
          stack[depth++] = global;
          break;
        case kGlobalPop:
          if (depth == 0) return Fail(ReportDescriptorError::kStackUnderflow, item_offset);
          global = stack[--depth];
          break;
        default:
          break;
      }
    } else if (type == kTypeMain && tag == kMainInput) {
      // Both factors are below 2^32, so the product fits, and the running sum stays far from
      // overflow because it is checked after every item.
      uint64_t& bits = input_bits[global.report_id];
      bits += static_cast<uint64_t>(global.report_size) * global.report_count;
      if (bits > kMaxReportBits) return Fail(ReportDescriptorError::kReportTooLong, item_offset);
    }
  }

  const uint64_t longest = *std::max_element(input_bits.begin(), input_bits.end());
  ReportDescriptorResult result;
  result.info.uses_report_ids = uses_report_ids;
  result.info.input_report_length = longest == 0 ? 0 : static_cast<int>((longest + 7) / 8 + 1);
  return result;
}

int InputReportByteLength(std::span<const uint8_t> descriptor) {
  const ReportDescriptorResult result = ParseReportDescriptor(descriptor);
  return result.ok() ? result.info.input_report_length : 0;
}

}  // namespace kq
