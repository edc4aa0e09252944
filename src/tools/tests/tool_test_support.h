// A temporary folder and a way to run kq742-tool's subcommands with captured output.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tools/subcommand.h"

namespace kq::tools::test_support {

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kq742-tool-test-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs `kq742-tool args...`; the output is in out_ and err_.
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return Dispatch(args, out_, err_);
  }

  // The lines of the standard output of the last run.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out_.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::filesystem::path dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

}  // namespace kq::tools::test_support
