#include "agents/run_command.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/temp_dir.hpp"

namespace nv::agents {
namespace {

using namespace std::chrono_literals;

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
  };
  for (const auto& c : cases) EXPECT_EQ(errorLine(c.output), c.want) << c.output;
}

class RunCommandTest : public ::testing::Test {
 protected:
  std::string Script(const std::string& body) {
    auto path = dir.Write("tool", "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }
  testing::TempDir dir;
};

TEST_F(RunCommandTest, SuccessGivesStandardOutput) {
  auto out = RunCommand(Context{}, Script("echo \"$@\"; echo noise >&2"), {"a", "b"});
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(*out, "a b\n");
}

TEST_F(RunCommandTest, FailureTakesStandardErrorFirstThenOutputThenTheExitStatus) {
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
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  auto got = RunCommand(Context{.stop = stop.get_token()}, tool, {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), tool + " : context canceled");
}

}  // namespace
}  // namespace nv::agents
