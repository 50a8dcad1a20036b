/*
 * Checks that the fake clock moves by exactly the amounts given, and that the system clock follows
 * the machine's and really sleeps.
 */
#include "sys/clock.hpp"

#include <gtest/gtest.h>

namespace nv::sys {
namespace {

using namespace std::chrono_literals;

TEST(FakeClock, MovesOnlyWhenAdvancedAndSleepingAdvancesIt) {
  FakeClock clock(Clock::WallTime{} + 1000s);
  Clock& seen = clock;  // as code under test sees it
  auto steady = seen.SteadyNow();
  EXPECT_EQ(seen.WallNow(), Clock::WallTime{} + 1000s);

  // Taken from the real clock, since the fake one would show an hour gone whether or not the
  // thread had blocked.
  auto started = std::chrono::steady_clock::now();
  seen.Sleep(1h);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << "a fake sleep must not wait";
  EXPECT_EQ(seen.SteadyNow() - steady, 1h);
  EXPECT_EQ(seen.WallNow(), Clock::WallTime{} + 1000s + 1h);

  clock.Advance(250ms);
  EXPECT_EQ(seen.SteadyNow() - steady, 1h + 250ms);

  // Setting the wall time, as when the system clock is changed, leaves intervals alone.
  clock.SetWall(Clock::WallTime{});
  EXPECT_EQ(seen.WallNow(), Clock::WallTime{});
  EXPECT_EQ(seen.SteadyNow() - steady, 1h + 250ms);
}

TEST(SystemClock, SleepsForRealAndKeepsTheMachinesTime) {
  Clock& clock = SystemClock();
  auto wall = std::chrono::system_clock::now();
  // Bounded on both sides because the machine's wall time may be adjusted between the two
  // readings.
  EXPECT_LT(clock.WallNow() - wall, 5s);
  EXPECT_GT(clock.WallNow() - wall, -5s);
  auto before = clock.SteadyNow();
  clock.Sleep(20ms);
  // Only a lower bound: a sleep may overrun on a busy machine.
  EXPECT_GE(clock.SteadyNow() - before, 20ms);
}

}  // namespace
}  // namespace nv::sys
