/*
 * Maps the 28 PrintSettings fields to keys of section "Print" through one table of member
 * pointers. ReadPrintSettings and WritePrintSettings walk that table with std::visit, which picks
 * the string, integer or boolean call by the pointer's type. Loading and saving wrap them the same
 * way the options do. LabelLength turns a typed margin into millimetres, and LabelSerialFromAsn
 * cuts the label's serial from an ASN.
 */
#include "core/print_settings.h"

#include <charconv>
#include <variant>

namespace kq {
namespace {

// One entry per key, in the file's order: reading and writing walk the same table, so the two
// can never disagree about a key's name, kind or place.
using Field = std::variant<std::string PrintSettings::*, int32_t PrintSettings::*,
                           bool PrintSettings::*>;
struct Key {
  const char* name;
  Field field;
};

using P = PrintSettings;
// The table's order is the order in which keys missing from a file are added, each after the
// section's last key.
constexpr Key kKeys[] = {
    {"cbPrinter", &P::cbPrinter},
    {"cbGetCodeMode", &P::cbGetCodeMode},
    {"edText", &P::edText},
    {"cbRotate", &P::cbRotate},
    {"cbPrintBarcode", &P::cbPrintBarcode},
    {"edBarcodeLeftMargin", &P::edBarcodeLeftMargin},
    {"edBarcodeTopMargin", &P::edBarcodeTopMargin},
    {"edBarcodeHeight", &P::edBarcodeHeight},
    {"edBarcodeWidth", &P::edBarcodeWidth},
    {"cbPrintText", &P::cbPrintText},
    {"edTextLeftMargin", &P::edTextLeftMargin},
    {"edTextTopMargin", &P::edTextTopMargin},
    {"cbFontName", &P::cbFontName},
    {"edFontHeight", &P::edFontHeight},
    {"cbBold", &P::cbBold},
    {"cbItalic", &P::cbItalic},
    {"cbUnderline", &P::cbUnderline},
    {"cbPrintFixText", &P::cbPrintFixText},
    {"edFixText", &P::edFixText},
    {"edFixTextLeftMargin", &P::edFixTextLeftMargin},
    {"edFixTextTopMargin", &P::edFixTextTopMargin},
    {"cbFixTextFontName", &P::cbFixTextFontName},
    {"edFixTextFontHeight", &P::edFixTextFontHeight},
    {"cbFixTextBold", &P::cbFixTextBold},
    {"cbFixTextItalic", &P::cbFixTextItalic},
    {"cbFixTextUnderline", &P::cbFixTextUnderline},
    {"cbPrintPass", &P::cbPrintPass},
    {"cbPrintDifferent", &P::cbPrintDifferent},
};
// Keeps the table in step with the field count the header promises; a new field needs an entry
// here and a new count.
static_assert(std::size(kKeys) == 28);

// Merges the three lambdas into one callable, so std::visit resolves each member pointer type to
// its own read or write.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Lets Overload{...} take its base types from the lambdas given.
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

PrintSettings ReadPrintSettings(const ProfileFile& file) {
  const PrintSettings defaults;
  PrintSettings s;
  for (const Key& key : kKeys) {
    std::visit(Overload{
                   [&](std::string P::*m) {
                     // `defaults.*m` is the same member of a default-built struct, so each key
                     // falls back to its own declared default.
                     s.*m = file.ReadString(kPrintSection, key.name, defaults.*m);
                   },
                   [&](int32_t P::*m) {
                     s.*m = file.ReadInteger(kPrintSection, key.name, defaults.*m);
                   },
                   [&](bool P::*m) { s.*m = file.ReadBool(kPrintSection, key.name, defaults.*m); },
               },
               key.field);
  }
  return s;
}

void WritePrintSettings(const PrintSettings& s, ProfileFile& file) {
  for (const Key& key : kKeys) {
    std::visit(Overload{
                   [&](std::string P::*m) {
                     // Only texts go through ProfileText; integers and booleans are written as
                     // plain digits, booleans as "1" or "0".
                     file.WriteString(kPrintSection, key.name, ProfileText(s.*m));
                   },
                   [&](int32_t P::*m) { file.WriteInteger(kPrintSection, key.name, s.*m); },
                   [&](bool P::*m) { file.WriteBool(kPrintSection, key.name, s.*m); },
               },
               key.field);
  }
}

PrintSettings LoadPrintSettingsFile(const std::filesystem::path& path) {
  ProfileFile file;
  if (!file.Load(path).ok) return {};
  return ReadPrintSettings(file);
}

PrintSettingsSaveResult SavePrintSettingsFile(const std::filesystem::path& path,
                                              const PrintSettings& settings) {
  const ProfileFile::SaveResult saved = ProfileFile::Update(
      path, [&settings](ProfileFile& file) { WritePrintSettings(settings, file); });
  return {saved.ok, saved.error};
}

std::string LabelSerialFromAsn(std::string_view asn, int32_t get_code_mode) {
  // Every mode but 1, negative or unknown included, leaves the ASN whole; mode 1 on a 14-character
  // ASN gives its first 11 characters only.
  if (get_code_mode != 1) return std::string(asn);
  std::string serial(asn.substr(0, 11));
  if (asn.size() >= 16) serial += asn[15];
  return serial;
}

float LabelLength(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // The sign is consumed here, so `begin` and from_chars see only digits and the point.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const size_t begin = i;
  const auto digits = [&] {
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  };
  digits();
  const size_t whole_end = i;
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits();
  }
  // A lone "." (or sign) is no number.
  if (whole_end == begin && i <= begin + 1) return 0.0f;
  // from_chars takes "5." and ".5" as they are, and only the part checked above, so it never
  // sees an exponent, "inf" or "nan".
  float value = 0.0f;
  const std::from_chars_result r =
      std::from_chars(text.data() + begin, text.data() + i, value, std::chars_format::fixed);
  // Any failure from from_chars, such as a digit run too large for a float, gives 0 instead of a
  // partial value.
  if (r.ec != std::errc()) return 0.0f;
  // The sign is applied after parsing, so "-2.5" gives -2.5.
  return negative ? -value : value;
}

}  // namespace kq
