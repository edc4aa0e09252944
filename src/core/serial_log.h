// The daily serial log: one text file per day ("KQ-742 Records/YYYY-MM-DD.TXT"), one ASN per
// line, CR LF line ends, GBK bytes as read from the cable.
//
// Every serial reaches the file as soon as it is logged: while the file still ends where we last
// left it, the new lines are appended in one write; a file that is missing, or whose lines are
// not in our form (other line ends), is written whole through a temporary file that replaces it.
// A file that was written behind our back (its size changed) is read again first: its lines are
// kept and this run's serials not written yet follow them. Stations sharing the folder take
// turns: the folder is locked while the file is looked at and written. A failed write is cut
// back, so it leaves no half line (only a process killed in the middle of a write can), and is
// tried again with the next serial and at close.
//
// A day's file that exists but cannot be read (or whose existence cannot even be probed) is never
// written over: the serials wait in the list, and every later write reads the file again; once
// it can be read, its lines come first and this run's serials follow, and writing goes on as
// usual.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kq {

class SerialLog {
 public:
  static constexpr char kFolderName[] = "KQ-742 Records";

  // <station>/KQ-742 Records/YYYY-MM-DD.TXT
  static std::filesystem::path PathFor(const std::filesystem::path& station, int year, int month,
                                       int day);

  // What a serial becomes as a line of the file: bytes below 0x20 and 0x7F would break the
  // one-line-per-serial structure and become '?'; every other byte (GBK text) stays.
  static std::string LineFor(std::string_view asn);

  struct Status {
    bool ok = true;
    std::string error;  // UTF-8, names the file
  };

  // Creates the folder (one level) when missing and loads the day's file when it exists; its
  // lines are kept byte for byte. Refused: a file that cannot be probed or read, or is larger
  // than 64 MiB; it is read again at the next write and never written over until then.
  Status Open(const std::filesystem::path& path);
  // Appends one serial and writes it to the file at once. A failed write keeps the line in the
  // list for the next write.
  Status Add(std::string_view asn);
  // Writes whatever has not reached the file yet; with nothing pending it touches nothing and
  // cannot fail.
  Status Close();

  // The file's lines (once read) followed by this run's serials.
  const std::vector<std::string>& lines() const { return lines_; }
  const std::filesystem::path& path() const { return path_; }
  // Serials of this run that have not reached the file yet.
  size_t pending() const { return lines_.size() - synced_lines_; }
  bool synced() const { return pending() == 0; }

 private:
  Status Load();
  Status Flush();
  Status RewriteAll();
  std::string Serialize(size_t from, size_t to) const;

  std::filesystem::path path_;
  std::vector<std::string> lines_;
  size_t synced_lines_ = 0;    // lines of the list known to be in the file
  uintmax_t synced_size_ = 0;  // the file's size when we last left it
  bool file_matches_ = false;  // the file is exactly Serialize(0) of the first synced_lines_
  // The file's lines are in the list (or it had none). Until then the file is never written.
  bool loaded_ = false;
};

}  // namespace kq
