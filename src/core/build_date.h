#pragma once

#include <string>

namespace kq {

// "YYYY.MM.DD" from a compiler date "Mmm dd yyyy" (the form of __DATE__). A day written with a
// leading blank gets a leading "0"; an unknown month name leaves "00".
std::string BuildDateText(const char* compiler_date);

}  // namespace kq
