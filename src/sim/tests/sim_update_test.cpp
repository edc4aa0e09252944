// The simulated instrument's side of a firmware update: the blocks rebuilt and checked, the
// restart with the new checksum, and every way a transfer can go wrong leaving no firmware.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/firmware.h"
#include "sim/sim_bus.h"
#include "sim/sim_firmware.h"
#include "sim/sim_instrument.h"
#include "sim/tests/host_side.h"
#include "sim/tests/temp_folder.h"

namespace kq {
namespace {

using testing::HostSide;
using testing::TempFolder;

class SimUpdateTest : public ::testing::Test {
 protected:
  SimInstrumentOptions Options() const {
    SimInstrumentOptions options;
    options.settings_path = folder_.path() / "SimInstrument" / "settings.bin";
    return options;
  }
  static FirmwareImage Image(const SimInstrument& instrument) {
    return BuildFirmwareImage(SimAuxFirmwareHex(1), SimMainFirmwareHex(1), instrument.Info());
  }
  // The host's transfer, with `damage` applied to the payload of block `at` (none: -1).
  static void Transfer(SimInstrument& instrument, const FirmwareImage& image, bool end = true,
                       int at = -1, void (*damage)(std::array<uint8_t, kFirmwareBlockPayloadSize>&) = nullptr,
                       uint32_t serial = 0) {
    HostSide host(instrument);
    const uint8_t zero[] = {0};
    ASSERT_TRUE(host.Send(cmdEnterUpdate, zero));
    ASSERT_TRUE(host.Send(cmdEnterUpdate, zero));
    if (serial == 0) serial = instrument.Info().SerialNumber();
    int index = 0;
    for (uint32_t offset = kFirstSentOffset; offset < image.size; offset += kFirmwareBlockSize) {
      auto payload = FirmwareBlockPayload(image.image, offset, image.size, 0x1234 + offset, serial);
      if (index++ == at) {
        if (damage == nullptr) continue;  // the block is lost
        damage(payload);
      }
      ASSERT_TRUE(host.Send(cmdFirmwareBlock, payload));
    }
    if (end) {
      ASSERT_TRUE(host.Send(cmdFirmwareEnd, zero));
    }
  }

  TempFolder folder_;
};

TEST_F(SimUpdateTest, AWholeTransferLeavesTheNewFirmwareAfterTheRestart) {
  SimUsbBus bus;
  std::atomic<int> changes{0};
  bus.SetDeviceChangeHandler([&] { ++changes; });
  bus.Start();
  auto instrument = std::make_shared<SimInstrument>(Options());
  instrument->SetTimeScale(0.01);
  ASSERT_TRUE(bus.Plug(instrument));
  ASSERT_EQ(instrument->Info().FirmwareChecksum(), kSimFactoryFirmwareChecksum);
  const FirmwareImage image = Image(*instrument);
  ASSERT_EQ(image.error, FirmwareImageError::kNone);
  const int before = changes;
  Transfer(*instrument, image);
  EXPECT_EQ(instrument->FirmwareUpdatesDone(), 1u);
  EXPECT_EQ(instrument->Info().FirmwareChecksum(), image.checksum);
  EXPECT_FALSE(instrument->InUpdateMode());
  // It leaves the bus and comes back by itself: two device changes.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < give_up &&
         !(changes >= before + 2 && instrument->IsPluggedIn())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(changes, before + 2);
  EXPECT_TRUE(instrument->IsPluggedIn());
  // The firmware is kept across a restart of the simulator.
  bus.Unplug(instrument.get());
  const uint32_t checksum = instrument->Info().FirmwareChecksum();
  instrument.reset();
  SimInstrument again(Options());
  EXPECT_EQ(again.Info().FirmwareChecksum(), checksum);
}

TEST_F(SimUpdateTest, ATransferThatIsNotWholeLeavesNoFirmware) {
  const struct {
    const char* name;
    int at;
    void (*damage)(std::array<uint8_t, kFirmwareBlockPayloadSize>&);
    bool wrong_serial;
  } cases[] = {
      {"a block lost", 5, nullptr, false},
      {"a wrong progress field", 0, [](auto& p) { p[4] ^= 1; }, false},
      {"a wrong address", 3, [](auto& p) { p[1] ^= 0x08; }, false},
      {"a flipped data byte", 7, [](auto& p) { p[100] ^= 0x40; }, false},
      {"coded for another instrument", -1, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimInstrument instrument(Options());
    const FirmwareImage image = Image(instrument);
    Transfer(instrument, image, true, c.at, c.damage,
             c.wrong_serial ? instrument.Info().SerialNumber() + 1 : 0);
    EXPECT_EQ(instrument.FirmwareUpdatesDone(), 0u);
    EXPECT_EQ(instrument.Info().FirmwareChecksum(), 0u);
  }
}

TEST_F(SimUpdateTest, CutShortByAPowerCycleLeavesNoFirmwareButAnUnstartedOneKeepsIt) {
  {
    SimInstrument instrument(Options());
    HostSide host(instrument);
    const uint8_t zero[] = {0};
    ASSERT_TRUE(host.Send(cmdEnterUpdate, zero));
    EXPECT_TRUE(instrument.InUpdateMode());
    // Switched off before the first block: the old firmware is still whole.
    instrument.MarkUnplugged();
    instrument.MarkPluggedIn();
    EXPECT_FALSE(instrument.InUpdateMode());
    EXPECT_EQ(instrument.Info().FirmwareChecksum(), kSimFactoryFirmwareChecksum);
    // Switched off in the middle of the blocks.
    Transfer(instrument, Image(instrument), /*end=*/false);
    instrument.MarkUnplugged();
    instrument.MarkPluggedIn();
    EXPECT_EQ(instrument.Info().FirmwareChecksum(), 0u);
  }
  SimInstrument again(Options());
  EXPECT_EQ(again.Info().FirmwareChecksum(), 0u);
}

// Once blocks have been written the old firmware is gone, however the transfer ends: a second
// command 3 before the power cut, or the simulator itself ended (the program closed) mid-way.
TEST_F(SimUpdateTest, BlocksWrittenLeaveNoFirmwareWhateverComesNext) {
  {
    SimInstrument instrument(Options());
    Transfer(instrument, Image(instrument), /*end=*/false);
    HostSide host(instrument);
    const uint8_t zero[] = {0};
    ASSERT_TRUE(host.Send(cmdEnterUpdate, zero));
    instrument.MarkUnplugged();
    instrument.MarkPluggedIn();
    EXPECT_EQ(instrument.Info().FirmwareChecksum(), 0u);
  }
  std::filesystem::remove_all(folder_.path() / "SimInstrument");
  {
    SimInstrument instrument(Options());
    ASSERT_EQ(instrument.Info().FirmwareChecksum(), kSimFactoryFirmwareChecksum);
    Transfer(instrument, Image(instrument), /*end=*/false);
  }
  SimInstrument again(Options());
  EXPECT_EQ(again.Info().FirmwareChecksum(), 0u);
}

}  // namespace
}  // namespace kq
