#pragma once

#include "tools/subcommand.h"

namespace kq::tools {

// kq742-tool lzhuf pack IN OUT | lzhuf unpack IN OUT
int RunLzhuf(Args args, std::ostream& out, std::ostream& err);

}  // namespace kq::tools
