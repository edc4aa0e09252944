/*
 * Implements the hex subcommand: it parses the options, reads the HEX text under a size limit,
 * loads it into a zero-filled image of the given capacity with LoadHexImageChecked, and writes
 * only the loaded prefix of that image over the output file. HexRefusalText turns each refusal
 * from the loader into a message naming the file and usually the line, and nothing is written in
 * that case. Usage mistakes exit with kExitUsage after printing the usage; file and load failures
 * exit with kExitFailure.
 */
#include "tools/hex_command.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "tools/file_io.h"

namespace kq::tools {
namespace {

constexpr std::string_view kUsage =
    "usage: kq742-tool hex FILE --base ADDR --capacity N OUT.bin\n"
    "  Loads the Intel HEX text FILE as the program loads a firmware image: strictly (upper-case\n"
    "  digits, checksums, an end record), each byte at its address minus ADDR, bytes outside\n"
    "  0 .. N-1 skipped, into N zero bytes. Writes the image's first SIZE bytes (up to the\n"
    "  highest byte stored) to OUT.bin and prints SIZE. Numbers in decimal or 0x-hex; N at most\n"
    "  64 MiB. The main image: --base 0x08000000 --capacity 0x80000; the auxiliary image:\n"
    "  --base 0 --capacity 2048. A text that does not load writes nothing and exits with 1.\n";

constexpr std::string_view kPrefix = "kq742-tool hex: ";

// 64u << 20 is 67108864 bytes.
constexpr uint32_t kMaxCapacity = 64u << 20;
// Every image byte takes a little under three characters of HEX text; texts may also carry data
// outside the image. A quarter gigabyte is far beyond any image of ours.
constexpr uintmax_t kMaxTextSize = uintmax_t{256} << 20;

int Usage(std::ostream& err, std::string_view problem) {
  if (!problem.empty()) err << kPrefix << problem << "\n\n";
  err << kUsage;
  return kExitUsage;
}

// A 32-bit number in decimal or with 0x in front in hex; nothing else (no sign, no blanks).
std::optional<uint32_t> ParseNumber(std::string_view text) {
  int radix = 10;
  // The prefix needs at least one digit after it: "0x" alone stays decimal, from_chars stops after
  // the "0", and the leftover "x" makes the parse fail.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    radix = 16;
  }
  // Signs are refused outright, before from_chars sees them.
  if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
  uint32_t value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value, radix);
  // Trailing characters and values above 0xFFFFFFFF (result_out_of_range) both refuse the number.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string Hex32(uint32_t value) {
  // Eleven characters hold "0x", eight digits and the terminating NUL; for example 0x08000000
  // prints as "0x08000000".
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace

std::string HexRefusalText(const HexLoadResult& result, const std::string& path, uint32_t base,
                           uint64_t capacity) {
  const std::string at = "'" + path + "' line " + std::to_string(result.line) + ": ";
  switch (result.error) {
    case HexError::kNone:
      return {};
    case HexError::kNoColon:
      return at + "does not begin with ':'";
    case HexError::kBadDigit:
      return at + "holds a character other than the digits 0-9 and A-F (upper case only)";
    case HexError::kOddDigits:
      return at + "has an odd number of digits";
    case HexError::kLineTooLong:
      return at + "is longer than 256 bytes";
    case HexError::kBadLength:
      return at + "is not as long as its byte count says";
    case HexError::kBadChecksum:
      return at + "has a wrong checksum";
    case HexError::kNoEndRecord:
      // In this case result.line is shown as the count of lines after which the text ended, not as
      // a faulty line.
      return "'" + path + "' ends after " + std::to_string(result.line) +
             " lines without an end record: cut short?";
    case HexError::kNothingStored:
      return "'" + path + "': no data byte lies inside the image (from " + Hex32(base) + ", " +
             std::to_string(capacity) + " bytes)";
  }
  // Reached only for an error value outside the cases above.
  return at + "cannot be read";
}

int RunHex(Args args, std::ostream& out, std::ostream& err) {
  std::optional<uint32_t> base, capacity;
  std::vector<std::string> files;
  // Arguments not starting with "--" are collected as files in the order given, so FILE and
  // OUT.bin keep their order wherever the options stand.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!a.starts_with("--")) {
      files.push_back(a);
      continue;
    }
    if (a != "--base" && a != "--capacity") return Usage(err, "unknown option '" + a + "'");
    std::optional<uint32_t>& value = a == "--base" ? base : capacity;
    // Each option may be given once; a repeat is a usage error, not an override.
    if (value) return Usage(err, a + " given twice");
    if (i + 1 >= args.size()) return Usage(err, a + " needs a value");
    value = ParseNumber(args[++i]);
    if (!value) return Usage(err, a + " takes a number, decimal or 0x-hex: '" + args[i] + "'");
  }
  // Checked after the loop so that a call with no arguments shows the bare usage without a problem
  // line.
  if (args.empty()) return Usage(err, "");
  if (files.size() != 2 || !base || !capacity) {
    return Usage(err, "FILE, --base, --capacity and OUT.bin are needed");
  }
  if (*capacity == 0 || *capacity > kMaxCapacity) {
    return Usage(err, "--capacity must be 1 to " + std::to_string(kMaxCapacity) + " bytes");
  }
  const std::string& in_path = files[0];
  const std::string& out_path = files[1];

  std::vector<uint8_t> text;
  const FileResult read = ReadWholeFile(in_path, text, kMaxTextSize);
  if (!read.ok) {
    err << kPrefix << read.message << '\n';
    return kExitFailure;
  }
  // The image is zero-filled, so gaps the text does not cover read as zero in the written file.
  std::vector<uint8_t> image(*capacity, 0);
  const HexLoadResult loaded = LoadHexImageChecked(
      std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), image, *base);
  if (!loaded.ok()) {
    err << kPrefix << HexRefusalText(loaded, in_path, *base, *capacity) << "; nothing written\n";
    return kExitFailure;
  }
  const FileResult written =
      WriteFileReplacing(out_path, std::span<const uint8_t>(image).first(loaded.size));
  if (!written.ok) {
    err << kPrefix << written.message << '\n';
    return kExitFailure;
  }
  out << loaded.size << '\n';
  return kExitOk;
}

}  // namespace kq::tools
