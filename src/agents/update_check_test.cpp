// The daily check: when it is due, what it records, and what the command's
// end prints, against a manifest server on the loopback interface.
#include "agents/update_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "agents/agents_test_support.hpp"
#include "standin/server.hpp"
#include "sys/clock.hpp"

namespace nv::agents {
namespace {

using namespace std::chrono_literals;
using testing::StandInMachine;

constexpr char kPath[] = "/norvanehq/agents/HEAD/.claude-plugin/marketplace.json";
// Newer than the 1.0.0 that the fixture's agent reports, so a completed check has something to
// announce.
const char kManifest[] = R"({"plugins":[{"name":"norvane","version":"1.1.0"}]})";

TEST(UpdateCheckDue, OnceEvery24Hours) {
  StandInMachine m;
  Env env = m.MakeEnv();
  sys::FakeClock clock;
  const auto start = clock.WallNow();
  EXPECT_TRUE(UpdateCheckDue(env, start)) << "never checked";
  ASSERT_TRUE(MarkUpdateChecked(env, start));
  EXPECT_FALSE(UpdateCheckDue(env, start + 23h + 59min));
  EXPECT_TRUE(UpdateCheckDue(env, start + 24h));
  // The difference is minus one hour, which is below 24 hours, so the check is not due.
  EXPECT_FALSE(UpdateCheckDue(env, start - 1h)) << "a check in the future";

  std::string text = m.dir().Read("config/agents/update-check.json");
  EXPECT_TRUE(text.starts_with("{\"checked_at\":\"")) << text;
  // A number where a string belongs is treated like a missing record.
  m.dir().Write("config/agents/update-check.json", "{\"checked_at\": 5}");
  EXPECT_TRUE(UpdateCheckDue(env, start));
}

TEST(RFC3339, RoundTripsWithFractionsAndReadsOffsets) {
  // These seconds are 09:30:00 UTC on 1 March 2026, as the expected text shows.
  auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1772357400)) + 123456789ns;
  EXPECT_EQ(FormatRFC3339(t), "2026-03-01T09:30:00.123456789Z");
  EXPECT_EQ(ParseRFC3339(FormatRFC3339(t)), t);
  // 10:30 at +01:00 is the same moment as 09:30 UTC, and the fraction .5 adds 500 ms.
  EXPECT_EQ(ParseRFC3339("2026-03-01T10:30:00.5+01:00"), std::chrono::system_clock::time_point(std::chrono::seconds(1772357400)) + 500ms);
  // A space in place of the T is refused.
  EXPECT_FALSE(ParseRFC3339("2026-03-01 09:30:00Z"));
}

// Gives each test one agent with an outdated plugin and a manifest server whose answer it can hold
// back. Time for the daily limit comes from the fake clock, while the waits in UpdateCheckTiming
// run in real time.
class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Claude Code with plugin 1.0.0 and no marketplace entry: it won't update by itself.
    m.Agent("claude", R"(echo '[{"id":"norvane@norvane","version":"1.0.0","scope":"user","enabled":true}]')");
    // The handler blocks until the test calls release.set_value(), which lets a test decide
    // whether the answer comes before or after the end of the command. A promise can be set only
    // once, so each test releases it a single time.
    raw.On("GET", kPath, [this](const standin::Recorded&) {
      answer_allowed.wait();
      return standin::Answer{200, "application/json", kManifest};
    });
  }
  // Points the look-up at the local server. The Env is shared because the detached check keeps its
  // own reference to it.
  std::shared_ptr<const Env> MakeEnv() {
    Env env = m.MakeEnv();
    env.hosts.raw = raw.base_url();
    return std::make_shared<const Env>(std::move(env));
  }

  StandInMachine m;
  std::promise<void> release;
  std::shared_future<void> answer_allowed = release.get_future().share();
  // Declared after `answer_allowed`, and so destroyed before it, because the handler waits on that
  // future.
  standin::Server raw;
  sys::FakeClock clock;
  io::StringWriter err;
};

TEST_F(UpdateCheckTest, RecordsTheCheckBeforeTheAnswerAndPrintsTheNotice) {
  auto env = MakeEnv();
  ASSERT_TRUE(MarkUpdateChecked(*env, clock.WallNow()));
  clock.Advance(23h);
  auto finish = StartUpdateCheck(env, clock.WallNow(), err);
  // No check is running yet, so this only makes sure that the later one is answered without delay.
  release.set_value();
  finish(true);
  EXPECT_TRUE(raw.requests().empty()) << "checked 23 hours ago";
  EXPECT_EQ(err.text(), "");

  // Now 25 hours after the record, past the limit of 24.
  clock.Advance(2h);
  const std::string before = m.dir().Read("config/agents/update-check.json");
  finish = StartUpdateCheck(env, clock.WallNow(), err, UpdateCheckTiming{.wait = 20s});
  // StartUpdateCheck writes the record on the calling thread before it returns, so this comparison
  // doesn't race with the background task.
  EXPECT_NE(m.dir().Read("config/agents/update-check.json"), before) << "recorded when it starts";
  EXPECT_FALSE(UpdateCheckDue(*env, clock.WallNow()));
  // Returns as soon as the text arrives; the 20 seconds are an upper limit for slow machines.
  finish(true);
  ASSERT_EQ(raw.requests().size(), 1u);
  EXPECT_EQ(err.text(),
            "\nNorvane plugin 1.1.0 is available for Claude Code (1.0.0). Update with `norvane agents setup`.\n");
}

TEST_F(UpdateCheckTest, ANoticeThatComesTooLateIsDroppedAndTheNextCheckIsADayLater) {
  auto env = MakeEnv();
  auto started = std::chrono::steady_clock::now();
  auto finish = StartUpdateCheck(env, clock.WallNow(), err, UpdateCheckTiming{.wait = 300ms});
  // The answer is still held back here, so the wait of 300 ms must run out. Releasing it only
  // afterwards rules out an early notice.
  finish(true);
  release.set_value();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "hang guard: the end waits only briefly";
  EXPECT_EQ(err.text(), "");
  // The record was made at the start, so 23 hours later is still too early and one more hour
  // reaches exactly 24.
  clock.Advance(23h);
  EXPECT_FALSE(UpdateCheckDue(*env, clock.WallNow()));
  clock.Advance(1h);
  EXPECT_TRUE(UpdateCheckDue(*env, clock.WallNow()));
}

TEST_F(UpdateCheckTest, AFailedLookUpPrintsNothing) {
  release.set_value();
  // The failed look-up makes the check leave an empty text. That still wakes the waiting end,
  // which prints nothing and doesn't sit out its 20 seconds.
  raw.On("GET", kPath, standin::Answer{500, "text/plain", "down"});
  auto finish = StartUpdateCheck(MakeEnv(), clock.WallNow(), err, UpdateCheckTiming{.wait = 20s});
  finish(true);
  EXPECT_EQ(raw.requests().size(), 1u);
  EXPECT_EQ(err.text(), "");
  EXPECT_TRUE(m.Calls("claude").empty()) << "no detection without a version to compare";
}

// Whether the command succeeded or failed, the check's end kills the agent
// commands still running (and what they started): the program exits next.
TEST_F(UpdateCheckTest, TheEndKillsTheCommandsTheCheckStillRuns) {
  release.set_value();
  for (bool succeeded : {true, false}) {
    SCOPED_TRACE(succeeded ? "after a success" : "after a failure");
    // Each round has its own directory, so the second can't pick up process ids from the first.
    const std::filesystem::path pids = m.dir().path() / (succeeded ? "ok" : "failed");
    std::filesystem::create_directories(pids);
    m.Agent("claude", testing::LauncherBody(pids));
    // The short wait lets the successful round give up on the notice while the agent's command is
    // still running.
    auto end = StartUpdateCheck(MakeEnv(), clock.WallNow(), err, UpdateCheckTiming{.wait = 100ms});
    // Both ids are read before the end is called, which proves that the processes had started and
    // that there is something to kill.
    const pid_t launcher = testing::PidWrittenTo(pids / "launcher", 10s);
    const pid_t helper = testing::PidWrittenTo(pids / "helper", 10s);
    ASSERT_GT(launcher, 0) << "detection never ran the agent";
    ASSERT_GT(helper, 0);
    end(succeeded);
    EXPECT_TRUE(testing::EndsWithin(launcher, 5s));
    EXPECT_TRUE(testing::EndsWithin(helper, 5s)) << "what the agent's command started lives on";
    EXPECT_EQ(err.text(), "");
    // The first round recorded its check, so without this step the second would not be due and
    // would start nothing.
    clock.Advance(25h);
  }
}

}  // namespace
}  // namespace nv::agents
