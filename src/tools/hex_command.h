#pragma once

#include <cstdint>
#include <string>

#include "core/firmware.h"
#include "tools/subcommand.h"

namespace kq::tools {

// kq742-tool hex FILE --base ADDR --capacity N OUT.bin
int RunHex(Args args, std::ostream& out, std::ostream& err);

// Why the HEX text `path` did not load (LoadHexImageChecked into an image of `capacity` bytes
// from `base`), naming the file and the line.
std::string HexRefusalText(const HexLoadResult& result, const std::string& path, uint32_t base,
                           uint64_t capacity);

}  // namespace kq::tools
