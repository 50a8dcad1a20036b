/*
 * Drives the model with hand-made messages at chosen times and compares the resulting steps and
 * rendered lines exactly. No thread, terminal or real clock takes part, so elapsed times in the
 * expected text follow from the offsets to kT0 alone. The last test checks the column helpers
 * directly, since the cuts in the rendered lines rest on them.
 */
#include "ui/steps_model.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include "sys/interrupt.hpp"

namespace nv::ui {
namespace {

using namespace std::chrono_literals;
using Time = sys::Clock::SteadyTime;

// Away from the clock's zero, so a step whose start was left at its default would show 1000
// seconds too many.
constexpr Time kT0 = Time{} + 1000s;

TEST(StepsModel, DetailAndEndBeforeAnyBeginChangeNothing) {
  StepsModel m;
  m.Update(DetailMsg{"d"}, kT0);
  m.Update(EndMsg{Error::New("x")}, kT0);
  EXPECT_TRUE(m.steps().empty());
  EXPECT_EQ(m.View(kT0), "");
}

TEST(StepsModel, EndTwiceKeepsTheFirstOutcomeAndEndTime) {
  StepsModel m;
  m.Update(BeginMsg{"T"}, kT0);
  m.Update(EndMsg{}, kT0 + 2s);
  // A late failure must change neither the time nor the success already recorded.
  m.Update(EndMsg{Error::New("late")}, kT0 + 5s);
  ASSERT_EQ(m.steps().size(), 1u);
  EXPECT_EQ(m.steps()[0].end, kT0 + 2s);
  EXPECT_FALSE(m.steps()[0].err);
  // Seen at 9s, the step still shows the 2s it took.
  EXPECT_EQ(m.View(kT0 + 9s), "✔ T  2s\n");
}

TEST(StepsModel, BeginWhileAStepRunsLeavesItRunningAndEndAppliesToTheLast) {
  StepsModel m;
  m.Update(BeginMsg{"A"}, kT0);
  m.Update(BeginMsg{"B"}, kT0 + 1s);
  m.Update(DetailMsg{"b"}, kT0 + 1s);
  m.Update(EndMsg{Error::New("x")}, kT0 + 2s);
  // B has ended by now, and this End must not fall back to A, which is still running.
  m.Update(EndMsg{}, kT0 + 3s);
  ASSERT_EQ(m.steps().size(), 2u);
  EXPECT_TRUE(m.steps()[0].running());
  EXPECT_EQ(m.steps()[0].detail, "");
  EXPECT_EQ(m.steps()[1].end, kT0 + 2s);
  EXPECT_TRUE(m.steps()[1].err);
  // A counts from kT0 to the view, 4s; B ran from 1s to 2s and stays at 1s.
  EXPECT_EQ(m.View(kT0 + 4s), "⣾  A  4s\n✖ B  b · 1s\n");
}

// A step begun at kT0 with detail "d", ended (ok or not) or running, seen at a time.
TEST(StepsModel, ViewLines) {
  struct Case {
    const char* name;
    ViewStyle style;
    // The outer optional says whether End is sent at all, the inner one whether it carries an
    // error: std::nullopt keeps the step running, std::optional<Error>() ends it well.
    std::optional<std::optional<Error>> end;  // the End message at kT0+65s, if any
    std::chrono::nanoseconds seen;
    // Spinner ticks sent before the view; with eight frames, 9 ticks land on the same frame as 1.
    int spins;
    const char* detail;
    const char* want;
  };
  const Case cases[] = {
      {"just begun", {}, std::nullopt, 0s, 0, "", "⣾  Title  0s"},
      {"running 59.9s", {}, std::nullopt, 59900ms, 0, "", "⣾  Title  59s"},
      {"running, next frame", {}, std::nullopt, 2s, 1, "d", "⣽  Title  d · 2s"},
      {"frames cycle", {}, std::nullopt, 2s, 9, "d", "⣽  Title  d · 2s"},
      {"done", {}, std::optional<Error>(), 99s, 0, "d", "✔ Title  d · 1m5s"},
      {"failed, no error text", {}, Error::New("boom"), 99s, 0, "", "✖ Title  1m5s"},
      {"interrupted", {}, sys::InterruptedError(SIGINT).Wrap("ssh"), 99s, 0, "d", "✖ Title  interrupted · 1m5s"},
      {"colour running", {.color = true}, std::nullopt, 2s, 0, "d", "\x1b[36m⣾ \x1b[0m Title  \x1b[2md · 2s\x1b[0m"},
      {"colour done",
       {.color = true},
       std::optional<Error>(),
       99s,
       0,
       "d",
       "\x1b[32m✔\x1b[0m Title  \x1b[2md · 1m5s\x1b[0m"},
      {"colour failed", {.color = true}, Error::New("boom"), 99s, 0, "", "\x1b[31m✖\x1b[0m Title  \x1b[2m1m5s\x1b[0m"},
      // Too narrow: the detail goes, then the title is cut; mark and time stay.
      // Width 12: 11 columns; the marks are one column each, not their three bytes.
      {"detail dropped first", {.width = 16}, std::optional<Error>(), 99s, 0, "d", "✔ Title  1m5s"},
      {"title cut, time kept", {.width = 12}, std::optional<Error>(), 99s, 0, "d", "✔ Tit  1m5s"},
      {"title cut, colour kept",
       {.color = true, .width = 12},
       std::optional<Error>(),
       99s,
       0,
       "d",
       "\x1b[32m✔\x1b[0m Tit  \x1b[2m1m5s\x1b[0m"},
      {"running, title cut", {.width = 10}, std::nullopt, 2s, 0, "d", "⣾  Ti  2s"},
      {"narrower than mark and time", {.width = 6}, std::optional<Error>(), 99s, 0, "d", "✔ Tit"},
      {"wide enough, no cut", {.width = 18}, std::optional<Error>(), 99s, 0, "d", "✔ Title  d · 1m5s"},
      {"control characters", {}, std::nullopt, 0s, 0, "a\nb\x1b[2Jc", "⣾  Title  a b [2Jc · 0s"},
  };
  for (const auto& c : cases) {
    StepsModel m(c.style);
    m.Update(BeginMsg{"Title"}, kT0);
    m.Update(DetailMsg{c.detail}, kT0);
    for (int i = 0; i < c.spins; ++i) m.Update(SpinnerTickMsg{}, kT0);
    // Ended cases show 1m5s although they are viewed at 99s, which proves that the end time counts
    // and not the time of the view.
    if (c.end) m.Update(EndMsg{*c.end}, kT0 + 65s);
    // A tick changes nothing in the model; the elapsed time moves on through the time given to
    // View.
    m.Update(TickMsg{}, kT0 + c.seen);
    EXPECT_EQ(m.View(kT0 + c.seen), std::string(c.want) + "\n") << c.name;
  }
}

// The expected numbers differ from the byte counts: "✔ ok" is six bytes but four columns, and the
// coloured spinner frame counts only its braille character and space.
TEST(StepsModel, ColumnsCountCharactersNotBytesAndSkipEscapes) {
  EXPECT_EQ(DisplayColumns("✔ ok"), 4);
  EXPECT_EQ(DisplayColumns("\x1b[36m⣾ \x1b[0m"), 2);
  EXPECT_EQ(DisplayColumns("漢字"), 4);
  // The second character would need column 4, so one column stays unused.
  EXPECT_EQ(TruncateColumns("漢字", 3), "漢");
  // A text that fits exactly comes back whole.
  EXPECT_EQ(TruncateColumns("abc", 3), "abc");
}

}  // namespace
}  // namespace nv::ui
