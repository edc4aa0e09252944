/*
 * Unpacks the built-in picture with the LZHUF decoder and reads the bytes as a BMP; a failed
 * unpack or an unreadable bitmap gives a null image.
 */
#include "ui/picture.h"

#include <vector>

#include "assets/built_in_picture.h"
#include "core/lzhuf.h"

namespace kq {

QImage LoadBuiltInPicture() {
  std::vector<uint8_t> bmp;
  if (!LzhufDecodeToVector(BuiltInPictureLzh(), bmp).ok()) return {};
  QImage image;
  image.loadFromData(bmp.data(), static_cast<int>(bmp.size()), "BMP");
  return image;
}

}  // namespace kq
