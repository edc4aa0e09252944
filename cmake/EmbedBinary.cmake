# Turns a binary file into a C++ source that returns its bytes. Run as a script:
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DFUNCTION=ns::Name -DHEADER=dir/name.h
#         -P EmbedBinary.cmake
# The generated file includes HEADER (which declares `std::span<const uint8_t> FUNCTION();`) and
# defines FUNCTION over a static array of the bytes.
foreach(var INPUT OUTPUT FUNCTION HEADER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedBinary: ${var} is not set")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")

if(size EQUAL 0)
  set(body "  return {};")
  set(array "")
else()
  # Every byte becomes "0xNN,", then a line break after each 16 bytes (CMake's regular
  # expressions have no {n} repetition, so the group is spelled out).
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line_pattern)
  string(REGEX REPLACE "(${line_pattern})" "\\1\n    " bytes "${bytes}")
  string(STRIP "${bytes}" bytes)
  set(array "namespace {\n\nconst uint8_t kData[${size}] = {\n    ${bytes}\n};\n\n}  // namespace\n\n")
  set(body "  return {kData, sizeof kData};")
endif()

get_filename_component(input_name "${INPUT}" NAME)
set(content "// Generated from ${input_name} by cmake/EmbedBinary.cmake. Do not edit.
#include \"${HEADER}\"

#include <cstdint>
#include <span>

${array}std::span<const uint8_t> ${FUNCTION}() {
${body}
}
")

# Rewrite only on change, so dependants are not rebuilt needlessly.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
