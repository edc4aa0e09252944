/*
 * Converts the instrument's 2748-byte test result between its byte layout and the TestResult and
 * SideResult structs, and gives the texts for item status codes and chip models. Each side block
 * is described by tables that pair a byte offset with a member pointer, one table per field type.
 * DecodeSideResult and EncodeSideResult walk the same tables, so a field added to a table is read
 * and written alike. Bytes the host does not read are copied into Unused span by span, so encoding
 * a decoded record gives back its input. DecodeTestResult and EncodeTestResult place the header,
 * the embedded test file, the D and U sides and the two curves at fixed offsets that
 * static_asserts tie together.
 */
#include "core/test_result.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/bytes.h"

namespace kq {
namespace {

// ---- SideResult layout --------------------------------------------------------------------------

struct U8Field {
  size_t offset;
  uint8_t SideResult::*member;
};

// Offsets are byte positions inside the 208-byte side block; each entry is one byte copied as it
// is, with no range check on the status values.
constexpr U8Field kU8Fields[] = {
    {0, &SideResult::Present},
    {1, &SideResult::Orientation},
    {2, &SideResult::OpenVoltageStatus},
    {3, &SideResult::QuiescentCurrentStatus},
    {4, &SideResult::LowLoadStatus},
    {5, &SideResult::HighLoadStatus},
    {6, &SideResult::OverVoltageStatus},
    {7, &SideResult::MaxCurrentStatus},
    {8, &SideResult::DpStatus},
    {9, &SideResult::DmStatus},
    {10, &SideResult::HostShieldStatus},
    {11, &SideResult::ClientShieldStatus},
    {12, &SideResult::ChipProtocolStatus},
    {13, &SideResult::DQLowLevelStatus},
    {14, &SideResult::ChipIdStatus},
    {15, &SideResult::MsnStatus},
    {16, &SideResult::AsnStatus},
    {17, &SideResult::PowerSwitchStatus},
    {18, &SideResult::StandbyVoltageStatus},
    {19, &SideResult::StandbyLoadStatus},
    {20, &SideResult::IDResStatus},
    {100, &SideResult::HostShield},
    {101, &SideResult::ClientShield},
    {106, &SideResult::ChipIdReply},
    {114, &SideResult::ChipInfoReply},
    {126, &SideResult::MsnReply},
    {150, &SideResult::AsnReply},
    {174, &SideResult::ChipMaker},
    {175, &SideResult::ChipModel},
    {176, &SideResult::ChipVariant},
    {177, &SideResult::ChipScore},
    {178, &SideResult::GndLineStatus},
    {179, &SideResult::VccLineStatus},
};

struct I16Field {
  size_t offset;
  int16_t SideResult::*member;
};

// Each entry takes two bytes from its offset, e.g. OpenVoltage 22..23 and QuiescentCurrent 24..25;
// the gap at 26..27 belongs to Unused.
constexpr I16Field kI16Fields[] = {
    {22, &SideResult::OpenVoltage},
    {24, &SideResult::QuiescentCurrent},
    {28, &SideResult::MeasuredLowLoadCurrent},
    {30, &SideResult::LowLoadVoltage},
    {36, &SideResult::MeasuredHighLoadCurrent},
    {38, &SideResult::HighLoadVoltage},
    {44, &SideResult::OverVoltageCode},
    {46, &SideResult::MaxCurrentCode},
    {48, &SideResult::StandbyVoltage},
    {50, &SideResult::StandbyLoadVoltage},
    {52, &SideResult::IDResistance},
    {54, &SideResult::ChipProtocolFlag},
    {56, &SideResult::DQLowLevel},
    {206, &SideResult::SideVoltage},
};

struct I32Field {
  size_t offset;
  int32_t SideResult::*member;
};

// Four bytes each; together with the two U32 fields these cover 60..99 with no gap.
constexpr I32Field kI32Fields[] = {
    {60, &SideResult::DpConnection}, {64, &SideResult::DpVoltage},
    {68, &SideResult::DpResistance}, {72, &SideResult::DpSecondResistance},
    {80, &SideResult::DmConnection}, {84, &SideResult::DmVoltage},
    {88, &SideResult::DmResistance}, {92, &SideResult::DmSecondResistance},
};

struct U32Field {
  size_t offset;
  uint32_t SideResult::*member;
};

constexpr U32Field kU32Fields[] = {
    {76, &SideResult::DpSecondResistanceKind},
    {96, &SideResult::DmSecondResistanceKind},
};

// Floats travel as their bit patterns (GetF32/PutF32 copy bits), so a NaN comes back unchanged.
struct F32Field {
  size_t offset;
  float SideResult::*member;
};

// These fill the holes between the int16 fields: 32..35 sits between LowLoadVoltage (30..31) and
// MeasuredHighLoadCurrent (36..37), and 40..43 sits after HighLoadVoltage (38..39).
constexpr F32Field kF32Fields[] = {
    {32, &SideResult::LowLoadResistance},
    {40, &SideResult::HighLoadResistance},
};

// N is a template parameter, so the memcpy length always equals the member array's size.
template <size_t N>
struct BytesField {
  size_t offset;
  std::array<uint8_t, N> SideResult::*member;
};

// Each byte block follows its reply byte: ChipIdReply at 106 then ChipId 107..112, ChipInfoReply
// 114 then 115..124, MsnReply 126 then 127..149, AsnReply 150 then 151..173.
constexpr BytesField<6> kChipIdField{107, &SideResult::ChipId};
constexpr BytesField<10> kChipInfoField{115, &SideResult::ChipInfo};
constexpr BytesField<23> kMsnField{127, &SideResult::MsnText};
constexpr BytesField<23> kAsnField{151, &SideResult::AsnText};

// The bytes the host does not interpret, in the order they are kept in `Unused`.
struct Span {
  size_t offset;
  size_t size;
};
// The spans are exactly the holes left by the field tables, so with them every byte from 0 to 207
// belongs to one field; their sizes add up to 37.
constexpr Span kUnusedSpans[] = {{21, 1},  {26, 2},  {58, 2},  {102, 4},
                                 {113, 1}, {125, 1}, {180, 26}};

constexpr size_t UnusedTotal() {
  size_t n = 0;
  for (const Span& s : kUnusedSpans) n += s.size;
  return n;
}
// A span added or resized without changing Unused's length stops the build here instead of
// overrunning Unused.
static_assert(UnusedTotal() == std::tuple_size_v<decltype(SideResult::Unused)>);

template <size_t N>
void DecodeBytes(const uint8_t* p, const BytesField<N>& f, SideResult& side) {
  std::memcpy((side.*(f.member)).data(), p + f.offset, N);
}
template <size_t N>
void EncodeBytes(uint8_t* p, const BytesField<N>& f, const SideResult& side) {
  std::memcpy(p + f.offset, (side.*(f.member)).data(), N);
}

// ---- TestResult layout --------------------------------------------------------------------------

constexpr size_t kFileOffset = 12;
// The side blocks, the current curve and the voltage curve follow one another with no gap; 744 + 2
// × 501 = 1746 and 1746 + 2 × 501 = 2748.
constexpr size_t kDSideOffset = 328;
constexpr size_t kUSideOffset = 536;
constexpr size_t kCurveCurrentOffset = 744;
constexpr size_t kCurveVoltageOffset = 1746;
static_assert(kFileOffset + kTestFileSize == kDSideOffset);
static_assert(kUSideOffset + kSideResultSize == kCurveCurrentOffset);
static_assert(kCurveVoltageOffset + 2 * kCurvePoints == kTestResultSize);

// Indexed by status code, so the order must match ItemStatus; codes 12 and 13 share the same text.
constexpr const char* kStatusNames[] = {
    "OK",       "免测",     "未测",     "开路或未插好", "短路",     "与GND短路",
    "超标",     "无响应",   "数据错误", "连接错误",     "空脚错误", "无认证",
    "未知错误", "未知错误", "程序错误", "时序错误",     "GND开路",
};

// Indexed from 1 by ChipModelName, so 0 in the result means no maker or no model.
constexpr const char* kMakerNames[] = {"原装", "山寨", "台湾"};
constexpr const char* kModelNames[] = {"OTH",  "E75", "C48",  "C68", "C68A",
                                       "C68E", "C10", "C10B", "N58"};

}  // namespace

const char* ItemStatusName(int code) {
  // A negative code or one past the table gets the same text as codes 12 and 13.
  if (code < 0 || code >= static_cast<int>(std::size(kStatusNames))) return "未知错误";
  return kStatusNames[code];
}

// Only codes 0, 1 and 2 have classes of their own; every other value, known or not, counts as a
// failure.
StatusClass ClassOfStatus(int code) {
  switch (code) {
    case kStatusOk:
      return StatusClass::kNormal;
    case kStatusExempt:
      return StatusClass::kExempt;
    case kStatusNotTested:
      return StatusClass::kNotTested;
    default:
      return StatusClass::kFailure;
  }
}

SideResult DecodeSideResult(std::span<const uint8_t, kSideResultSize> bytes) {
  SideResult side;
  const uint8_t* p = bytes.data();
  for (const U8Field& f : kU8Fields) side.*(f.member) = p[f.offset];
  for (const I16Field& f : kI16Fields) side.*(f.member) = GetI16(p + f.offset);
  for (const I32Field& f : kI32Fields) side.*(f.member) = GetI32(p + f.offset);
  for (const U32Field& f : kU32Fields) side.*(f.member) = GetU32(p + f.offset);
  for (const F32Field& f : kF32Fields) side.*(f.member) = GetF32(p + f.offset);
  DecodeBytes(p, kChipIdField, side);
  DecodeBytes(p, kChipInfoField, side);
  DecodeBytes(p, kMsnField, side);
  DecodeBytes(p, kAsnField, side);
  // Unused is packed in table order: byte 21 goes to Unused[0], bytes 26..27 to Unused[1..2], and
  // bytes 180..205 fill the last 26 entries.
  size_t at = 0;
  for (const Span& s : kUnusedSpans) {
    std::memcpy(side.Unused.data() + at, p + s.offset, s.size);
    at += s.size;
  }
  return side;
}

// Because the tables and spans together cover the block, every one of the 208 bytes is overwritten
// and nothing left in `bytes` survives.
void EncodeSideResult(const SideResult& side, std::span<uint8_t, kSideResultSize> bytes) {
  uint8_t* p = bytes.data();
  for (const U8Field& f : kU8Fields) p[f.offset] = side.*(f.member);
  for (const I16Field& f : kI16Fields) PutI16(p + f.offset, side.*(f.member));
  for (const I32Field& f : kI32Fields) PutI32(p + f.offset, side.*(f.member));
  for (const U32Field& f : kU32Fields) PutU32(p + f.offset, side.*(f.member));
  for (const F32Field& f : kF32Fields) PutF32(p + f.offset, side.*(f.member));
  EncodeBytes(p, kChipIdField, side);
  EncodeBytes(p, kChipInfoField, side);
  EncodeBytes(p, kMsnField, side);
  EncodeBytes(p, kAsnField, side);
  size_t at = 0;
  for (const Span& s : kUnusedSpans) {
    std::memcpy(p + s.offset, side.Unused.data() + at, s.size);
    at += s.size;
  }
}

// Bytes 0..11 are the header, 12..327 the test file, then the D side, the U side and the curves;
// the subspans carry fixed sizes, so a layout mistake is caught at compile time.
TestResult DecodeTestResult(std::span<const uint8_t, kTestResultSize> bytes) {
  TestResult r;
  const uint8_t* p = bytes.data();
  r.ResultSize = GetU16(p);
  r.Word2 = GetI16(p + 2);
  r.HasResult = p[4];
  r.Passed = p[5];
  r.InstrumentFault = p[6];
  r.Byte7 = p[7];
  r.TestFileIndex = GetI16(p + 8);
  std::memcpy(r.Bytes10.data(), p + 10, r.Bytes10.size());
  r.File = DecodeTestFile(bytes.subspan<kFileOffset, kTestFileSize>());
  r.DSide = DecodeSideResult(bytes.subspan<kDSideOffset, kSideResultSize>());
  r.USide = DecodeSideResult(bytes.subspan<kUSideOffset, kSideResultSize>());
  // Point i of the two curves is stored at 744 + 2i and 1746 + 2i; the last point, i = 500, takes
  // bytes 1744..1745 and 2746..2747.
  for (size_t i = 0; i < kCurvePoints; ++i) {
    r.CurveCurrent[i] = GetI16(p + kCurveCurrentOffset + 2 * i);
    r.CurveVoltage[i] = GetI16(p + kCurveVoltageOffset + 2 * i);
  }
  return r;
}

void EncodeTestResult(const TestResult& r, std::span<uint8_t, kTestResultSize> bytes) {
  uint8_t* p = bytes.data();
  PutU16(p, r.ResultSize);
  PutI16(p + 2, r.Word2);
  p[4] = r.HasResult;
  p[5] = r.Passed;
  p[6] = r.InstrumentFault;
  p[7] = r.Byte7;
  PutI16(p + 8, r.TestFileIndex);
  std::memcpy(p + 10, r.Bytes10.data(), r.Bytes10.size());
  EncodeTestFile(r.File, bytes.subspan<kFileOffset, kTestFileSize>());
  EncodeSideResult(r.DSide, bytes.subspan<kDSideOffset, kSideResultSize>());
  EncodeSideResult(r.USide, bytes.subspan<kUSideOffset, kSideResultSize>());
  for (size_t i = 0; i < kCurvePoints; ++i) {
    PutI16(p + kCurveCurrentOffset + 2 * i, r.CurveCurrent[i]);
    PutI16(p + kCurveVoltageOffset + 2 * i, r.CurveVoltage[i]);
  }
}

std::array<uint8_t, kTestResultSize> EncodeTestResult(const TestResult& result) {
  // The buffer is zeroed first, so any byte the encoders leave untouched is sent as 0.
  std::array<uint8_t, kTestResultSize> bytes{};
  EncodeTestResult(result, bytes);
  return bytes;
}

bool IsAcceptableResultPayload(std::span<const uint8_t> payload) {
  // The size test comes first, so GetU16 never reads past a payload shorter than two bytes; a
  // longer payload is accepted as well.
  return payload.size() >= kTestResultSize && GetU16(payload.data()) == kTestResultTag;
}

// Byte7, Bytes10 and both curves keep their zero defaults, so a record rebuilt this way has no
// curve to show.
TestResult RebuildTestResult(uint8_t passed, int16_t word2, const TestFile& file,
                             const SideResult& d_side, const SideResult& u_side) {
  TestResult r;
  r.ResultSize = kTestResultTag;
  r.Word2 = word2;
  r.HasResult = 1;
  r.Passed = passed;
  r.InstrumentFault = 0;
  r.TestFileIndex = 0;
  r.File = file;
  r.DSide = d_side;
  r.USide = u_side;
  return r;
}

// A maker from 1 to 3 picks the prefix; a model outside 1..9 adds nothing, and every maker but 1
// gets a hyphen and two hex digits, e.g. maker 2, model 4, variant 0x3A gives "山寨C68-3A", and
// maker 3, model 0, variant 5 gives "台湾-05".
std::string ChipModelName(int maker, int model, int variant) {
  if (maker < 1 || maker > static_cast<int>(std::size(kMakerNames))) return "未识别";
  std::string text = kMakerNames[maker - 1];
  if (model >= 1 && model <= static_cast<int>(std::size(kModelNames))) {
    text += kModelNames[model - 1];
  }
  if (maker != 1) {
    char suffix[16];
    // The mask keeps the suffix at two digits even for a negative variant: -1 gives "-FF".
    std::snprintf(suffix, sizeof suffix, "-%02X", static_cast<unsigned>(variant) & 0xFFu);
    text += suffix;
  }
  return text;
}

}  // namespace kq
