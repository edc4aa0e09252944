/*
 * Reads and writes the ten keys of section "Options" through a ProfileFile, and builds the
 * serial-output and marker codes from a plug side's ASN. ReadOptions and WriteOptions are the two
 * halves behind LoadOptionsFile and SaveOptionsFile; the save hands WriteOptions, as a callback,
 * the file to edit, so only this section's keys are set. Both code builders first drop a side
 * whose ASN is exempt, not tested or not read, then cut the ASN and pass the cut through
 * MaskControlBytes.
 */
#include "core/options.h"

#include <algorithm>

#include "core/test_file.h"

namespace kq {

TSystemSettings ReadOptions(const ProfileFile& file) {
  // Each key's fallback comes from a default-built struct, so a missing or unparsable key keeps
  // the value the struct declares.
  const TSystemSettings defaults;
  TSystemSettings s;
  const auto integer = [&file](const char* key, int32_t fallback) {
    return file.ReadInteger(kOptionsSection, key, fallback);
  };
  s.Printer = integer("Printer", defaults.Printer);
  s.CreateCodeMode = integer("CreateCodeMode", defaults.CreateCodeMode);
  s.PrintMode = integer("PrintMode", defaults.PrintMode);
  s.Start = integer("Start", defaults.Start);
  s.End = integer("End", defaults.End);
  s.Tail = file.ReadString(kOptionsSection, "Tail", defaults.Tail);
  s.OutputDestination = integer("OutputDestination", defaults.OutputDestination);
  s.OutputGetCodeMode = integer("OutputGetCodeMode", defaults.OutputGetCodeMode);
  s.OutputFileName = file.ReadString(kOptionsSection, "OutputFileName", defaults.OutputFileName);
  s.SkinIndex = integer("SkinIndex", defaults.SkinIndex);
  return s;
}

void WriteOptions(const TSystemSettings& s, ProfileFile& file) {
  file.WriteInteger(kOptionsSection, "Printer", s.Printer);
  file.WriteInteger(kOptionsSection, "CreateCodeMode", s.CreateCodeMode);
  file.WriteInteger(kOptionsSection, "PrintMode", s.PrintMode);
  file.WriteInteger(kOptionsSection, "Start", s.Start);
  file.WriteInteger(kOptionsSection, "End", s.End);
  // ProfileText quotes a text with an edge blank or surrounding quotes, so " A" is stored as "\"
  // A\"" and reads back with its blank.
  file.WriteString(kOptionsSection, "Tail", ProfileText(s.Tail));
  file.WriteInteger(kOptionsSection, "OutputDestination", s.OutputDestination);
  file.WriteInteger(kOptionsSection, "OutputGetCodeMode", s.OutputGetCodeMode);
  file.WriteString(kOptionsSection, "OutputFileName", ProfileText(s.OutputFileName));
  file.WriteInteger(kOptionsSection, "SkinIndex", s.SkinIndex);
}

TSystemSettings LoadOptionsFile(const std::filesystem::path& path) {
  ProfileFile file;
  // A missing file loads as an empty profile and so also yields the defaults.
  if (!file.Load(path).ok) return {};
  return ReadOptions(file);
}

OptionsSaveResult SaveOptionsFile(const std::filesystem::path& path,
                                  const TSystemSettings& settings) {
  const ProfileFile::SaveResult saved =
      ProfileFile::Update(path, [&settings](ProfileFile& file) { WriteOptions(settings, file); });
  return {saved.ok, saved.error};
}

std::string MaskControlBytes(std::string_view text) {
  std::string masked(text);
  for (char& c : masked) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  return masked;
}

namespace {

// Only the status is checked here; each caller tests the replies itself.
bool AsnUnused(const SideResult& d) {
  return d.AsnStatus == kStatusExempt || d.AsnStatus == kStatusNotTested;
}

}  // namespace

std::string SerialOutputCode(const SideResult& d, int32_t get_code_mode) {
  if (AsnUnused(d)) return {};
  const std::string msn = GetText(d.MsnText);
  const std::string asn = GetText(d.AsnText);
  // The MSN must have been read too, although only the ASN is used.
  if (d.MsnReply != kMsnReplyOk || msn.empty() || d.AsnReply != kAsnReplyOk || asn.empty()) {
    return {};
  }
  switch (get_code_mode) {
    case 0: {
      // A 20-character ASN "ABCDEFGHIJKLMNOPQRST" gives "ABCDEFGHIJK" plus "P", 12 characters; an
      // ASN shorter than 16 gives at most its first 11, with nothing appended.
      std::string code = asn.substr(0, 11);
      if (asn.size() >= 16) code += asn[15];
      return MaskControlBytes(code);
    }
    case 1:
      return MaskControlBytes(asn);
    default:
      return {};
  }
}

std::string MarkerCode(const SideResult& d, int32_t start, int32_t end, std::string_view tail) {
  if (AsnUnused(d) || d.AsnReply != kAsnReplyOk) return {};
  const std::string asn = GetText(d.AsnText);
  if (asn.empty()) return {};
  // Positions outside the ASN are simply missing.
  const int64_t first = std::max<int64_t>(start, 1);
  const int64_t last = std::min<int64_t>(end, static_cast<int64_t>(asn.size()));
  std::string code;
  if (first <= last) {
    code = MaskControlBytes(
        std::string_view(asn).substr(static_cast<size_t>(first - 1),
                                     static_cast<size_t>(last - first + 1)));
  }
  // The tail is appended as stored, not masked.
  code += tail;
  return code;
}

}  // namespace kq
