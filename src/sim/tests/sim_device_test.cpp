/*
 * Tests SimDevice, an in-memory HID device. PushInputReports queues reports that Read hands out in
 * order, and Read ends with a report, a timeout, a cancellation or a removal. CancelIo,
 * MarkUnplugged and MarkPluggedIn change how reads end, and writes reach subclasses through
 * OnHostReport. Threads started during a read check that waiting reads wake up and that pushed
 * batches stay contiguous.
 */
#include "sim/sim_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace kq {
namespace {

// Builds a report with a source tag in byte 1 and a sequence number in byte 2, the rest zero.
Report Tagged(uint8_t a, uint8_t b) {
  Report r{};
  r[1] = a;
  r[2] = b;
  return r;
}

// Keeps each report that Write passes on, so tests can see which writes reached the device.
class RecordingDevice : public SimDevice {
 public:
  RecordingDevice() : SimDevice({0x1234, 0x5678}, 65) {}
  std::vector<Report> written;

 protected:
  void OnHostReport(const Report& report) override { written.push_back(report); }
};

TEST(SimDeviceTest, ReadsQueuedReportsInOrderAndTimesOutWhenEmpty) {
  SimDevice device({0x1234, 0x5678}, 65);
  ASSERT_TRUE(device.PushInputReports({Tagged(1, 0), Tagged(2, 0)}));
  Report r{};
  for (uint8_t expected : {1, 2}) {
    // A timeout of 0 still returns reports already queued.
    ASSERT_EQ(device.Read(r.data(), r.size(), 0), HidReadStatus::kReport);
    EXPECT_EQ(r[1], expected);
  }
  EXPECT_EQ(device.Read(r.data(), r.size(), 10), HidReadStatus::kTimeout);
}

TEST(SimDeviceTest, CancelIoEndsTheWaitingReadOrTheNextOne) {
  SimDevice device({0x1234, 0x5678}, 65);
  Report r{};
  // Cancelled before any read waits: the next read ends at once, the one after it waits again.
  device.CancelIo();
  EXPECT_EQ(device.Read(r.data(), r.size(), -1), HidReadStatus::kCancelled);
  EXPECT_EQ(device.Read(r.data(), r.size(), 10), HidReadStatus::kTimeout);

  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    device.CancelIo();
  });
  EXPECT_EQ(device.Read(r.data(), r.size(), -1), HidReadStatus::kCancelled);
  canceller.join();
}

TEST(SimDeviceTest, UnpluggedDeviceFailsReadsAndWritesEvenWithReportsQueued) {
  RecordingDevice device;
  Report r{};
  ASSERT_TRUE(device.Write(r.data(), r.size()));
  // A 66-byte write is refused and never reaches OnHostReport.
  EXPECT_FALSE(device.Write(r.data(), 66));
  EXPECT_EQ(device.written.size(), 1u);
  ASSERT_TRUE(device.PushInputReports({Tagged(1, 0)}));

  std::jthread unplugger([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    device.MarkUnplugged();
  });
  ASSERT_EQ(device.Read(r.data(), r.size(), 0), HidReadStatus::kReport);
  // A waiting read learns of the removal.
  EXPECT_EQ(device.Read(r.data(), r.size(), -1), HidReadStatus::kGone);
  unplugger.join();
  // Once unplugged, the device refuses new reports and writes.
  EXPECT_FALSE(device.PushInputReports({Tagged(2, 0)}));
  EXPECT_FALSE(device.Write(r.data(), r.size()));
  EXPECT_EQ(device.written.size(), 1u);

  // Plugged in again, it starts afresh.
  device.MarkPluggedIn();
  // Plugged back in, the read waits and times out instead of reporting removal.
  EXPECT_EQ(device.Read(r.data(), r.size(), 0), HidReadStatus::kTimeout);
}

TEST(SimDeviceTest, BatchesPushedFromSeveralThreadsStayWhole) {
  SimDevice device({0x1234, 0x5678}, 65);
  constexpr int kBatches = 300;
  constexpr uint8_t kBatchSize = 4;
  // A push can fail, so each thread yields and retries until its batch is taken.
  auto pusher = [&](uint8_t source) {
    for (int i = 0; i < kBatches; ++i) {
      std::vector<Report> batch;
      for (uint8_t k = 0; k < kBatchSize; ++k) batch.push_back(Tagged(source, k));
      while (!device.PushInputReports(batch)) std::this_thread::yield();
    }
  };
  std::jthread a(pusher, 1), b(pusher, 2);
  Report r{};
  uint8_t source = 0;
  for (int i = 0; i < 2 * kBatches * kBatchSize; ++i) {
    ASSERT_EQ(device.Read(r.data(), r.size(), 3000), HidReadStatus::kReport);
    // Every fourth report starts a batch, and the three after it come from the same source.
    if (i % kBatchSize == 0) source = r[1];
    ASSERT_EQ(r[1], source);
    ASSERT_EQ(r[2], i % kBatchSize);
  }
  a.join();
  b.join();
}

}  // namespace
}  // namespace kq
