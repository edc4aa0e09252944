// Firmware for the simulated instrument and for --simulate: deterministic Intel HEX texts of a
// plausible main (ARM) image and of the 2048-byte auxiliary (MiniMCU) image, one pair per
// version. They are test data of ours, never a maker's firmware: the build packs the current
// version into KQ-742-sim.fw beside the program, which only --simulate reads.
#pragma once

#include <cstdint>
#include <string>

namespace kq {

// The version the program carries with --simulate; a simulated instrument "with old firmware"
// holds an earlier one (any other version gives other bytes and so another checksum).
inline constexpr int kSimFirmwareVersion = 2;

// Size of the main image of every version (offset of its highest byte + 1 from 0x08000000):
// 300 KiB and a tail that ends inside a block and inside a word, as real images do.
inline constexpr uint32_t kSimMainFirmwareSize = 300 * 1024 + 0x15E;

// The main image at 0x08000000, as a linker and objcopy would give it: the 16 KiB of the boot
// loader left out; from 0x08004000 a vector table (stack top, handler addresses), the 8 bytes
// the host fills with the size and checksum words left out, then code; the 2 KiB at 0x08008000
// that the host fills with the auxiliary image left out. Records of 32 data bytes, a type 4
// record at the start and at every 64 KiB, a type 5 start address, the end record; CR LF.
std::string SimMainFirmwareHex(int version);

// The auxiliary image: 2048 bytes from address 0, records of 16 data bytes, the end record.
std::string SimAuxFirmwareHex(int version);

}  // namespace kq
