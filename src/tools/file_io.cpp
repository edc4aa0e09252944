#include "tools/file_io.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>
#include <system_error>

namespace kq::tools {
namespace {

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

std::string LastErrorText() {
  return errno != 0 ? std::generic_category().message(errno) : "unknown error";
}

FileResult Fail(std::string message) { return {false, std::move(message)}; }

}  // namespace

FileResult ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& data,
                         uintmax_t max_size) {
  data.clear();
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return Fail("cannot read " + Quoted(path) + ": " + ec.message());
  if (size > max_size) {
    return Fail("cannot read " + Quoted(path) + ": " + std::to_string(size) +
                " bytes is more than the limit of " + std::to_string(max_size));
  }
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot open " + Quoted(path) + ": " + LastErrorText());
  data.resize(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (static_cast<uintmax_t>(in.gcount()) != size) {
    data.clear();
    return Fail("cannot read " + Quoted(path) + ": " + LastErrorText());
  }
  return {};
}

FileResult WriteFileReplacing(const std::filesystem::path& path, std::span<const uint8_t> data) {
  namespace fs = std::filesystem;
  // Same folder as the target, so the final rename stays on one file system and is atomic.
  std::random_device random;
  fs::path temp;
  std::error_code ec;
  for (int attempt = 0;; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp-%08x", static_cast<unsigned>(random()));
    temp = path;
    temp += suffix;
    if (!fs::exists(temp, ec)) break;
    if (attempt == 100) return Fail("cannot write " + Quoted(path) + ": no free temporary name");
  }

  errno = 0;
  std::ofstream file(temp, std::ios::binary | std::ios::trunc);
  if (!file) return Fail("cannot write " + Quoted(path) + ": " + LastErrorText());
  file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  file.close();
  if (!file) {
    std::string reason = LastErrorText();
    fs::remove(temp, ec);
    return Fail("cannot write " + Quoted(path) + ": " + reason);
  }
  fs::rename(temp, path, ec);
  if (ec) {
    fs::remove(temp, ec);
    return Fail("cannot write " + Quoted(path) + ": " + ec.message());
  }
  return {};
}

}  // namespace kq::tools
