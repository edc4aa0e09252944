// The program's byte texts (names, remarks, file texts) are GBK, code page 936.
#pragma once

#include <QString>
#include <string>

namespace kq {

QString FromGbk(const std::string& bytes);
// Characters GBK cannot hold become '?'.
std::string ToGbk(const QString& text);

}  // namespace kq
