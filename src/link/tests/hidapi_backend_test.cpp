/*
 * Tests the hidapi controller and its devices against a fake system. FakeBus holds what is listed
 * and the per-node FakeDevice state; FakeSystem enumerates the bus and opens entries into FakeIo
 * objects, which read and write a FakeDevice under its mutex much as hidraw would. Report
 * descriptors go into a temporary directory laid out like sysfs, from which the controller derives
 * each device's input report length. The tests cover change events, check-out, report ID placement
 * in reads, time-outs and cancels, removal, writes and descriptor lookup; the last test runs
 * against the real library.
 */
#include "link/hidapi_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kq {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kVendor = 0x1130;
constexpr uint16_t kProduct = 0x0742;
// Tests sleep multiples of this to let several polls pass.
constexpr auto kPollInterval = 5ms;

// Vendor-defined interface with `count`-byte input and output reports and no report IDs.
Bytes VendorDescriptor(uint8_t count) {
  return {0x06, 0x00,  0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15,  0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
          0x95, count, 0x09, 0x02, 0x81, 0x02, 0x95, count, 0x09, 0x03, 0x91, 0x02, 0xC0};
}
// Two numbered reports: ID 1 with 8 bytes, ID 2 with 2 bytes.
const Bytes kNumberedDescriptor = {0x06, 0x00, 0xFF, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95,
                                   0x08, 0x81, 0x02, 0x85, 0x02, 0x95, 0x02, 0x81, 0x02, 0xC0};

// 65 is a 64-byte report plus the report ID byte, which is what VendorDescriptor(64) yields.
bool IsInstrument(const HidDevice& device) {
  const HidAttributes a = device.Attributes();
  return a.vendor_id == kVendor && a.product_id == kProduct && device.InputReportLength() == 65;
}

// Polls every millisecond for up to five seconds; false if the condition never held.
bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// One fake device: reports it will deliver, reports written to it.
struct FakeDevice {
  // Write records the data and returns its full length while write_result holds this; any other
  // value is returned as it stands and nothing is recorded, e.g. 64 for a short write or -1 for
  // failure.
  static constexpr int kWriteAll = -2;

  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<Bytes> inbound;
  // Set by FakeBus::Unplug or directly by a test; makes every read fail.
  bool fail_reads = false;
  // The length most recently asked of Read, so tests can check how many bytes the backend
  // requested.
  size_t last_read_length = 0;
  std::vector<Bytes> written;
  int write_result = kWriteAll;
  bool closed = false;

  void Push(Bytes report) {
    {
      std::lock_guard lock(mutex);
      inbound.push_back(std::move(report));
    }
    arrived.notify_all();
  }
};

class FakeIo final : public HidIo {
 public:
  explicit FakeIo(std::shared_ptr<FakeDevice> device) : device_(std::move(device)) {}

  // Returns -1 on failure, 0 on time-out, otherwise the byte count. A report longer than the
  // request is cut to the requested length.
  int Read(uint8_t* data, size_t length, int timeout_ms) override {
    FakeDevice& d = *device_;
    std::unique_lock lock(d.mutex);
    d.last_read_length = length;
    d.arrived.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                       [&] { return d.fail_reads || !d.inbound.empty(); });
    if (d.closed || d.fail_reads) return -1;
    if (d.inbound.empty()) return 0;
    const Bytes report = std::move(d.inbound.front());
    d.inbound.pop_front();
    const size_t n = std::min(length, report.size());
    std::copy_n(report.begin(), n, data);
    return static_cast<int>(n);
  }
  int Write(const uint8_t* data, size_t length) override {
    std::lock_guard lock(device_->mutex);
    if (device_->closed) return -1;
    // A non-default result is returned without recording the data.
    if (device_->write_result != FakeDevice::kWriteAll) return device_->write_result;
    device_->written.emplace_back(data, data + length);
    return static_cast<int>(length);
  }
  // After Close, reads and writes return -1.
  void Close() override {
    std::lock_guard lock(device_->mutex);
    device_->closed = true;
  }

 private:
  std::shared_ptr<FakeDevice> device_;
};

// The bus the fake system lists, shared by the test and the controller's threads.
struct FakeBus {
  std::mutex mutex;
  std::vector<HidDeviceEntry> entries;
  std::map<std::string, std::shared_ptr<FakeDevice>> devices;
  std::set<std::string> unopenable;
  std::vector<std::string> opened;

  // Plugging the same number again installs a fresh FakeDevice, so a FakeIo opened earlier keeps
  // the old one.
  std::shared_ptr<FakeDevice> Plug(int n, uint16_t vendor = kVendor, uint16_t product = kProduct) {
    std::lock_guard lock(mutex);
    const std::string path = "/dev/hidraw" + std::to_string(n);
    entries.push_back({path, vendor, product});
    auto device = std::make_shared<FakeDevice>();
    devices[path] = device;
    return device;
  }
  void Unplug(int n) {
    std::lock_guard lock(mutex);
    const std::string path = "/dev/hidraw" + std::to_string(n);
    std::erase_if(entries, [&](const HidDeviceEntry& e) { return e.path == path; });
    // Locks the bus and then the device; this order must hold wherever both are taken.
    std::lock_guard device_lock(devices[path]->mutex);
    devices[path]->fail_reads = true;  // as hidraw does once the node is gone
  }
};

class FakeSystem final : public HidSystem {
 public:
  explicit FakeSystem(std::shared_ptr<FakeBus> bus) : bus_(std::move(bus)) {}

  std::vector<HidDeviceEntry> Enumerate() override {
    std::lock_guard lock(bus_->mutex);
    return bus_->entries;
  }
  std::unique_ptr<HidIo> Open(const std::string& path) override {
    std::lock_guard lock(bus_->mutex);
    bus_->opened.push_back(path);
    // Opening fails for unopenable paths and for paths never plugged; both attempts are still
    // recorded.
    if (bus_->unopenable.contains(path) || !bus_->devices.contains(path)) return nullptr;
    return std::make_unique<FakeIo>(bus_->devices[path]);
  }

 private:
  std::shared_ptr<FakeBus> bus_;
};

class HidapiBackendTest : public testing::Test {
 protected:
  // mkdtemp creates a unique directory that serves as the sysfs root.
  void SetUp() override {
    std::string pattern = testing::TempDir() + "kq742_hid_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    sysfs_ = pattern;
  }
  void TearDown() override {
    // The controller is destroyed first so its threads stop before the directory they read is
    // removed.
    controller_.reset();
    std::filesystem::remove_all(sysfs_);
  }

  // The descriptor lands at <root>/class/hidraw/hidraw<n>/device/report_descriptor.
  void WriteDescriptor(int n, const Bytes& descriptor) {
    const auto folder = sysfs_ / "class" / "hidraw" / ("hidraw" + std::to_string(n)) / "device";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "report_descriptor", std::ios::binary)
        .write(reinterpret_cast<const char*>(descriptor.data()),
               static_cast<std::streamsize>(descriptor.size()));
  }

  // Replaces any earlier controller. Its change handler only counts events.
  HidapiController& Controller(std::chrono::milliseconds poll_interval = kPollInterval) {
    HidapiControllerOptions options;
    options.sysfs_root = sysfs_.string();
    options.poll_interval = poll_interval;
    controller_ = std::make_unique<HidapiController>(std::make_unique<FakeSystem>(bus_), options);
    controller_->SetDeviceChangeHandler([this] { ++events_; });
    return *controller_;
  }

  // Plugs in an instrument with 64-byte reports at /dev/hidraw<n>, checks it out and returns it.
  HidDevice* StartWithInstrument(int n, const Bytes& descriptor = VendorDescriptor(64)) {
    WriteDescriptor(n, descriptor);
    fake_ = bus_->Plug(n);
    HidapiController& controller = Controller();
    controller.Start();
    // The predicate accepts anything, so the only device plugged in is the one returned.
    return controller.CheckOutByCallback([](const HidDevice&) { return true; });
  }

  std::filesystem::path sysfs_;
  std::shared_ptr<FakeBus> bus_ = std::make_shared<FakeBus>();
  std::shared_ptr<FakeDevice> fake_;
  std::atomic<int> events_{0};
  std::unique_ptr<HidapiController> controller_;
};

// One event comes from Start, one from each arrival and one from each removal. Polls that find
// nothing new raise none, and nothing is raised after Stop.
TEST_F(HidapiBackendTest, RaisesChangeAtStartOnArrivalAndOnRemovalOnly) {
  HidapiController& controller = Controller();
  controller.Start();
  EXPECT_EQ(events_, 1);  // raised before Start returns, with nothing plugged in

  WriteDescriptor(0, VendorDescriptor(64));
  bus_->Plug(0);
  EXPECT_TRUE(WaitUntil([&] { return events_ == 2; }));
  bus_->Unplug(0);
  EXPECT_TRUE(WaitUntil([&] { return events_ == 3; }));

  std::this_thread::sleep_for(kPollInterval * 10);  // several polls with nothing changing
  EXPECT_EQ(events_, 3);

  controller.Stop();
  bus_->Plug(1);
  std::this_thread::sleep_for(kPollInterval * 10);
  EXPECT_EQ(events_, 3);
}

TEST_F(HidapiBackendTest, InstrumentPresentAtStartIsFoundByFirstEvent) {
  WriteDescriptor(4, VendorDescriptor(64));
  bus_->Plug(4);
  HidapiController& controller = Controller();
  HidDevice* found = nullptr;
  // The handler may check a device out from inside the first event.
  controller.SetDeviceChangeHandler([&] {
    if (found == nullptr) found = controller.CheckOutByCallback(IsInstrument);
  });
  controller.Start();
  controller.Stop();
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(found->IsPluggedIn());
}

TEST_F(HidapiBackendTest, StopWakesThePollingThread) {
  HidapiController& controller = Controller(std::chrono::hours(1));
  controller.Start();
  controller.Stop();  // would wait an hour on a plain sleep
  EXPECT_EQ(events_, 1);
}

TEST_F(HidapiBackendTest, ChecksOutByPredicateOnceEach) {
  // hidraw0 reports a length of 64, hidraw1 has another vendor id, hidraw2 is the instrument, and
  // hidraw3 has no descriptor and so a length of 0.
  WriteDescriptor(0, VendorDescriptor(63));  // the instrument's ids, but 64-byte reports
  WriteDescriptor(1, VendorDescriptor(64));
  WriteDescriptor(2, VendorDescriptor(64));
  // hidraw3 has no descriptor in sysfs.
  bus_->Plug(0);
  bus_->Plug(1, 0x046D, kProduct);
  bus_->Plug(2);
  bus_->Plug(3);
  HidapiController& controller = Controller();
  controller.Start();

  HidDevice* instrument = controller.CheckOutByCallback(IsInstrument);
  ASSERT_NE(instrument, nullptr);
  EXPECT_EQ(instrument->Attributes().vendor_id, kVendor);
  EXPECT_EQ(instrument->Attributes().product_id, kProduct);
  EXPECT_EQ(instrument->InputReportLength(), 65);
  EXPECT_EQ(controller.CheckOutByCallback(IsInstrument), nullptr);  // not handed out twice

  auto with_length = [](int length) {
    return [length](const HidDevice& d) {
      return d.Attributes().vendor_id == kVendor && d.InputReportLength() == length;
    };
  };
  HidDevice* short_reports = controller.CheckOutByCallback(with_length(64));
  ASSERT_NE(short_reports, nullptr);
  EXPECT_EQ(short_reports->InputReportLength(), 64);
  HidDevice* unknown = controller.CheckOutByCallback(with_length(0));
  ASSERT_NE(unknown, nullptr);
  {
    std::lock_guard lock(bus_->mutex);
    // Only the devices the predicate accepted were opened.
    EXPECT_THAT(bus_->opened, testing::ElementsAre("/dev/hidraw2", "/dev/hidraw0", "/dev/hidraw3"));
  }

  // Once checked in, the device is found again by the same predicate.
  controller.CheckIn(instrument);
  HidDevice* again = controller.CheckOutByCallback(IsInstrument);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->InputReportLength(), 65);
}

TEST_F(HidapiBackendTest, DeviceThatCannotBeOpenedIsNotTaken) {
  WriteDescriptor(0, VendorDescriptor(64));
  WriteDescriptor(1, VendorDescriptor(64));
  bus_->Plug(0);
  bus_->Plug(1);
  bus_->unopenable = {"/dev/hidraw0", "/dev/hidraw1"};
  HidapiController& controller = Controller();
  controller.Start();
  // A device that fails to open is skipped instead of handed out.
  EXPECT_EQ(controller.CheckOutByCallback(IsInstrument), nullptr);

  {
    std::lock_guard lock(bus_->mutex);
    bus_->unopenable = {"/dev/hidraw0"};
  }
  HidDevice* device = controller.CheckOutByCallback(IsInstrument);
  ASSERT_NE(device, nullptr);
  const uint8_t report[65] = {};
  // The write has to reach hidraw1, the only node that opens.
  EXPECT_TRUE(device->Write(report, sizeof report));
  std::lock_guard lock(bus_->mutex);
  EXPECT_EQ(bus_->devices["/dev/hidraw1"]->written.size(), 1u);
}

TEST_F(HidapiBackendTest, RemovalUnplugsTheCheckedOutDevice) {
  HidDevice* device = StartWithInstrument(0);
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(device->IsPluggedIn());

  bus_->Unplug(0);
  ASSERT_TRUE(WaitUntil([&] { return !device->IsPluggedIn(); }));
  EXPECT_TRUE(WaitUntil([&] { return events_ == 2; }));
  uint8_t report[65] = {};
  // A removed device reads kGone and refuses writes but keeps its attributes. A replug at the same
  // path shows up as a new device and raises a third event.
  EXPECT_EQ(device->Read(report, sizeof report, 100), HidReadStatus::kGone);
  EXPECT_FALSE(device->Write(report, sizeof report));
  EXPECT_EQ(device->Attributes().vendor_id, kVendor);  // still valid until checked in
  controller_->CheckIn(device);

  // Plugged in again, it is a new device.
  fake_ = bus_->Plug(0);
  ASSERT_TRUE(WaitUntil([&] { return events_ == 3; }));
  HidDevice* back = controller_->CheckOutByCallback(IsInstrument);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->IsPluggedIn());
}

struct ReadCase {
  std::string name;
  Bytes descriptor;
  Bytes delivered;       // what hidraw hands over
  size_t requested;      // how much the device was asked for
  Bytes expected_start;  // the report as Read returns it, the rest zero
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class HidapiReadTest : public HidapiBackendTest, public testing::WithParamInterface<ReadCase> {};

// Read always returns the report ID first. Without IDs the backend asks for 64 bytes and puts a 0
// first; with IDs it asks for 65 and hidraw supplies the ID. Because the buffer is filled with
// 0xEE beforehand, a short report is shown to be padded with zeros.
TEST_P(HidapiReadTest, PutsTheReportIdFirst) {
  const ReadCase& c = GetParam();
  HidDevice* device = StartWithInstrument(0, c.descriptor);
  ASSERT_NE(device, nullptr);
  fake_->Push(c.delivered);

  uint8_t report[65];
  std::fill(std::begin(report), std::end(report), 0xEE);
  ASSERT_EQ(device->Read(report, sizeof report, 1000), HidReadStatus::kReport);
  Bytes expected = c.expected_start;
  expected.resize(65, 0);
  EXPECT_EQ(Bytes(std::begin(report), std::end(report)), expected);
  std::lock_guard lock(fake_->mutex);
  EXPECT_EQ(fake_->last_read_length, c.requested);
}

Bytes Counting(uint8_t first, size_t count) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

Bytes Prefixed(uint8_t id, Bytes body) {
  body.insert(body.begin(), id);
  return body;
}

// WithoutIdsShort delivers 10 bytes, so the expected buffer is 0, then 1 to 10, then 54 zeros.
INSTANTIATE_TEST_SUITE_P(
    Reports, HidapiReadTest,
    testing::Values(ReadCase{"WithoutIds", VendorDescriptor(64), Counting(1, 64), 64,
                             Prefixed(0, Counting(1, 64))},
                    ReadCase{"WithoutIdsShort", VendorDescriptor(64), Counting(1, 10), 64,
                             Prefixed(0, Counting(1, 10))},
                    ReadCase{"WithIds", kNumberedDescriptor, Prefixed(1, Counting(0x40, 8)), 65,
                             Prefixed(1, Counting(0x40, 8))}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST_F(HidapiBackendTest, ReadTimesOutAndCancels) {
  HidDevice* device = StartWithInstrument(0);
  ASSERT_NE(device, nullptr);
  uint8_t report[65];

  // Time-outs, even a zero one, leave the device plugged in.
  EXPECT_EQ(device->Read(report, sizeof report, 0), HidReadStatus::kTimeout);
  EXPECT_EQ(device->Read(report, sizeof report, 20), HidReadStatus::kTimeout);
  EXPECT_TRUE(device->IsPluggedIn());

  // A cancel before the read ends the next read, and only that one.
  device->CancelIo();
  EXPECT_EQ(device->Read(report, sizeof report, 1000), HidReadStatus::kCancelled);
  EXPECT_EQ(device->Read(report, sizeof report, 0), HidReadStatus::kTimeout);

  // A cancel from another thread ends a waiting read long before its time-out.
  std::atomic<bool> reading{false};
  std::thread reader([&] {
    reading = true;
    EXPECT_EQ(device->Read(report, sizeof report, 60000), HidReadStatus::kCancelled);
  });
  ASSERT_TRUE(WaitUntil([&] { return reading.load(); }));
  device->CancelIo();
  reader.join();
}

// A failed read marks the device unplugged and raises a change event, as a removal does.
TEST_F(HidapiBackendTest, FailedReadCountsAsRemoval) {
  HidDevice* device = StartWithInstrument(0);
  ASSERT_NE(device, nullptr);
  {
    std::lock_guard lock(fake_->mutex);
    fake_->fail_reads = true;  // the node is still listed, but reading fails
  }
  uint8_t report[65];
  EXPECT_EQ(device->Read(report, sizeof report, 100), HidReadStatus::kGone);
  EXPECT_FALSE(device->IsPluggedIn());
  // The owner hears of it as of any removal.
  EXPECT_TRUE(WaitUntil([&] { return events_ == 2; }));
}

// Write succeeds only when the whole report is written. A short count of 64 of 65 fails but keeps
// the device; -1 also unplugs it and raises an event.
TEST_F(HidapiBackendTest, WriteSucceedsOnlyForTheWholeReport) {
  HidDevice* device = StartWithInstrument(0);
  ASSERT_NE(device, nullptr);
  const Bytes report = Prefixed(0, Counting(1, 64));

  EXPECT_TRUE(device->Write(report.data(), report.size()));
  {
    std::lock_guard lock(fake_->mutex);
    ASSERT_EQ(fake_->written.size(), 1u);
    EXPECT_EQ(fake_->written[0], report);
    fake_->write_result = 64;
  }
  EXPECT_FALSE(device->Write(report.data(), report.size()));
  EXPECT_TRUE(device->IsPluggedIn());
  {
    std::lock_guard lock(fake_->mutex);
    fake_->write_result = -1;
  }
  EXPECT_FALSE(device->Write(report.data(), report.size()));
  EXPECT_FALSE(device->IsPluggedIn());
  EXPECT_TRUE(WaitUntil([&] { return events_ == 2; }));
}

TEST_F(HidapiBackendTest, DescriptorIsFoundForHidrawPathsOnly) {
  WriteDescriptor(7, kNumberedDescriptor);
  const ReportDescriptorInfo info = ReadHidrawDescriptorInfo(sysfs_.string(), "/dev/hidraw7");
  // 9 is the 8-byte report with ID 1 plus the report ID byte.
  EXPECT_EQ(info.input_report_length, 9);
  EXPECT_TRUE(info.uses_report_ids);
  // Only /dev/hidraw followed by digits alone maps to a descriptor; every other path yields 0.
  for (const char* path : {"/dev/hidraw", "/dev/hidraw7x", "/dev/usb/hiddev7", "1-2:1.0"}) {
    EXPECT_EQ(ReadHidrawDescriptorInfo(sysfs_.string(), path).input_report_length, 0) << path;
  }
}

// The real hidapi: on a machine without HID devices this only shows that start-up, the first
// event and shutdown work against the library.
TEST(HidapiSystemTest, StartsAndStopsAgainstTheLibrary) {
  std::atomic<int> events{0};
  HidapiControllerOptions options;
  options.poll_interval = 20ms;
  HidapiController controller(options);
  controller.SetDeviceChangeHandler([&] { ++events; });
  controller.Start();
  EXPECT_EQ(events, 1);
  // A predicate that rejects everything returns null whatever devices the machine has.
  EXPECT_EQ(controller.CheckOutByCallback([](const HidDevice&) { return false; }), nullptr);
  controller.Stop();
}

}  // namespace
}  // namespace kq
