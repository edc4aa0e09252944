// The test file editor's view of a TestFile: the texts, list choices and switches its controls
// show, keyed by the controls' names. Showing a record, reading the controls back, validating them
// and filling in default values all work on this form, so the editor window and the command-line
// tool share one implementation.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "core/test_file.h"

namespace kq {

// Captions of every enumeration, in the order of their stored index.
std::span<const char* const> ProductTypeCaptions();  // 7 entries
std::span<const char* const> InterfaceCaptions();    // "单面测式", "双面测试"
std::span<const char* const> OutputModeCaptions();
std::span<const char* const> ScanStepCaptions();
std::span<const char* const> OverCurrentModeCaptions();
std::span<const char* const> ConnectionTypeCaptions();  // DpType and DmType, 11 entries
std::span<const char* const> HostShieldTypeCaptions();
std::span<const char* const> ClientShieldTypeCaptions();
std::span<const char* const> ChipVersionCaptions();
std::span<const char* const> ChipContentCaptions();  // ChipID, Msn and Asn
std::span<const char* const> SpecialOptionCaptions();
std::span<const char* const> AutoStartCaptions();
std::span<const char* const> StartTimeCaptions();
std::span<const char* const> SampleModeCaptions();

// A numeric edit of the editor: the control, its field, how the typed text is scaled to the
// stored integer (10^scale_digits) and how many decimals the display shows. `scale_digits` 0 means
// an integer edit (DSideRes, USideRes).
struct NumberControl {
  const char* control;  // "edChargeVoltage"
  const char* field;    // "OutputVoltage"
  int16_t TestFile::*member;
  int scale_digits;
  int decimals;
};
std::span<const NumberControl> NumberControls();

// A drop-down list of the editor and the enumeration it selects.
struct ListControl {
  const char* control;  // "cbProductType"
  const char* field;    // "ProductType"
  std::span<const char* const> (*captions)();
};
std::span<const ListControl> ListControls();

// A check box of the editor.
struct CheckControl {
  const char* control;  // "cbOpenVoltage"
  const char* field;    // "CheckOpenVoltage"
};
std::span<const CheckControl> CheckControls();

struct TestFileForm {
  std::string name;                          // edName: bytes (GBK)
  std::string memo;                          // memoMemo: bytes (GBK), lines ended by CR LF
  bool double_sided = true;                  // rbDouble selected (else rbSingle)
  std::map<std::string, std::string> texts;  // numeric edits: control → text (ASCII digits)
  std::map<std::string, int> lists;          // list controls: control → index, -1 for none
  std::map<std::string, bool> checks;        // check boxes: control → ticked
};

// What the editor's controls show for `record` (numbers in their display formats).
TestFileForm FormFromTestFile(const TestFile& record);

// Reads the form into a copy of `base`: every field a control shows is replaced, the reserved
// bytes stay those of `base`. Numbers are converted exactly (ParseScaled) and stored in the
// field's 16 bits; a text that is not a number stores 0 (CheckInput refuses such texts before a
// record is read), except DSideRes/USideRes which take 116. Name and Memo end at their first NUL
// and are cut at 50 and 100 bytes without splitting a double-byte character.
TestFile TestFileFromForm(const TestFileForm& form, const TestFile& base);

// Confirming what the operator did not change must not change the record: a display rounds
// (15 mV shows "0.02"), a list cannot show a value outside its captions, a check box shows 2 as
// ticked. For every control whose content in `form` is still what it was in `shown_form` (the
// controls as they stood right after showing `shown_record`), the field takes `shown_record`'s
// value again; Name and Memo take all their bytes back. A number is taken back only when the
// value itself passes the field's check (a range check, or fitting the 16 bits of the DQ level):
// 12004 mV shows "12.00" and is stored as 12000, never as a value the check refuses.
void KeepUnedited(TestFile& record, const TestFileForm& form, const TestFileForm& shown_form,
                  const TestFile& shown_record);

// The editor's validation: the first failing check's message (UTF-8), or nothing when every
// value is acceptable. A numeric text that is not a number gives NotANumberMessage(text).
// The DQ low level, which has no range of its own, must fit its 16-bit field (-32.768..32.767 V),
// else "\"…\"超出范围。". With `shown_form`, a DQ text still showing what was shown is not judged:
// confirming stores the shown value itself (KeepUnedited), which always fits, although its
// rounded display (32767 mV shows "32.77") would not.
std::optional<std::string> CheckInput(const TestFileForm& form);
std::optional<std::string> CheckInput(const TestFileForm& form, const TestFileForm& shown_form);
std::string NotANumberMessage(const std::string& text);

// The five kinds of the default-value chooser.
enum class DefaultKind {
  kAppleDataCable = 0,
  kAppleChargingCable,
  kAppleDataPlug,
  kAppleChargingPlug,
  kUsbCable
};
// Fills the form with the common default values and those of `kind`; controls the defaults do
// not touch keep their content.
void ApplyDefaults(DefaultKind kind, TestFileForm& form);
// The same for a record: the fields the defaults set take the values their texts convert to,
// every other field (and the reserved bytes) keeps its value. Once the defaults fill the editor,
// this is the record it shows, and what KeepUnedited compares with: a default whose text equals
// what the control showed before must still store the default's value.
void ApplyDefaults(DefaultKind kind, TestFile& record);

// The first `max_bytes` bytes of a GBK text, one byte less when the cut would split a
// double-byte character.
std::string CutGbkText(const std::string& bytes, size_t max_bytes);

// Sets Name or Memo: up to the text's first NUL, cut to the field without splitting a character.
template <size_t N>
void SetGbkText(std::array<uint8_t, N>& field, const std::string& bytes) {
  SetText(field, CutGbkText(bytes.substr(0, bytes.find('\0')), N - 1));
}

}  // namespace kq
