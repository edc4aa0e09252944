/*
 * Implements the result subcommand. It reads one file, requires exactly kTestResultSize bytes and
 * a payload that IsAcceptableResultPayload accepts, then decodes it with DecodeTestResult. The
 * result is printed as text in the layout of the main window's result grid. The checks run in
 * order (read limit, exact size, then payload) and each refusal goes to err with kExitFailure.
 */
#include "tools/result_command.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/result_text.h"
#include "core/test_result.h"
#include "tools/file_io.h"
#include "tools/gbk.h"

namespace kq::tools {
namespace {

constexpr std::string_view kUsage =
    "usage: kq742-tool result show FILE\n"
    "  show  print a test result as the main window's result grid shows it: the header line,\n"
    "        the verdict and one line per test item (item | condition | D side | U side |\n"
    "        reference)\n"
    "FILE holds one raw 2748-byte test result, as the instrument sends it after a test.\n";

constexpr std::string_view kPrefix = "kq742-tool result: ";

// Anything much larger is certainly not a result; read a little more than one so that the size
// message can say how large the file is.
constexpr uintmax_t kMaxReadSize = 1 << 20;

// Formats the low 16 bits as four uppercase hex digits behind 0x, so 0x12345 prints as 0x2345.
// Those six characters and the terminating zero fit in the buffer.
std::string Hex16(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFu);
  return text;
}

void PrintResult(const TestResult& r, std::ostream& out) {
  out << ResultHeaderLine(r, &GbkToUtf8) << '\n';
  out << "判定: " << ResultVerdict(r).text << '\n';
  // Every cell passes through GbkToUtf8 so stored text prints as UTF-8. Cells are joined by " | ",
  // one line per grid row.
  for (int row = 0; row < kResultGridRowCount; ++row) {
    for (int column = 0; column < kResultGridColumnCount; ++column) {
      if (column > 0) out << " | ";
      out << ResultGridCell(r, row, column, &GbkToUtf8).text;
    }
    out << '\n';
  }
}

}  // namespace

int RunResult(Args args, std::ostream& out, std::ostream& err) {
  if (args.size() != 2 || args[0] != "show") {
    err << kUsage;
    return kExitUsage;
  }
  const std::string& path = args[1];
  std::vector<uint8_t> data;
  const FileResult read = ReadWholeFile(path, data, kMaxReadSize);
  if (!read.ok) {
    err << kPrefix << read.message << '\n';
    return kExitFailure;
  }
  if (data.size() != kTestResultSize) {
    err << kPrefix << "'" << path << "' holds " << data.size() << " bytes; a test result is "
        << kTestResultSize << " bytes\n";
    return kExitFailure;
  }
  if (!IsAcceptableResultPayload(data)) {
    // The file's first 16-bit word is printed beside kTestResultTag, so the message shows what the
    // file actually held.
    err << kPrefix << "'" << path << "' is not a test result this program can show: ResultSize is "
        << Hex16(GetU16(data.data())) << ", expected " << Hex16(kTestResultTag)
        << " (firmware too old or not a result)\n";
    return kExitFailure;
  }
  // The exact size check above is what makes this fixed-extent span construction valid.
  PrintResult(DecodeTestResult(std::span<const uint8_t, kTestResultSize>(data)), out);
  return kExitOk;
}

}  // namespace kq::tools
