// kq742-tool service-password: sets or resets the service password of a station (the one that
// shows the load-calibration panel). Built only with the GUI, like the service library it uses.
#pragma once

#include <istream>

#include "tools/subcommand.h"

namespace kq::tools {

// kq742-tool service-password --station DIR [--reset]
// The new password is one line of the standard input, never an argument: the command lines of
// running programs can be read by every user of the computer.
int RunServicePassword(Args args, std::ostream& out, std::ostream& err);

// The same with the password read from `in`. With `terminal` (`in` is the standard input and a
// terminal) it asks for it on `err` and the terminal does not echo what is typed.
int RunServicePasswordFrom(Args args, std::istream& in, bool terminal, std::ostream& out,
                           std::ostream& err);

inline constexpr Subcommand kServicePasswordSubcommand{
    "service-password", "set a station's service password from standard input, or reset it",
    &RunServicePassword};

}  // namespace kq::tools
