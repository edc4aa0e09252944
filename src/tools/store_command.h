#pragma once

#include "tools/subcommand.h"

namespace kq::tools {

// kq742-tool store pack OUT --main MAIN.hex --aux AUX.hex | store list STORE |
// store unpack STORE INDEX OUT
int RunStore(Args args, std::ostream& out, std::ostream& err);

}  // namespace kq::tools
