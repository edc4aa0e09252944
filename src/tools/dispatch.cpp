/*
 * Routes the kq742-tool command line to one subcommand chosen by its first argument, matched
 * against a table of name, summary and run function. Dispatch prints the usage when there are no
 * arguments, when help is asked for, and when the name is unknown. Otherwise it hands the
 * remaining arguments to the chosen command and returns that command's exit code. A second
 * overload takes the table from the caller, so tests can dispatch over a list of their own.
 */
#include <algorithm>
#include <array>

#include "tools/hex_command.h"
#include "tools/lzhuf_command.h"
#include "tools/records_command.h"
#include "tools/result_command.h"
#include "tools/store_command.h"
#include "tools/subcommand.h"
#include "tools/testfile_command.h"

namespace kq::tools {
namespace {

// The order here is both the order of the usage listing and the order of the name search.
constexpr std::array kSubcommands = {
    Subcommand{"hex", "load an Intel HEX firmware text as the program does and write the image",
               &RunHex},
    Subcommand{"lzhuf", "pack or unpack LZHUF containers (built-in picture, data store entries)",
               &RunLzhuf},
    Subcommand{"records", "show or export the test records of a .TRF732 file", &RunRecords},
    Subcommand{"result", "show a raw test result as the result grid shows it", &RunResult},
    Subcommand{"store", "pack, list or unpack a firmware store (KQ-742.fw)", &RunStore},
    Subcommand{"testfile", "show or check the test files of a .CHT742 or .BTF742 file",
               &RunTestFile},
};

void PrintUsage(std::span<const Subcommand> commands, std::ostream& s) {
  s << "usage: kq742-tool COMMAND ARGS...\n\ncommands:\n";
  // The summaries in one column, two blanks after the longest name.
  size_t width = 0;
  for (const auto& c : commands) width = std::max(width, c.name.size());
  for (const auto& c : commands) {
    // With "testfile" the longest name here at 8 characters, "hex" is followed by 8 + 2 - 3 = 7
    // blanks.
    s << "  " << c.name << std::string(width + 2 - c.name.size(), ' ') << c.summary << '\n';
  }
  s << "\nRun a command without arguments to see its own usage.\n";
}

}  // namespace

std::span<const Subcommand> Subcommands() { return kSubcommands; }

int Dispatch(Args args, std::ostream& out, std::ostream& err) {
  return Dispatch(kSubcommands, args, out, err);
}

int Dispatch(std::span<const Subcommand> commands, Args args, std::ostream& out,
             std::ostream& err) {
  if (args.empty()) {
    PrintUsage(commands, err);
    return kExitUsage;
  }
  // Help that was asked for goes to out and succeeds; usage printed after a mistake goes to err
  // with kExitUsage.
  if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    PrintUsage(commands, out);
    return kExitOk;
  }
  for (const auto& c : commands) {
    // The first exact match wins, and the command sees its arguments without its own name.
    if (args[0] == c.name) return c.run(args.subspan(1), out, err);
  }
  err << "kq742-tool: unknown command '" << args[0] << "'\n\n";
  PrintUsage(commands, err);
  return kExitUsage;
}

}  // namespace kq::tools
