/*
 * Tests the simulated USB bus: device-change events on Start and on each plug and unplug while
 * started, checking out devices that pass a caller's rule, keeping a checked-out device alive past
 * its unplug, and use from several threads. SimInstrument objects pass the rule, while Generic
 * builds plain SimDevices that can be made to fail it. The fixture counts handler calls in an
 * atomic because some arrive on threads other than the test's.
 */
#include "sim/sim_bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "sim/sim_instrument.h"
#include "sim/tests/host_side.h"

namespace kq {
namespace {

// The program's own rule for taking a device, written out here rather than shared with the link.
bool LooksLikeInstrument(const HidDevice& device) {
  // A device must match on vendor 0x1130, product 0x0742 and a 65-byte input report; the check-out
  // test fails one device on product and one on length (64).
  return device.Attributes().vendor_id == 0x1130 && device.Attributes().product_id == 0x0742 &&
         device.InputReportLength() == 65;
}

std::shared_ptr<SimDevice> Generic(uint16_t vendor, uint16_t product, int length) {
  return std::make_shared<SimDevice>(HidAttributes{vendor, product}, length);
}

class SimUsbBusTest : public ::testing::Test {
 protected:
  SimUsbBusTest() {
    // Every test starts from zero events; the count is atomic because the self-unplug and
    // multi-thread tests raise events off the test thread.
    bus_.SetDeviceChangeHandler([this] { ++events_; });
  }
  SimUsbBus bus_;
  std::atomic<int> events_{0};
};

TEST_F(SimUsbBusTest, RaisesDeviceChangeOnStartAndOnEveryPlugAndUnplugUntilStopped) {
  auto device = Generic(1, 2, 65);
  ASSERT_TRUE(bus_.Plug(device));  // before Start: found by the first event
  EXPECT_EQ(events_.load(), 0);
  bus_.Start();
  // Start alone raises the first event, so a host can find devices that were plugged in before it.
  EXPECT_EQ(events_.load(), 1);
  EXPECT_FALSE(bus_.Plug(device));  // already in
  EXPECT_TRUE(bus_.Unplug(device.get()));
  EXPECT_FALSE(bus_.Unplug(device.get()));
  // The refused plug and the second, refused unplug raise nothing: 1 from Start plus 1 for the
  // real unplug.
  EXPECT_EQ(events_.load(), 2);
  EXPECT_FALSE(device->IsPluggedIn());
  EXPECT_TRUE(bus_.Plug(device));
  EXPECT_TRUE(device->IsPluggedIn());
  EXPECT_EQ(events_.load(), 3);

  bus_.Stop();
  // After Stop the bus still unplugs, but the handler is no longer called.
  EXPECT_TRUE(bus_.Unplug(device.get()));
  EXPECT_EQ(events_.load(), 3);
}

TEST_F(SimUsbBusTest, ChecksOutOnlyMatchingDevicesAndEachOnlyOnce) {
  auto other_product = Generic(0x1130, 0x0743, 65);
  auto short_reports = Generic(0x1130, 0x0742, 64);
  auto first = std::make_shared<SimInstrument>();
  auto second = std::make_shared<SimInstrument>();
  for (const auto& d :
       std::vector<std::shared_ptr<SimDevice>>{other_product, short_reports, first, second}) {
    ASSERT_TRUE(bus_.Plug(d));
  }

  // The two non-matching devices plugged earlier are passed over; the first instrument in plug
  // order comes out.
  EXPECT_EQ(bus_.CheckOutByCallback(LooksLikeInstrument), first.get());
  // The second instrument is a device of its own; the first is not handed out twice.
  EXPECT_EQ(bus_.CheckOutByCallback(LooksLikeInstrument), second.get());
  EXPECT_EQ(bus_.CheckOutByCallback(LooksLikeInstrument), nullptr);
  EXPECT_TRUE(bus_.IsCheckedOut(first.get()));
  EXPECT_FALSE(bus_.IsCheckedOut(short_reports.get()));

  bus_.CheckIn(first.get());
  EXPECT_FALSE(bus_.IsCheckedOut(first.get()));
  EXPECT_EQ(bus_.CheckOutByCallback(LooksLikeInstrument), first.get());
  bus_.CheckIn(first.get());
  bus_.CheckIn(second.get());
}

TEST_F(SimUsbBusTest, CheckedOutDeviceOutlivesItsUnplugUntilCheckIn) {
  auto instrument = std::make_shared<SimInstrument>();
  std::weak_ptr<SimInstrument> watch = instrument;
  ASSERT_TRUE(bus_.Plug(instrument));
  HidDevice* device = bus_.CheckOutByCallback(LooksLikeInstrument);
  ASSERT_EQ(device, instrument.get());
  // Only the bus now holds the instrument; watch shows when it is destroyed.
  instrument.reset();

  ASSERT_TRUE(bus_.Unplug(static_cast<SimDevice*>(device)));
  EXPECT_TRUE(bus_.PluggedDevices().empty());
  ASSERT_FALSE(watch.expired());
  EXPECT_FALSE(device->IsPluggedIn());
  Report r{};
  // Even with a zero time-out, reading an unplugged device reports it gone rather than timing out.
  EXPECT_EQ(device->Read(r.data(), r.size(), 0), HidReadStatus::kGone);
  // A real re-plug is a new device; the old object cannot come back before it is given back.
  EXPECT_FALSE(bus_.Plug(watch.lock()));

  bus_.CheckIn(device);
  EXPECT_TRUE(watch.expired());
}

TEST_F(SimUsbBusTest, InstrumentPullingItsOwnPlugIsReleasedOffItsThread) {
  bus_.Start();
  auto instrument = std::make_shared<SimInstrument>();
  std::weak_ptr<SimInstrument> watch = instrument;
  ASSERT_TRUE(bus_.Plug(instrument));
  HidDevice* device = bus_.CheckOutByCallback(LooksLikeInstrument);
  ASSERT_NE(device, nullptr);
  instrument->UnplugDuringNextFrame(0);
  instrument.reset();  // from here on only the bus holds it

  testing::HostSide host(*device);
  ASSERT_TRUE(host.Send(cmdReadInfo, std::vector<uint8_t>(4, 0)));
  // No answer frame arrives; the read fails and the status says the device is gone.
  EXPECT_FALSE(host.NextFrame());
  EXPECT_EQ(host.status(), HidReadStatus::kGone);
  // The reads fail first; the bus hears of it a moment later, on the instrument's thread.
  EXPECT_TRUE(testing::WaitUntil([&] { return events_.load() == 3; }));
  EXPECT_TRUE(bus_.PluggedDevices().empty());

  bus_.CheckIn(device);
  EXPECT_TRUE(watch.expired());
}

TEST_F(SimUsbBusTest, HandlerMayCallBackIntoTheBus) {
  HidDevice* taken = nullptr;
  bus_.SetDeviceChangeHandler([&] {
    // Called from inside Plug; checking out here must not block on the bus. taken limits this to
    // the first event.
    if (!taken) taken = bus_.CheckOutByCallback(LooksLikeInstrument);
  });
  bus_.Start();
  auto instrument = std::make_shared<SimInstrument>();
  ASSERT_TRUE(bus_.Plug(instrument));
  EXPECT_EQ(taken, instrument.get());
  bus_.CheckIn(taken);
}

TEST_F(SimUsbBusTest, PlugAndCheckOutFromSeveralThreads) {
  bus_.Start();
  constexpr int kCycles = 200;
  std::jthread plugger([&] {
    for (int i = 0; i < kCycles; ++i) {
      auto device = std::make_shared<SimInstrument>();
      bus_.Plug(device);
      std::this_thread::yield();
      bus_.Unplug(device.get());
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // One event for Start plus two per cycle (plug and unplug); the deadline keeps a lost event from
  // hanging the test.
  while (events_.load() < 1 + 2 * kCycles && std::chrono::steady_clock::now() < deadline) {
    if (HidDevice* device = bus_.CheckOutByCallback(LooksLikeInstrument)) {
      Report r{};
      // The device may be unplugged at any moment here, so the read's status is ignored; the point
      // is using and checking in a device while another thread unplugs it.
      device->Read(r.data(), r.size(), 0);
      bus_.CheckIn(device);
    }
  }
  plugger.join();
  EXPECT_TRUE(bus_.PluggedDevices().empty());
  EXPECT_EQ(events_.load(), 1 + 2 * kCycles);
}

}  // namespace
}  // namespace kq
