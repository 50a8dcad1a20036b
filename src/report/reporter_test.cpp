/*
 * Checks how durations are spelled and what Plain writes for a step that succeeds, fails or is
 * interrupted. A fake clock supplies the elapsed time and a string writer collects the lines, so
 * whole outputs are compared without waiting.
 */
#include <gtest/gtest.h>

#include "report/reporter.hpp"

#include <csignal>

#include "sys/interrupt.hpp"

namespace nv::report {
namespace {

using namespace std::chrono_literals;

TEST(DurationText, LargestUnitFirstWholeSecondsOnly) {
  struct Case {
    std::chrono::nanoseconds d;
    const char* want;
  };
  // 59900ms is cut to 59s, not rounded up to a minute. 3603s has no full minute left after the
  // hour, yet "0m" stays because hours are shown.
  const Case cases[] = {
      {0s, "0s"}, {45s, "45s"}, {59900ms, "59s"}, {60s, "1m0s"}, {125s, "2m5s"}, {3603s, "1h0m3s"}, {-3s, "0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(DurationText(c.d), c.want) << c.d.count() << "ns";
}

TEST(Plain, OneLinePerEventWithTheElapsedTimeAndNoErrorText) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds took;
    std::optional<Error> err;
    const char* want;
  };
  const Case cases[] = {
      {"done", 65s, std::nullopt, "==> T\n    d\n    done in 1m5s\n"},
      {"failed", 2700ms, Error::New("refused"), "==> T\n    d\n    failed after 2s\n"},
      {"interrupted", 3s, sys::InterruptedError(SIGINT).Wrap("ssh: apt-get"),
       "==> T\n    d\n    interrupted after 3s\n"},
  };
  for (const auto& c : cases) {
    sys::FakeClock clock;
    io::StringWriter out;
    Plain plain(&out, &clock);
    plain.Begin("T");
    plain.Detail("d");
    // Must fall between Begin, which stores the start time, and End, which subtracts it.
    clock.Advance(c.took);
    plain.End(c.err);
    EXPECT_EQ(out.text(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace nv::report
