#pragma once

#include "tools/subcommand.h"

namespace kq::tools {

// kq742-tool testfile show FILE | testfile check FILE
int RunTestFile(Args args, std::ostream& out, std::ostream& err);

}  // namespace kq::tools
