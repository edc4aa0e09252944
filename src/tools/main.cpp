// kq742-tool: the engineers' command-line tool. All the work is in the kq742_tools library (and,
// in builds with the GUI, the libraries of the label and service-password commands).
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "tools/subcommand.h"
#ifdef KQ742_TOOL_LABEL
#include "tools/label/label_command.h"
#endif
#ifdef KQ742_TOOL_SERVICE
#include "tools/service/service_password_command.h"
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto common = kq::tools::Subcommands();
  std::vector<kq::tools::Subcommand> commands(common.begin(), common.end());
#ifdef KQ742_TOOL_LABEL
  commands.push_back(kq::tools::kLabelSubcommand);
#endif
#ifdef KQ742_TOOL_SERVICE
  commands.push_back(kq::tools::kServicePasswordSubcommand);
#endif
  std::sort(commands.begin(), commands.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return kq::tools::Dispatch(commands, args, std::cout, std::cerr);
}
