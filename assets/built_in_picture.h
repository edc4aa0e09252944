// The program's built-in picture (splash window, about box): a 489 x 458 pixel 24-bit Windows
// bitmap, kept LZHUF-packed in the program. Unpack it with LzhufDecode (core/lzhuf.h).
#pragma once

#include <cstdint>
#include <span>

namespace kq {

inline constexpr int kBuiltInPictureWidth = 489;
inline constexpr int kBuiltInPictureHeight = 458;

// The packed bytes, in the container LzhufDecode reads.
std::span<const uint8_t> BuiltInPictureLzh();

}  // namespace kq
