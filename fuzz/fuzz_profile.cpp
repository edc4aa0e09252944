// Profile files in general (Options.ini with its sections "Options" and "Print", label
// templates): parsed, read and written back.
//
// Properties:
// - Serialize is a fixed point after one parse (a saved file reads back as it was saved).
// - Writing one key with ProfileText gives exactly that value when the file is read again, and
//   every other key of every section reads as before; the file's other lines stay, in order:
//   the write replaces one line, or adds the key line, or adds its section at the end.
// - The options and the print settings read from a file and written back into it read back the
//   same.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/options.h"
#include "core/print_settings.h"
#include "core/profile.h"
#include "fuzz_support.h"

namespace {

// A section or key name a program of ours may write: letters of both cases (names match without
// regard to case), digits, and a GBK character whose second byte is an ASCII letter (which must
// not match another character's).
std::string Name(FuzzedDataProvider& in) {
  static constexpr std::string_view kPieces[] = {"a", "A", "b", "B", "k", "K", "1", "_",
                                                 "\xC4" "A", "\xC4" "a", "\xD6\xD0"};
  std::string name;
  const int length = in.ConsumeIntegralInRange<int>(1, 4);
  for (int i = 0; i < length; ++i) {
    name += kPieces[in.ConsumeIntegralInRange<size_t>(0, std::size(kPieces) - 1)];
  }
  return name;
}

std::vector<std::string> Lines(const std::string& serialized) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < serialized.size()) {
    const size_t end = serialized.find("\r\n", pos);
    FUZZ_CHECK(end != std::string::npos);  // every line ends with CR LF
    lines.push_back(serialized.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

using Values = std::map<std::pair<std::string, std::string>, std::string>;

// Every value a reader can reach, by section and key as the file names them.
Values AllValues(const kq::ProfileFile& file) {
  Values values;
  for (const std::string& section : file.SectionNames()) {
    for (const std::string& key : file.KeyNames(section)) {
      const auto value = file.ReadString(section, key);
      FUZZ_CHECK(value.has_value());
      values.emplace(std::pair(section, key), *value);
    }
  }
  return values;
}

bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string section = Name(in);
  const std::string key = Name(in);
  std::string value = in.ConsumeRandomLengthString(64);
  value = value.substr(0, value.find_first_of("\r\n"));  // a value is one line
  const std::string text = in.ConsumeRemainingBytesAsString();

  const kq::ProfileFile original = kq::ProfileFile::Parse(text);
  const std::string saved = original.Serialize();
  FUZZ_CHECK(kq::ProfileFile::Parse(saved).Serialize() == saved);
  const Values before = AllValues(original);

  // One key written.
  kq::ProfileFile written = original;
  written.WriteString(section, key, kq::ProfileText(value));
  const std::string saved_after = written.Serialize();
  const kq::ProfileFile reread = kq::ProfileFile::Parse(saved_after);
  FUZZ_CHECK(reread.Serialize() == saved_after);
  FUZZ_CHECK(reread.ReadString(section, key) == value);
  FUZZ_CHECK(written.ReadString(section, key) == value);
  Values after = AllValues(reread);
  for (const auto& [name, old_value] : before) {
    // The names are compared as our Name() builds them: the GBK pieces never fold.
    if (SameAscii(name.first, section) && SameAscii(name.second, key)) continue;
    const auto it = after.find(name);
    FUZZ_CHECK(it != after.end() && it->second == old_value);
  }
  const std::vector<std::string> old_lines = Lines(saved);
  const std::vector<std::string> new_lines = Lines(saved_after);
  if (new_lines.size() == old_lines.size()) {  // one line replaced
    size_t changed = 0;
    for (size_t i = 0; i < old_lines.size(); ++i) changed += old_lines[i] != new_lines[i];
    FUZZ_CHECK(changed == 1);
  } else if (new_lines.size() == old_lines.size() + 1) {  // the key added to its section
    size_t i = 0;
    while (i < old_lines.size() && old_lines[i] == new_lines[i]) ++i;
    for (; i < old_lines.size(); ++i) FUZZ_CHECK(old_lines[i] == new_lines[i + 1]);
  } else {  // the section added at the end
    FUZZ_CHECK(new_lines.size() == old_lines.size() + 2);
    for (size_t i = 0; i < old_lines.size(); ++i) FUZZ_CHECK(old_lines[i] == new_lines[i]);
  }

  // The options and the label's settings written back over what they were read from.
  const kq::TSystemSettings options = kq::ReadOptions(original);
  const kq::PrintSettings print = kq::ReadPrintSettings(original);
  kq::ProfileFile settings = original;
  kq::WriteOptions(options, settings);
  kq::WritePrintSettings(print, settings);
  const kq::ProfileFile settings_back = kq::ProfileFile::Parse(settings.Serialize());
  FUZZ_CHECK(kq::ReadOptions(settings_back) == options);
  FUZZ_CHECK(kq::ReadPrintSettings(settings_back) == print);
  (void)kq::LabelLength(print.edBarcodeHeight);
  return 0;
}
