/*
 * Loads the simulator's main and auxiliary firmware hex texts for two adjacent versions with the
 * same loaders and image builder the program uses. It checks the loaded sizes and the regions left
 * zero for the host, and that the built images have distinct, nonzero checksums.
 */
#include "sim/sim_firmware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/firmware.h"
#include "core/instrument_info.h"

namespace kq {
namespace {

TEST(SimFirmware, TextsLoadAsTheProgramLoadsThemAndVersionsDiffer) {
  InstrumentInfo info;
  info.words = {0, 742001, 0x11112222, 0x33334444, 0x55556666, 205, 110, 20190123, 0};
  std::vector<uint32_t> checksums;
  for (int version : {kSimFirmwareVersion - 1, kSimFirmwareVersion}) {
    const std::string main = SimMainFirmwareHex(version);
    const std::string aux = SimAuxFirmwareHex(version);
    // Generating twice gives identical text, so the text depends on the version alone.
    EXPECT_EQ(main, SimMainFirmwareHex(version));  // nothing of the moment in it

    // The buffer starts zeroed so that untouched regions can be checked afterwards.
    std::vector<uint8_t> image(kMainImageCapacity, 0);
    const HexLoadResult loaded = LoadHexImageChecked(main, image, kMainImageBase);
    ASSERT_TRUE(loaded.ok()) << static_cast<int>(loaded.error) << " line " << loaded.line;
    EXPECT_EQ(loaded.size, kSimMainFirmwareSize);
    // The boot loader's 16 KiB and the host's header words are left to the host.
    EXPECT_TRUE(std::all_of(image.begin(), image.begin() + kFirstSentOffset,
                            [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(image.begin() + kSizeWordOffset, image.begin() + kSizeWordOffset + 8,
                            [](uint8_t b) { return b == 0; }));
    std::array<uint8_t, kAuxImageSize> aux_image{};
    // The auxiliary text fills exactly kAuxImageSize bytes from offset 0.
    EXPECT_EQ(LoadHexImage(aux, aux_image, 0), kAuxImageSize);

    const FirmwareImage fw = BuildFirmwareImage(aux, main, info);
    ASSERT_EQ(fw.error, FirmwareImageError::kNone);
    EXPECT_EQ(fw.size, kSimMainFirmwareSize);
    checksums.push_back(fw.checksum);
  }
  EXPECT_NE(checksums[0], checksums[1]);
  EXPECT_NE(checksums[0], 0u);  // 0 would read as "no firmware"
  EXPECT_NE(checksums[1], 0u);
}

}  // namespace
}  // namespace kq
