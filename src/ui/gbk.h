// The program's byte texts (names, remarks, file texts) are GBK, code page 936.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace kq {

QString FromGbk(const std::string& bytes);
// GBK bytes as UTF-8, for texts built by the layers below the windows.
std::string GbkToUtf8(std::string_view bytes);
// Characters GBK cannot hold become '?'.
std::string ToGbk(const QString& text);
// Whether GBK holds every character of `text`, so that ToGbk keeps it as it is.
bool FitsGbk(const QString& text);

}  // namespace kq
