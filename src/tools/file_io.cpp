/*
 * Reads a whole file into a byte vector under a size limit, and writes a file through the core
 * replacing writer. Each outcome becomes a FileResult whose message names the quoted file and the
 * reason.
 */
#include "tools/file_io.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "core/file_io.h"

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
  // Cleared first so that every failing return leaves data empty.
  data.clear();
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return Fail("cannot read " + Quoted(path) + ": " + ec.message());
  // The size is checked before opening, so an oversized file is refused before any memory is
  // allocated for it.
  if (size > max_size) {
    return Fail("cannot read " + Quoted(path) + ": " + std::to_string(size) +
                " bytes is more than the limit of " + std::to_string(max_size));
  }
  // errno is reset so that LastErrorText reports what the open or the read set, or "unknown error"
  // if neither set anything.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot open " + Quoted(path) + ": " + LastErrorText());
  data.resize(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // A short read counts as a failure, for instance when the file shrank after file_size was taken.
  if (static_cast<uintmax_t>(in.gcount()) != size) {
    data.clear();
    return Fail("cannot read " + Quoted(path) + ": " + LastErrorText());
  }
  return {};
}

FileResult WriteFileReplacing(const std::filesystem::path& path, std::span<const uint8_t> data) {
  std::string message = kq::WriteFileReplacing(path, data);
  // The core writer returns an empty string on success and the reason otherwise.
  if (!message.empty()) return Fail(std::move(message));
  return {};
}

}  // namespace kq::tools
