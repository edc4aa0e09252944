#pragma once

#include "tools/subcommand.h"

namespace kq::tools {

// kq742-tool result show FILE
int RunResult(Args args, std::ostream& out, std::ostream& err);

}  // namespace kq::tools
