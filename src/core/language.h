// The few operator texts that exist in three languages.
#pragma once

#include <string>

namespace kq {

// 0 Simplified Chinese, 1 Traditional Chinese, 2 English.
inline std::string SelectLanguageText(int language_index, const std::string& simplified,
                                      const std::string& traditional, const std::string& english) {
  switch (language_index) {
    case 0:
      return simplified;
    case 1:
      return traditional;
    case 2:
      return english;
    default:
      return {};
  }
}

}  // namespace kq
