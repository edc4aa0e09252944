// kq742-tool: the engineers' command-line tool. All the work is in the kq742_tools library.
#include <iostream>
#include <string>
#include <vector>

#include "tools/subcommand.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return kq::tools::Dispatch(args, std::cout, std::cerr);
}
