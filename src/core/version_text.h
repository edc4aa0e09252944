// The update server's answer, "version.txt": lines of the form name=value. The value of
// "KQ-742SN" is the number of the newest release, a date written yyyymmdd.
#pragma once

#include <cstdint>
#include <string_view>

namespace kq {

// The number of this release, in the same form.
inline constexpr int32_t kThisRelease = 20190123;
inline constexpr std::string_view kReleaseName = "KQ-742SN";

// The value of the first line named `name` as a decimal number (an optional sign, blanks around
// it allowed), or -1 when no line has that name or its value is not a number of 32 bits. Lines end
// with LF, CR LF or CR; names are compared exactly; a UTF-8 byte order mark before the first line
// is skipped.
int32_t ReleaseNumber(std::string_view body, std::string_view name = kReleaseName);

}  // namespace kq
