/*
 * Holds one process-wide Clock, real by default. Set swaps in another and returns the old one, so
 * a test can put it back.
 */
#include "ui/clock.h"

#include <chrono>
#include <thread>

#include "link/instrument_link.h"

namespace kq {
namespace {
std::unique_ptr<Clock>& Instance() {
  static std::unique_ptr<Clock> instance = std::make_unique<Clock>();
  return instance;
}
}  // namespace

// Ticks come from the instrument link's GetTickCount.
uint32_t Clock::TickCount() { return kq::GetTickCount(); }

void Clock::Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

QDateTime Clock::CurrentDateTime() { return QDateTime::currentDateTime(); }

Clock& Clock::Get() { return *Instance(); }

std::unique_ptr<Clock> Clock::Set(std::unique_ptr<Clock> clock) {
  std::unique_ptr<Clock> previous = std::move(Instance());
  Instance() = std::move(clock);
  return previous;
}

}  // namespace kq
