// The millisecond clock and the blocking pause the windows use, replaceable by tests that would
// otherwise wait for real seconds.
#pragma once

#include <cstdint>
#include <memory>

namespace kq {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint32_t TickCount();
  // Blocks the calling thread; no window messages are handled meanwhile.
  virtual void Sleep(uint32_t ms);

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
  uint32_t now = 1000;
  uint32_t slept = 0;
};

}  // namespace kq
