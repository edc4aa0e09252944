// Whole-file reading and writing for the tool's subcommands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kq::tools {

struct FileResult {
  bool ok = true;
  std::string message;  // names the file and the reason; empty on success
};

// Reads the whole file into `data`. Files above `max_size` bytes are refused.
FileResult ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& data,
                         uintmax_t max_size);

// Writes `data` to a temporary file in the folder of `path` and renames it over `path`, so a
// failure never leaves a half-written file (or a damaged old one) behind.
FileResult WriteFileReplacing(const std::filesystem::path& path, std::span<const uint8_t> data);

}  // namespace kq::tools
