#include "tools/gbk.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#endif

namespace kq::tools {
namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  out += text;
}

#ifdef _WIN32

bool IsGbkLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

constexpr UINT kGbkCodePage = 936;

// One character (one or two bytes) through the wide-character API; empty when it is not valid.
std::string ConvertCharacter(std::string_view bytes) {
  wchar_t wide[4];
  const int wide_size = MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, bytes.data(),
                                            static_cast<int>(bytes.size()), wide, 4);
  if (wide_size <= 0) return {};
  char utf8[16];
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide, wide_size, utf8, sizeof utf8, nullptr, nullptr);
  return size > 0 ? std::string(utf8, static_cast<size_t>(size)) : std::string();
}

#endif

}  // namespace

#ifdef _WIN32

std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  for (size_t i = 0; i < gbk.size();) {
    const auto byte = static_cast<unsigned char>(gbk[i]);
    if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    if (IsGbkLeadByte(byte) && i + 1 < gbk.size()) {
      const std::string character = ConvertCharacter(gbk.substr(i, 2));
      if (!character.empty()) {
        out += character;
        i += 2;
        continue;
      }
    }
    AppendEscaped(out, byte);
    ++i;
  }
  return out;
}

#else

std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  iconv_t converter = iconv_open("UTF-8", "GBK");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    // Without a GBK converter (a C library built without gconv modules) ASCII still reads.
    for (char c : gbk) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x80) {
        out += c;
      } else {
        AppendEscaped(out, byte);
      }
    }
    return out;
  }

  char* in = const_cast<char*>(gbk.data());  // iconv's signature; the input is not written
  size_t in_left = gbk.size();
  char buffer[256];
  while (in_left > 0) {
    char* next = buffer;
    size_t out_left = sizeof buffer;
    const size_t result = iconv(converter, &in, &in_left, &next, &out_left);
    out.append(buffer, static_cast<size_t>(next - buffer));
    if (result != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ (not GBK) or EINVAL (a lead byte at the very end): show the byte, go on after it.
    AppendEscaped(out, static_cast<unsigned char>(*in));
    ++in;
    --in_left;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(converter);
  return out;
}

#endif

}  // namespace kq::tools
