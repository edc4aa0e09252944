/*
 * Checks that the packed built-in picture unpacks to a well-formed 24-bit bitmap of the declared
 * size that matches, byte for byte, the file named by KQ742_SPLASH_BMP.
 */
#include "assets/built_in_picture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "core/bytes.h"
#include "core/lzhuf.h"

namespace kq {
namespace {

TEST(BuiltInPicture, UnpacksToTheSplashBitmap) {
  std::vector<uint8_t> bmp;
  LzhufResult result = LzhufDecodeToVector(BuiltInPictureLzh(), bmp);
  ASSERT_TRUE(result.ok()) << result.message;

  // The windows load it as a 24-bit bottom-up bitmap with a 40-byte info header.
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  // The header's file-size field must equal the unpacked length, so nothing is cut off or left
  // trailing.
  EXPECT_EQ(GetU32(&bmp[2]), bmp.size());
  EXPECT_EQ(GetU32(&bmp[14]), 40u);
  EXPECT_EQ(GetI32(&bmp[18]), kBuiltInPictureWidth);
  EXPECT_EQ(GetI32(&bmp[22]), kBuiltInPictureHeight);
  EXPECT_EQ(GetU16(&bmp[28]), 24);
  EXPECT_EQ(GetU32(&bmp[30]), 0u);  // uncompressed
  // Rows are padded to a multiple of 4 bytes: 489 * 3 = 1467, rounded up to 1468, so the pixels
  // take 1468 * 458 bytes after the pixel-data offset.
  const size_t row = (kBuiltInPictureWidth * 3 + 3) / 4 * 4;
  EXPECT_EQ(bmp.size(), GetU32(&bmp[10]) + row * kBuiltInPictureHeight);

  std::ifstream source(KQ742_SPLASH_BMP, std::ios::binary);
  ASSERT_TRUE(source) << KQ742_SPLASH_BMP;
  std::vector<uint8_t> expected{std::istreambuf_iterator<char>(source),
                                std::istreambuf_iterator<char>()};
  EXPECT_TRUE(bmp == expected) << "the embedded picture differs from " << KQ742_SPLASH_BMP;
}

}  // namespace
}  // namespace kq
