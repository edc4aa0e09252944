// The 316-byte test file record and the 9484-byte settings block the instrument keeps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

namespace kq {

inline constexpr size_t kTestFileSize = 316;
inline constexpr size_t kTestFileCount = 30;
inline constexpr size_t kTestFileBlockSize = 4 + kTestFileSize * kTestFileCount;  // 9484
inline constexpr size_t kTestFileNameSize = 51;
inline constexpr size_t kTestFileMemoSize = 101;

struct TestFile {
  std::array<uint8_t, kTestFileNameSize> Name{};  // NUL-terminated GBK, byte 50 always 0
  int8_t ProductType = 0;
  uint8_t Interface = 0;
  uint8_t CheckOpenVoltage = 0;
  uint8_t CheckQuiescentCurrent = 0;
  uint8_t CheckLowLoadVoltage = 0;
  uint8_t CheckHighLoadVoltage = 0;
  uint8_t CheckOverVoltage = 0;
  uint8_t CheckOverCurrent = 0;
  uint8_t CheckDp = 0;
  uint8_t CheckDm = 0;
  uint8_t CheckHostShield = 0;
  uint8_t CheckClientShield = 0;
  uint8_t CheckSolution = 0;
  uint8_t CheckStandbyVoltage = 0;
  uint8_t CheckNcPin = 0;
  uint8_t CheckIDRes = 0;
  uint8_t Reserved67 = 0;
  int16_t OutputVoltage = 0;
  int16_t LimitCurrent = 0;
  int16_t OutputMode = 0;
  int16_t MinOpenVoltage = 0;
  int16_t MaxOpenVoltage = 0;
  int16_t MinQuiescentCurrent = 0;
  int16_t MaxQuiescentCurrent = 0;
  int16_t LowLoadCurrent = 0;
  int16_t MinLowLoadVoltage = 0;
  int16_t MaxLowLoadVoltage = 0;
  int16_t HighLoadCurrent = 0;
  int16_t MinHighLoadVoltage = 0;
  int16_t MaxHighLoadVoltage = 0;
  int16_t HighOverVoltage = 0;
  int16_t MinOverVoltage = 0;
  int16_t MaxOverVoltage = 0;
  int16_t MinScanCurrent = 0;
  int16_t MaxScanCurrent = 0;
  int16_t ScanStep = 0;
  int16_t MinOverCurrent = 0;
  int16_t MaxOverCurrent = 0;
  int16_t OverCurrentMode = 0;
  int16_t OverCurrentVoltage = 0;
  int16_t DpType = 0;
  int16_t MinDpVoltage = 0;
  int16_t MaxDpVoltage = 0;
  int16_t MinDpRes = 0;
  int16_t MaxDpRes = 0;
  int16_t MinDpLeakRes = 0;
  int16_t DmType = 0;
  int16_t MinDmVoltage = 0;
  int16_t MaxDmVoltage = 0;
  int16_t MinDmRes = 0;
  int16_t MaxDmRes = 0;
  int16_t MinDmLeakRes = 0;
  int16_t HostShieldType = 0;
  int16_t ClientShieldType = 0;
  int16_t MinStandbyVoltage = 0;
  int16_t MaxStandbyVoltage = 0;
  int16_t MinStandbyLoadVoltage = 0;
  int16_t MaxStandbyLoadVoltage = 0;
  int16_t MinIDRes = 0;
  int16_t MaxIDRes = 0;
  int16_t ChipVersion = 0;
  int16_t ChipID = 0;
  int16_t Msn = 0;
  int16_t Asn = 0;
  int16_t MaxDQLowLevel = 0;
  int16_t SpecialOption = 0;
  int16_t AutoStart = 0;
  int16_t StartTime = 0;
  int16_t AdjustResult = 0;
  int16_t DSideRes = 0;
  int16_t USideRes = 0;
  int16_t SampleTime = 0;
  int16_t SampleMode = 0;
  std::array<uint8_t, 32> Reserved180{};
  std::array<uint8_t, kTestFileMemoSize> Memo{};  // NUL-terminated GBK, byte 100 always 0
  std::array<uint8_t, 3> Reserved313{};

  bool operator==(const TestFile&) const = default;
};

// Integer fields of different widths behind one signature, for tables of fields. A store keeps
// the low bits of the value, as many as the field has.
using TestFileFieldGetter = int64_t (*)(const TestFile&);
using TestFileFieldSetter = void (*)(TestFile&, int64_t);
template <auto Member>
int64_t GetTestFileField(const TestFile& f) {
  return f.*Member;
}
template <auto Member>
void SetTestFileField(TestFile& f, int64_t value) {
  using T = std::remove_cvref_t<decltype(f.*Member)>;
  f.*Member = static_cast<T>(static_cast<std::make_unsigned_t<T>>(value));
}

// Decodes / encodes one record field by field. `bytes` must hold kTestFileSize bytes.
TestFile DecodeTestFile(std::span<const uint8_t, kTestFileSize> bytes);
void EncodeTestFile(const TestFile& file, std::span<uint8_t, kTestFileSize> bytes);

// The values a test file takes when it is read from a file with no keys: a sound 5 V cable test.
TestFile DefaultTestFile();

// Sets a NUL-terminated byte text field, cut to leave the terminating 0. The text ends at its
// first NUL: nothing behind it may reach the field, where no reader would ever see it.
template <size_t N>
void SetText(std::array<uint8_t, N>& field, const std::string& bytes) {
  field.fill(0);
  for (size_t i = 0; i < N - 1 && i < bytes.size() && bytes[i] != '\0'; ++i) {
    field[i] = static_cast<uint8_t>(bytes[i]);
  }
}
// The bytes of a text field up to its first 0.
template <size_t N>
std::string GetText(const std::array<uint8_t, N>& field) {
  size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field.data()), n);
}

struct TestFileBlock {
  int32_t CurrentIndex = 0;
  std::array<TestFile, kTestFileCount> TestFiles{};

  bool operator==(const TestFileBlock&) const = default;
};

TestFileBlock DecodeTestFileBlock(std::span<const uint8_t, kTestFileBlockSize> bytes);
void EncodeTestFileBlock(const TestFileBlock& block, std::span<uint8_t, kTestFileBlockSize> bytes);

// True for the Apple product types 0 to 4.
bool IsAppleProduct(int product_type);

}  // namespace kq
