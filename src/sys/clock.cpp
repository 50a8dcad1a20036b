/*
 * Supplies the real clock, which forwards to the standard library, and the fake one, whose two
 * times are fields guarded by one mutex. Advance moves both, while SetWall replaces the wall time
 * alone.
 */
#include "sys/clock.hpp"

#include <thread>

namespace nv::sys {
namespace {

class RealClock final : public Clock {
 public:
  WallTime WallNow() const override { return std::chrono::system_clock::now(); }
  SteadyTime SteadyNow() const override { return std::chrono::steady_clock::now(); }
  void Sleep(std::chrono::nanoseconds d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

Clock& SystemClock() {
  // Constructed on first use and trivially: nothing runs at program start.
  static RealClock clock;
  return clock;
}

FakeClock::WallTime FakeClock::WallNow() const {
  std::lock_guard lock(mu_);
  return wall_;
}

FakeClock::SteadyTime FakeClock::SteadyNow() const {
  std::lock_guard lock(mu_);
  return steady_;
}

void FakeClock::Advance(std::chrono::nanoseconds d) {
  std::lock_guard lock(mu_);
  // The casts are needed where a clock's tick is coarser than a nanosecond; a remainder below one
  // tick is then dropped.
  wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
  steady_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
}

void FakeClock::SetWall(WallTime t) {
  std::lock_guard lock(mu_);
  wall_ = t;
}

}  // namespace nv::sys
