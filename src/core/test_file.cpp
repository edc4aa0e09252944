/*
 * Converts between the instrument's fixed 316-byte test file record and TestFile, and between the
 * 9484-byte settings block and TestFileBlock. Two tables pair a byte offset with a pointer to a
 * TestFile member, and both the decoder and the encoder walk the same tables, so the two
 * directions cannot drift apart. The record lays out the name at bytes 0..50, the product type at
 * 51, the one-byte flags at 52..67, the 16-bit fields at 68..179, reserved bytes at 180..211, the
 * memo at 212..312 and reserved bytes at 313..315. The block is a 4-byte index followed by 30 such
 * records.
 */
#include "core/test_file.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"

namespace kq {
namespace {

// One 16-bit field: where it sits in the record and which member holds it, so a single loop serves
// every field.
struct Int16Field {
  size_t offset;
  int16_t TestFile::*member;
};

// Offsets run in steps of 2 from 68 to 178, filling bytes 68..179 with no gap. Each entry carries
// its own offset, so the order of entries is free. A new field needs both an entry here and a
// member in TestFile.
constexpr Int16Field kInt16Fields[] = {
    {68, &TestFile::OutputVoltage},
    {70, &TestFile::LimitCurrent},
    {72, &TestFile::OutputMode},
    {74, &TestFile::MinOpenVoltage},
    {76, &TestFile::MaxOpenVoltage},
    {78, &TestFile::MinQuiescentCurrent},
    {80, &TestFile::MaxQuiescentCurrent},
    {82, &TestFile::LowLoadCurrent},
    {84, &TestFile::MinLowLoadVoltage},
    {86, &TestFile::MaxLowLoadVoltage},
    {88, &TestFile::HighLoadCurrent},
    {90, &TestFile::MinHighLoadVoltage},
    {92, &TestFile::MaxHighLoadVoltage},
    {94, &TestFile::HighOverVoltage},
    {96, &TestFile::MinOverVoltage},
    {98, &TestFile::MaxOverVoltage},
    {100, &TestFile::MinScanCurrent},
    {102, &TestFile::MaxScanCurrent},
    {104, &TestFile::ScanStep},
    {106, &TestFile::MinOverCurrent},
    {108, &TestFile::MaxOverCurrent},
    {110, &TestFile::OverCurrentMode},
    {112, &TestFile::OverCurrentVoltage},
    {114, &TestFile::DpType},
    {116, &TestFile::MinDpVoltage},
    {118, &TestFile::MaxDpVoltage},
    {120, &TestFile::MinDpRes},
    {122, &TestFile::MaxDpRes},
    {124, &TestFile::MinDpLeakRes},
    {126, &TestFile::DmType},
    {128, &TestFile::MinDmVoltage},
    {130, &TestFile::MaxDmVoltage},
    {132, &TestFile::MinDmRes},
    {134, &TestFile::MaxDmRes},
    {136, &TestFile::MinDmLeakRes},
    {138, &TestFile::HostShieldType},
    {140, &TestFile::ClientShieldType},
    {142, &TestFile::MinStandbyVoltage},
    {144, &TestFile::MaxStandbyVoltage},
    {146, &TestFile::MinStandbyLoadVoltage},
    {148, &TestFile::MaxStandbyLoadVoltage},
    {150, &TestFile::MinIDRes},
    {152, &TestFile::MaxIDRes},
    {154, &TestFile::ChipVersion},
    {156, &TestFile::ChipID},
    {158, &TestFile::Msn},
    {160, &TestFile::Asn},
    {162, &TestFile::MaxDQLowLevel},
    {164, &TestFile::SpecialOption},
    {166, &TestFile::AutoStart},
    {168, &TestFile::StartTime},
    {170, &TestFile::AdjustResult},
    {172, &TestFile::DSideRes},
    {174, &TestFile::USideRes},
    {176, &TestFile::SampleTime},
    {178, &TestFile::SampleMode},
};

// One single-byte field, laid out like Int16Field.
struct ByteField {
  size_t offset;
  uint8_t TestFile::*member;
};

// Bytes 52..67, one entry each. ProductType at byte 51 is handled separately because it is a
// signed int8_t and would not fit a uint8_t member pointer.
constexpr ByteField kByteFields[] = {
    {52, &TestFile::Interface},
    {53, &TestFile::CheckOpenVoltage},
    {54, &TestFile::CheckQuiescentCurrent},
    {55, &TestFile::CheckLowLoadVoltage},
    {56, &TestFile::CheckHighLoadVoltage},
    {57, &TestFile::CheckOverVoltage},
    {58, &TestFile::CheckOverCurrent},
    {59, &TestFile::CheckDp},
    {60, &TestFile::CheckDm},
    {61, &TestFile::CheckHostShield},
    {62, &TestFile::CheckClientShield},
    {63, &TestFile::CheckSolution},
    {64, &TestFile::CheckStandbyVoltage},
    {65, &TestFile::CheckNcPin},
    {66, &TestFile::CheckIDRes},
    {67, &TestFile::Reserved67},
};

}  // namespace

// The name and the memo are copied whole, bytes after the first NUL included, so a record keeps
// whatever the instrument sent there. The reserved regions are copied for the same reason, and the
// encoder writes them back.
TestFile DecodeTestFile(std::span<const uint8_t, kTestFileSize> bytes) {
  TestFile f;
  const uint8_t* p = bytes.data();
  std::memcpy(f.Name.data(), p, kTestFileNameSize);
  // The byte is reinterpreted as signed: 0xFF becomes -1.
  f.ProductType = static_cast<int8_t>(p[51]);
  for (const ByteField& b : kByteFields) f.*(b.member) = p[b.offset];
  // Byte order is whatever GetI16 uses.
  for (const Int16Field& i : kInt16Fields) f.*(i.member) = GetI16(p + i.offset);
  std::memcpy(f.Reserved180.data(), p + 180, f.Reserved180.size());
  std::memcpy(f.Memo.data(), p + 212, kTestFileMemoSize);
  std::memcpy(f.Reserved313.data(), p + 313, f.Reserved313.size());
  return f;
}

// Every one of the 316 bytes is written (0..50, 51, 52..67, 68..179, 180..211, 212..312,
// 313..315), so nothing from the buffer's earlier content survives.
void EncodeTestFile(const TestFile& f, std::span<uint8_t, kTestFileSize> bytes) {
  uint8_t* p = bytes.data();
  std::memcpy(p, f.Name.data(), kTestFileNameSize);
  p[51] = static_cast<uint8_t>(f.ProductType);
  for (const ByteField& b : kByteFields) p[b.offset] = f.*(b.member);
  for (const Int16Field& i : kInt16Fields) PutI16(p + i.offset, f.*(i.member));
  std::memcpy(p + 180, f.Reserved180.data(), f.Reserved180.size());
  std::memcpy(p + 212, f.Memo.data(), kTestFileMemoSize);
  std::memcpy(p + 313, f.Reserved313.data(), f.Reserved313.size());
}

// Starts from a value-initialized TestFile, so the fields not set below stay 0: the name, the
// memo, Reserved67 and both reserved arrays.
TestFile DefaultTestFile() {
  TestFile f;
  f.ProductType = 0;
  f.Interface = 1;
  f.OutputVoltage = 5000;
  f.LimitCurrent = 2000;
  f.OutputMode = 0;
  f.MinOpenVoltage = 4500;
  f.MaxOpenVoltage = 5500;
  f.MinQuiescentCurrent = 0;
  f.MaxQuiescentCurrent = 2000;
  f.LowLoadCurrent = 200;
  f.MinLowLoadVoltage = 4500;
  f.MaxLowLoadVoltage = 5500;
  f.HighLoadCurrent = 1000;
  f.MinHighLoadVoltage = 4000;
  f.MaxHighLoadVoltage = 5500;
  f.HighOverVoltage = 6800;
  f.MinOverVoltage = 5800;
  f.MaxOverVoltage = 6600;
  f.MinOverCurrent = 1000;
  f.MaxOverCurrent = 2000;
  f.MinScanCurrent = 0;
  f.MaxScanCurrent = 3000;
  f.ScanStep = 3;
  f.OverCurrentMode = 0;
  f.OverCurrentVoltage = 4500;
  f.DpType = 0;
  f.MinDpVoltage = 2400;
  f.MaxDpVoltage = 2600;
  f.MinDpRes = 0;
  f.MaxDpRes = 500;
  f.MinDpLeakRes = 200;
  f.DmType = 0;
  f.MinDmVoltage = 2400;
  f.MaxDmVoltage = 2600;
  f.MinDmRes = 0;
  f.MaxDmRes = 500;
  f.MinDmLeakRes = 200;
  f.HostShieldType = 0;
  f.ClientShieldType = 0;
  f.ChipVersion = 1;
  f.ChipID = 1;
  f.Msn = 1;
  f.Asn = 1;
  f.MaxDQLowLevel = 300;
  f.MinStandbyVoltage = 3000;
  f.MaxStandbyVoltage = 5500;
  f.MinStandbyLoadVoltage = 0;
  f.MaxStandbyLoadVoltage = 3600;
  f.SpecialOption = 0;
  f.AutoStart = 0;
  f.StartTime = 2;
  f.AdjustResult = 0;
  f.DSideRes = 116;
  f.USideRes = 116;
  f.MinIDRes = 46;
  f.MaxIDRes = 56;
  f.SampleTime = 10;
  f.SampleMode = 0;
  f.CheckOpenVoltage = 1;
  f.CheckQuiescentCurrent = 1;
  f.CheckLowLoadVoltage = 1;
  f.CheckHighLoadVoltage = 1;
  f.CheckOverVoltage = 0;
  f.CheckOverCurrent = 0;
  f.CheckDp = 1;
  f.CheckDm = 1;
  f.CheckHostShield = 0;
  f.CheckClientShield = 0;
  f.CheckSolution = 1;
  f.CheckStandbyVoltage = 1;
  f.CheckIDRes = 0;
  f.CheckNcPin = 0;
  return f;
}

// CurrentIndex takes bytes 0..3 and record n starts at 4 + 316n. For example, record 2 starts at
// 636, and record 29 starts at 9168 and ends on byte 9483, the block's last. CurrentIndex is taken
// as read, with no range check.
TestFileBlock DecodeTestFileBlock(std::span<const uint8_t, kTestFileBlockSize> bytes) {
  TestFileBlock block;
  block.CurrentIndex = GetI32(bytes.data());
  for (size_t n = 0; n < kTestFileCount; ++n) {
    // subspan plus first<kTestFileSize>() yields the fixed-extent span that DecodeTestFile's
    // signature requires.
    block.TestFiles[n] =
        DecodeTestFile(bytes.subspan(4 + kTestFileSize * n).first<kTestFileSize>());
  }
  return block;
}

void EncodeTestFileBlock(const TestFileBlock& block, std::span<uint8_t, kTestFileBlockSize> bytes) {
  // The same layout as DecodeTestFileBlock; together with EncodeTestFile this fills all 9484
  // bytes.
  PutI32(bytes.data(), block.CurrentIndex);
  for (size_t n = 0; n < kTestFileCount; ++n) {
    EncodeTestFile(block.TestFiles[n], bytes.subspan(4 + kTestFileSize * n).first<kTestFileSize>());
  }
}

// Bounds are inclusive. A negative type, such as a ProductType byte of 0xFF decoded as -1, is not
// Apple.
bool IsAppleProduct(int product_type) { return product_type >= 0 && product_type <= 4; }

}  // namespace kq
