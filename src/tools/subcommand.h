// The subcommands of kq742-tool. Each one is a plain function over its arguments and two
// streams, so tests run them in-process on temporary files.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace kq::tools {

using Args = std::span<const std::string>;

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // I/O or data error
inline constexpr int kExitUsage = 2;    // bad command line

struct Subcommand {
  std::string_view name;
  std::string_view summary;  // one line for the tool's usage text
  // `args` are the arguments after the subcommand's name.
  int (*run)(Args args, std::ostream& out, std::ostream& err);
};

// Every subcommand, in the order the usage text lists them.
std::span<const Subcommand> Subcommands();

// Runs the subcommand named by args[0] (the arguments after the program name). Without a known
// subcommand it prints the usage to `err` and returns kExitUsage; "help" or "--help" prints it
// to `out` and returns kExitOk.
int Dispatch(Args args, std::ostream& out, std::ostream& err);
// The same over another list of subcommands: the executable adds those that need libraries the
// tools library does without (the label command needs Qt Gui).
int Dispatch(std::span<const Subcommand> commands, Args args, std::ostream& out,
             std::ostream& err);

}  // namespace kq::tools
