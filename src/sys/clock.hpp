// Time behind an interface: code that waits or stamps times can be tested
// without real waiting, by advancing a fake clock instead.
#pragma once

#include <chrono>
#include <mutex>

namespace nv::sys {

class Clock {
 public:
  using WallTime = std::chrono::system_clock::time_point;
  using SteadyTime = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  /// Calendar time, for expiries and time stamps.
  virtual WallTime WallNow() const = 0;
  /// Monotonic time, for deadlines and intervals.
  virtual SteadyTime SteadyNow() const = 0;
  /// Blocks the calling thread for `d`.
  virtual void Sleep(std::chrono::nanoseconds d) = 0;
};

/// The machine's clocks. One shared instance; it holds no state.
Clock& SystemClock();

/// A clock that moves only when told to; sleeping on it advances it at once.
/// Safe to share between threads.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(WallTime wall = WallTime{} + std::chrono::hours(24 * 365 * 50)) : wall_(wall) {}

  WallTime WallNow() const override;
  SteadyTime SteadyNow() const override;
  void Sleep(std::chrono::nanoseconds d) override { Advance(d); }

  /// Moves both the wall and the steady time forward by `d`.
  void Advance(std::chrono::nanoseconds d);
  /// Sets the wall time; the steady time does not move (as when the system clock is set).
  void SetWall(WallTime t);

 private:
  mutable std::mutex mu_;
  WallTime wall_;
  SteadyTime steady_{};
};

}  // namespace nv::sys
