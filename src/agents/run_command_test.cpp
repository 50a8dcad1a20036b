/*
 * Runs small shell scripts through RunCommand and checks what comes back: standard output on
 * success, otherwise one telling line. Most process tests start real programs, since what matters
 * is which processes are still alive afterwards; a fake runner serves to look at the request
 * itself. The fixture gives each test a scratch directory, through which scripts hand back their
 * process ids. The sleeps in the scripts are far longer than the limits set on them, so a command
 * that isn't ended shows up as a failure.
 */
#include "agents/run_command.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "agents/agents_test_support.hpp"
#include "support/temp_dir.hpp"

namespace nv::agents {
namespace {

using namespace std::chrono_literals;
using testing::EndsWithin;

TEST(ErrorLine, PicksTheLineThatNamesTheFailure) {
  struct Case {
    std::string output, want;
  } cases[] = {
      {"warning: cache is old\nError: marketplace not found\n", "Error: marketplace not found"},
      {"fetching\r\nclone failed for norvane\r\nbye\n", "clone failed for norvane"},
      {"one\n\n  two  \n\n", "two"},
      {"✖ Error: no such plugin", "Error: no such plugin"},
      {"-> errors are words too\nlast line", "last line"},  // "errors" is not the word "error"
      {"ERROR happened", "ERROR happened"},
      {"   \n\t\n", ""},
      {"!!!", ""},
      {"", ""},
      // Letters and digits of every script stay; symbols and punctuation go.
      {"✖ Échec : impossible", "Échec : impossible"},
      {"Ошибка 5", "Ошибка 5"},
      {"→ 错误：无法连接", "错误：无法连接"},
      {"«ελληνικά»", "ελληνικά»"},
      {"— ٣ دقائق", "٣ دقائق"},  // an Arabic-Indic digit
      {"\xff\xfe\xc3 broken bytes", "broken bytes"},
      {"★☆ ✔", ""},
  };
  // Symbols are stripped from the front only, which is why the closing » stays. "!!!" is the last
  // non-empty line but holds no letter or digit, so nothing of it is left, and RunProgram would go
  // on to its next source.
  for (const auto& c : cases) EXPECT_EQ(errorLine(c.output), c.want) << c.output;
}

class RunCommandTest : public ::testing::Test {
 protected:
  std::string Script(const std::string& body) {
    auto path = dir.Write("tool", "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }
  /// The pid a script wrote to `name` in the scratch directory.
  pid_t PidFrom(const std::string& name) const {
    std::string text = dir.Read(name);
    return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
  }
  std::string In(const std::string& name) const { return "'" + (dir.path() / name).string() + "'"; }
  nv::testing::TempDir dir;
};

TEST_F(RunCommandTest, SuccessGivesStandardOutput) {
  auto out = RunCommand(Context{}, Script("echo \"$@\"; echo noise >&2"), {"a", "b"});
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(*out, "a b\n");
}

TEST_F(RunCommandTest, FailureTakesStandardErrorFirstThenOutputThenTheExitStatus) {
  // The line on standard error holds neither "error" nor "failed" as a word, yet wins over "Error:
  // from out": standard output is searched only when standard error gives no line.
  auto err = RunCommand(Context{}, Script("echo 'Error: from out'; echo 'note'; echo 'fatal: from err' >&2; exit 2"), {});
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().text(), "fatal: from err");

  auto out = RunCommand(Context{}, Script("echo 'install failed: offline'; exit 1"), {});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "install failed: offline");

  const std::string tool = Script("exit 3");
  auto silent = RunCommand(Context{}, tool, {"plugin", "list"});
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().text(), tool + " plugin list: exit status 3");
}

TEST_F(RunCommandTest, ACommandPastItsTimeOutEndsWithTheDeadlineError) {
  // exec puts sleep in the shell's place, so there is one process to end. The "started" line must
  // not become the error: a time-out is reported before the output is searched.
  const std::string tool = Script("echo started; exec sleep 30");
  auto started = std::chrono::steady_clock::now();
  auto got = run(Context{}, Env{.Run = [](const Context& ctx, const std::string& name,
                                          const std::vector<std::string>& args) { return RunCommand(ctx, name, args); }},
                 300ms, tool, {"x"});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), tool + " x: context deadline exceeded");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "hang guard";
}

TEST_F(RunCommandTest, AStoppedContextKillsTheCommand) {
  std::stop_source stop;
  const std::string tool = Script("exec sleep 30");
  std::jthread stopper([&stop] {
    // Gives the command time to start. A stop before that would be answered by the check ahead of
    // the run, with the same text but nothing killed.
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  auto got = RunCommand(Context{.stop = stop.get_token()}, tool, {});
  ASSERT_FALSE(got);
  // The blank before the colon comes from joining the name and an empty argument list.
  EXPECT_EQ(got.error().text(), tool + " : context canceled");
}

TEST_F(RunCommandTest, AgentCommandsLeadTheirOwnProcessGroup) {
  // Field 5 of /proc/<pid>/stat is the process group.
  auto ids = RunCommand(Context{}, Script("echo $$ $(cut -d' ' -f5 /proc/$$/stat)"), {});
  ASSERT_TRUE(ids) << ids.error().text();
  // The pid and the group are equal only for the leader of a group. Field 5 is found by counting
  // blanks, which works because the script's name in field 2, (tool), has none.
  std::istringstream words(*ids);
  std::string pid, group;
  words >> pid >> group;
  EXPECT_EQ(pid, group) << *ids;

  sys::FakeProcessRunner fake;
  fake.results.push_back(sys::ProcessResult{.exit_code = 0, .out = "[]"});
  ASSERT_TRUE(RunCommand(Context{}, "claude", {"plugin", "list"}, fake));
  ASSERT_EQ(fake.runs.size(), 1u);
  EXPECT_TRUE(fake.runs[0].own_group);
  EXPECT_TRUE(fake.runs[0].exit_grace.has_value());
}

// A launcher that starts the real program and waits for it, as npm's shim
// does: ending the command must end both, however it is ended.
TEST_F(RunCommandTest, EndingACommandEndsWhatItStarted) {
  for (bool by_stop : {false, true}) {
    SCOPED_TRACE(by_stop ? "stopped" : "timed out");
    const std::string tool = Script(testing::LauncherBody(dir.path()));
    std::stop_source stop;
    std::jthread stopper([&stop, by_stop] {
      std::this_thread::sleep_for(300ms);
      if (by_stop) stop.request_stop();
    });
    Context ctx{.stop = stop.get_token()};
    // Both rounds last about 300 ms: in one the stop request ends the command, in the other the
    // context's own time limit does, and the stopper wakes without asking for anything.
    auto got = RunCommand(by_stop ? ctx : ctx.WithTimeout(300ms), tool, {"x"});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), tool + " x: " + (by_stop ? "context canceled" : "context deadline exceeded"));
    const pid_t launcher = PidFrom("launcher"), helper = PidFrom("helper");
    ASSERT_GT(launcher, 0);
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(EndsWithin(launcher, 5s));
    EXPECT_TRUE(EndsWithin(helper, 5s)) << "the program the launcher started lives on";
  }
}

TEST_F(RunCommandTest, ABackgroundProcessHoldingTheOutputDoesNotTurnSuccessIntoATimeOut) {
  // The background sleep inherits standard output and keeps the pipe open for 41 seconds. The
  // limit of 5 seconds lies well above the 300 ms of reading allowed after the exit and well below
  // 41, so reading to the end of the pipe would time out.
  const std::string tool = Script("sleep 41 &\necho $! > " + In("leftover") + "\necho '[]'\nexit 0\n");
  auto got = RunCommand(Context{}.WithTimeout(5s), tool, {"plugin", "list", "--json"});
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, "[]\n");
  const pid_t leftover = PidFrom("leftover");
  ASSERT_GT(leftover, 0);
  EXPECT_TRUE(EndsWithin(leftover, 5s)) << "what held the output was left running";
}

TEST_F(RunCommandTest, AFileThatIsNoProgramIsNotRunThroughTheShell) {
  // Executable, no "#!", no valid format: a shell would run the second line.
  auto path = dir.Write("garbage", std::string("\x01\x02\xff not a program\ntouch ") + In("ran") + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  auto got = RunCommand(Context{}, path.string(), {"plugin", "list"});
  ASSERT_FALSE(got);
  // The failure comes from the runner, which could not start the file, so the message is the
  // command line followed by the runner's text, with no exit status.
  EXPECT_EQ(got.error().text(), path.string() + " plugin list: fork/exec " + path.string() + ": not an executable");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ran")) << "its bytes were run as a script";
}

}  // namespace
}  // namespace nv::agents
