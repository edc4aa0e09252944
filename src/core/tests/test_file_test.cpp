/*
 * Pins the byte layout of a test-file record and of the block that holds a 32-bit current index
 * followed by such records. It encodes set fields and reads them back at their offsets,
 * round-trips patterned block bytes, and samples which product type codes IsAppleProduct accepts.
 */
#include "core/test_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/bytes.h"

namespace kq {
namespace {

TEST(TestFileLayout, FieldsSitAtTheirOffsets) {
  TestFile f;
  SetText(f.Name, std::string(60, 'N'));  // cut to 50 bytes, byte 50 stays 0
  // -1 must come out as the single byte 0xFF at offset 51, so ProductType is stored as one signed
  // byte.
  f.ProductType = -1;
  f.Interface = 1;
  f.CheckOpenVoltage = 2;
  f.CheckIDRes = 3;
  f.Reserved67 = 0x67;
  f.OutputVoltage = 5000;
  f.LimitCurrent = -2;
  f.OverCurrentVoltage = 4321;
  f.SampleMode = 2;
  f.Reserved180[0] = 0xB4;
  f.Reserved180[31] = 0xD3;
  SetText(f.Memo, "memo\r\nline");
  f.Reserved313 = {1, 2, 3};

  std::vector<uint8_t> bytes(kTestFileSize);
  EncodeTestFile(f, std::span<uint8_t, kTestFileSize>(bytes.data(), kTestFileSize));
  EXPECT_EQ(bytes[0], 'N');
  EXPECT_EQ(bytes[49], 'N');
  EXPECT_EQ(bytes[50], 0);
  EXPECT_EQ(bytes[51], 0xFF);
  EXPECT_EQ(bytes[52], 1);
  EXPECT_EQ(bytes[53], 2);
  EXPECT_EQ(bytes[66], 3);
  EXPECT_EQ(bytes[67], 0x67);
  EXPECT_EQ(GetI16(&bytes[68]), 5000);
  EXPECT_EQ(GetI16(&bytes[70]), -2);
  EXPECT_EQ(GetI16(&bytes[112]), 4321);
  EXPECT_EQ(GetI16(&bytes[178]), 2);
  EXPECT_EQ(bytes[180], 0xB4);
  EXPECT_EQ(bytes[211], 0xD3);
  EXPECT_EQ(std::string(bytes.begin() + 212, bytes.begin() + 222), "memo\r\nline");
  EXPECT_EQ(bytes[313], 1);
  EXPECT_EQ(bytes[315], 3);

  // Decoding the encoded bytes must give back every field, the reserved ones included.
  const TestFile back =
      DecodeTestFile(std::span<const uint8_t, kTestFileSize>(bytes.data(), kTestFileSize));
  EXPECT_EQ(back, f);
}

TEST(TestFileLayout, ArbitraryBytesRoundTrip) {
  std::vector<uint8_t> block(kTestFileBlockSize);
  // 131 is odd, so this pattern repeats only every 256 bytes, and a record decoded from a shifted
  // offset would not match.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 131 + 17);
  const TestFileBlock decoded = DecodeTestFileBlock(
      std::span<const uint8_t, kTestFileBlockSize>(block.data(), kTestFileBlockSize));
  std::vector<uint8_t> again(kTestFileBlockSize);
  EncodeTestFileBlock(decoded,
                      std::span<uint8_t, kTestFileBlockSize>(again.data(), kTestFileBlockSize));
  EXPECT_EQ(again, block);
  EXPECT_EQ(decoded.CurrentIndex, GetI32(block.data()));
  // Each record takes 316 bytes after the 4-byte index, so the 30th record's SampleMode sits at 4
  // + 316 × 29 + 178 = 9346.
  EXPECT_EQ(decoded.TestFiles[29].SampleMode, GetI16(&block[4 + 316 * 29 + 178]));
}

TEST(TestFileLayout, AppleProducts) {
  for (int t : {0, 1, 2, 3, 4}) EXPECT_TRUE(IsAppleProduct(t)) << t;
  for (int t : {-1, 5, 6, 7, 127}) EXPECT_FALSE(IsAppleProduct(t)) << t;
}

}  // namespace
}  // namespace kq
