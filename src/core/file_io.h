// Whole files written so that they are never half there: a temporary file in the same folder,
// flushed to the disk, then renamed over the old one. Used for every file the program keeps
// (records, copies of unsaved records, serial logs, profile files, lists).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kq {

// Writes `bytes` to a temporary file in the same folder and renames it over `path`, so a failed
// write leaves the old file. Through a symbolic link the file it points to is replaced; the new
// file keeps the old one's permissions. An existing file that may not be written (read-only) is
// refused, not replaced. Returns an empty text, or a UTF-8 message naming the file.
std::string WriteFileReplacing(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Writes `bytes` into the file at `path` itself: created when missing, cut to `bytes` when it
// exists. For a small file that another program watches, which must keep its identity (hard
// links, a reader holding it open, a folder we may create no file in). Not atomic, so only for
// texts that go in one write. Something other than a regular file (a pipe would block) and a
// write-protected file are refused. Returns an empty text, or a UTF-8 message naming the file.
std::string OverwriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// An existing file that may not be written: no write permission bit at all (the read-only
// attribute on Windows), which holds for root too, or no write access for the user we run as.
bool IsWriteProtected(const std::filesystem::path& path);

// Reads a whole file of at most `max_size` bytes. Nothing when it cannot be read or is larger.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path,
                                                  uintmax_t max_size);

// Makes a rename of `file` durable: flushes the folder that holds its name (nothing to do on
// Windows).
void SyncFolderOf(const std::filesystem::path& file);

// Writes `bytes` at `offset` of an existing file and flushes them to the disk. A write that fails
// (a full disk) after it made the file longer is cut back to the old length, so bytes appended
// in vain never look like the start of something.
bool PatchFile(const std::filesystem::path& path, uint64_t offset, std::span<const uint8_t> bytes);

// Writes all of `data` at `offset` of the open descriptor `fd`, looping over short writes. False
// when a write fails; part of `data` may be written by then. Every write of the file layer goes
// through here, so the simulated full disk below sees it.
bool WriteToFileAt(int fd, uint64_t offset, std::span<const uint8_t> data);

// For tests of a full disk where no small file system can be mounted: while one lives, the bytes
// that make a file longer (those written over existing bytes take no room) come out of
// `free_bytes`. A write that needs more than is left writes what fits and fails as a full disk
// does (ENOSPC). Only one at a time.
class SimulatedDiskSpace {
 public:
  explicit SimulatedDiskSpace(uint64_t free_bytes);
  ~SimulatedDiskSpace();  // room again
  SimulatedDiskSpace(const SimulatedDiskSpace&) = delete;
  SimulatedDiskSpace& operator=(const SimulatedDiskSpace&) = delete;
  void SetFreeBytes(uint64_t free_bytes);
  uint64_t free_bytes() const;
};

}  // namespace kq
