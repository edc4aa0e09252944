// The millisecond clock and the blocking pause the windows use, replaceable by tests that would
// otherwise wait for real seconds.
#pragma once

#include <QDateTime>
#include <cstdint>
#include <memory>

namespace kq {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint32_t TickCount();
  // Blocks the calling thread; no window messages are handled meanwhile.
  virtual void Sleep(uint32_t ms);
  // The local date and time: the day of the serial log, the time of a record.
  virtual QDateTime CurrentDateTime();

  static Clock& Get();
  static std::unique_ptr<Clock> Set(std::unique_ptr<Clock> clock);
};

// A clock that only moves when it is told to (or when something sleeps on it).
class ManualClock : public Clock {
 public:
  uint32_t TickCount() override { return now; }
  void Sleep(uint32_t ms) override {
    slept += ms;
    now += ms;
  }
  QDateTime CurrentDateTime() override { return date_time; }
  uint32_t now = 1000;
  QDateTime date_time{QDate(2019, 1, 23), QTime(8, 30, 0)};
  uint32_t slept = 0;
};

}  // namespace kq
