// The label's settings: section "Print" of "Options.ini" and, with the same layout, label
// template files (.PNT). One field per key, named after the label window's control that shows it.
//
// Like the options, the section is written into the file as it is on disk just before the write,
// so section "Options", other sections and comments stay as they were.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/profile.h"

namespace kq {

inline constexpr char kPrintSection[] = "Print";

// Texts are bytes as the file holds them (GBK). Lengths are texts in millimetres, kept exactly as
// typed (see LabelLength). Fields in the file's key order.
struct PrintSettings {
  std::string cbPrinter;        // printer name; empty: the current printer
  int32_t cbGetCodeMode = 0;    // 0: the whole ASN; 1: ASN characters 1..11 and 16
  std::string edText = "ABCDEF01234567890";  // the serial of the label
  int32_t cbRotate = 0;         // 0, 90, 180, 270 degrees counter-clockwise; others draw nothing
  bool cbPrintBarcode = true;
  std::string edBarcodeLeftMargin = "1.7";
  std::string edBarcodeTopMargin = "2";
  std::string edBarcodeHeight = "5.2";
  std::string edBarcodeWidth = "41.0";
  bool cbPrintText = true;
  std::string edTextLeftMargin = "1.7";
  std::string edTextTopMargin = "8";
  std::string cbFontName = "Arial";
  std::string edFontHeight = "3";
  bool cbBold = false;
  bool cbItalic = false;
  bool cbUnderline = false;
  bool cbPrintFixText = false;
  std::string edFixText = "B141";
  std::string edFixTextLeftMargin = "36";
  std::string edFixTextTopMargin = "8";
  std::string cbFixTextFontName = "Arial";
  std::string edFixTextFontHeight = "3";
  bool cbFixTextBold = false;
  bool cbFixTextItalic = false;
  bool cbFixTextUnderline = false;
  bool cbPrintPass = false;       // print after a test only when it passed
  bool cbPrintDifferent = false;  // print after a test only when the serial changed

  bool operator==(const PrintSettings&) const = default;
};

// Every key missing from the section gives its default above, never a value held before (a
// template without some keys resets those settings). An integer or boolean that does not parse
// gives its default; a boolean is true for any non-zero integer; a key that is there with an
// empty value gives an empty text.
PrintSettings ReadPrintSettings(const ProfileFile& file);
// Sets all 28 keys, every time, in the file's key order.
void WritePrintSettings(const PrintSettings& settings, ProfileFile& file);

// The settings of the file at `path`: the defaults when it is missing or cannot be read.
PrintSettings LoadPrintSettingsFile(const std::filesystem::path& path);

struct PrintSettingsSaveResult {
  bool ok = false;
  std::string error;  // UTF-8, naming the file, when !ok
};
// Reads the file again, sets section "Print" and saves it through a temporary file and a rename.
// A file that exists but cannot be read is not written at all: writing would replace what it
// holds with our section alone.
[[nodiscard]] PrintSettingsSaveResult SavePrintSettingsFile(const std::filesystem::path& path,
                                                            const PrintSettings& settings);

// A length typed in millimetres: the decimal number at the start of the text, "." as the
// separator, digits after the point optional ("1.7mm" is 1.7, "5." is 5, ".5" is 0.5), with an
// optional sign ("-2" is -2). Blanks before the number are skipped (" 3" is 3), since a blank
// typed by accident in front of a margin is invisible in the edit box. No exponent and no
// decimal comma: "1e3" is 1, "1,7" is 1. Text without a number is 0.
float LabelLength(std::string_view text);

// The label's serial taken from a cable's ASN by the label window's cbGetCodeMode: 1 gives the
// ASN's characters 1 to 11 followed by its 16th (as far as the ASN reaches), any other value the
// whole ASN. The serial output numbers its two modes the other way round, so the two do not share
// this.
std::string LabelSerialFromAsn(std::string_view asn, int32_t get_code_mode);

}  // namespace kq
