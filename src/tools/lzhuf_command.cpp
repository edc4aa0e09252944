/*
 * Implements the lzhuf subcommand. It reads one whole file, either compresses it with LzhufEncode
 * or restores it with LzhufDecodeToVector, and writes the result through WriteFileReplacing. Sizes
 * are reported on out and any failure on err.
 */
#include "tools/lzhuf_command.h"

#include <string_view>
#include <vector>

#include "core/lzhuf.h"
#include "tools/file_io.h"

namespace kq::tools {
namespace {

constexpr std::string_view kUsage =
    "usage: kq742-tool lzhuf pack IN OUT\n"
    "       kq742-tool lzhuf unpack IN OUT\n"
    "  pack    compress the file IN into the LZHUF container OUT\n"
    "  unpack  restore the LZHUF container IN into the file OUT\n"
    "OUT is replaced only once it has been written completely.\n";

// A compressed file may be somewhat larger than its content when it does not compress.
constexpr uintmax_t kMaxPackedSize = kLzhufMaxSize + kLzhufMaxSize / 4;

}  // namespace

int RunLzhuf(Args args, std::ostream& out, std::ostream& err) {
  // Only an action and two paths are accepted. Anything else prints the usage and returns
  // kExitUsage before any file is read.
  if (args.size() != 3 || (args[0] != "pack" && args[0] != "unpack")) {
    err << kUsage;
    return kExitUsage;
  }
  const bool pack = args[0] == "pack";
  const std::string& in_path = args[1];
  const std::string& out_path = args[2];

  std::vector<uint8_t> input;
  // Packing caps the input at kLzhufMaxSize. Unpacking accepts up to kMaxPackedSize, so a
  // container of incompressible content that is larger than the plain limit still loads.
  FileResult read = ReadWholeFile(in_path, input, pack ? kLzhufMaxSize : kMaxPackedSize);
  if (!read.ok) {
    err << "kq742-tool lzhuf: " << read.message << '\n';
    return kExitFailure;
  }

  std::vector<uint8_t> output;
  if (pack) {
    output = LzhufEncode(input);
  } else {
    // On a decode failure nothing is written, and the message names the input file.
    LzhufResult decoded = LzhufDecodeToVector(input, output);
    if (!decoded.ok()) {
      err << "kq742-tool lzhuf: cannot unpack '" << in_path << "': " << decoded.message << '\n';
      return kExitFailure;
    }
  }

  FileResult written = WriteFileReplacing(out_path, output);
  if (!written.ok) {
    err << "kq742-tool lzhuf: " << written.message << '\n';
    return kExitFailure;
  }
  out << (pack ? "packed " : "unpacked ") << input.size() << " bytes into " << output.size()
      << " bytes: " << out_path << '\n';
  return kExitOk;
}

}  // namespace kq::tools
