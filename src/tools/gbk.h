// GBK (code page 936) text from test files, shown on a UTF-8 terminal.
#pragma once

#include <string>
#include <string_view>

namespace kq::tools {

// The GBK bytes as UTF-8. A byte that does not begin a valid GBK character is shown as "\xNN"
// (two upper-case hexadecimal digits) and the conversion goes on with the next byte.
std::string GbkToUtf8(std::string_view gbk);

}  // namespace kq::tools
