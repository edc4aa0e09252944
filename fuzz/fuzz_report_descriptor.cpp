// HID report descriptors as a device hands them over (hidraw): the walk must stay inside the
// bytes, and what it gives must fit the 16-bit length field Windows keeps the length in.
#include <cstdint>
#include <span>

#include "fuzz_support.h"
#include "link/report_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> descriptor(data, size);
  const kq::ReportDescriptorResult result = kq::ParseReportDescriptor(descriptor);
  const int length = kq::InputReportByteLength(descriptor);
  if (result.ok()) {
    FUZZ_CHECK(length == result.info.input_report_length);
    FUZZ_CHECK(length >= 0 && length <= 0xFFFF);
    FUZZ_CHECK(length != 1);  // a report with input bits has at least one byte besides the ID
  } else {
    FUZZ_CHECK(length == 0);
    FUZZ_CHECK(result.error_offset < size);
    FUZZ_CHECK(kq::ReportDescriptorErrorText(result.error) != nullptr);
  }
  return 0;
}
