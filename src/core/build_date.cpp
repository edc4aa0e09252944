/*
 * Overwrites fixed positions of a default date text with the year, day and month read from fixed
 * positions of the compiler date; null or shorter-than-eleven input returns the default untouched.
 */
#include "core/build_date.h"

#include <cstring>

namespace kq {

std::string BuildDateText(const char* date) {
  std::string text = "2011.01.01";
  if (date == nullptr || std::strlen(date) < 11) return text;
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 4; ++i) text[i] = date[7 + i];
  text[8] = date[4] == ' ' ? '0' : date[4];
  text[9] = date[5];
  int month = 0;
  for (int i = 0; i < 12; ++i) {
    if (std::strncmp(date, kMonths[i], 3) == 0) {
      month = i + 1;
      break;
    }
  }
  text[5] = static_cast<char>('0' + month / 10);
  text[6] = static_cast<char>('0' + month % 10);
  return text;
}

}  // namespace kq
