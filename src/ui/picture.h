#pragma once

#include <QImage>

namespace kq {

// The program's built-in picture (splash and about box), unpacked from its compressed form. A
// null image when it cannot be unpacked.
QImage LoadBuiltInPicture();

}  // namespace kq
