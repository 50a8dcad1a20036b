/*
 * Checks the address and path comparisons, then drives sync through an Env whose Run stores each
 * command line and starts no process. One table pins the exact commands and the returned flag for
 * four combinations of input; the other makes one step fail at a time and pins the error text.
 */
#include "agents/marketplace_sync.hpp"

#include <gtest/gtest.h>

namespace nv::agents {
namespace {

TEST(SameRepoURL, IgnoresCaseASlashAndGitSuffix) {
  const std::string url = "https://github.com/norvanehq/agents";
  for (const char* same : {"https://github.com/norvanehq/agents.git", "https://github.com/norvanehq/agents/",
                           "HTTPS://GITHUB.COM/NorvaneHQ/Agents", "  https://github.com/norvanehq/agents.git/ "})
    EXPECT_TRUE(sameRepoURL(same, url)) << same;
  // One of the two trailing slashes is dropped, so "agents/" is left and still differs from
  // "agents".
  for (const char* other : {"https://github.com/norvanehq/agents2", "", "https://github.com/norvanehq/agents//"})
    EXPECT_FALSE(sameRepoURL(other, url)) << other;
}

TEST(SamePath, ComparesCleanedPaths) {
  EXPECT_TRUE(samePath("/src/agents/", "/src/agents"));
  EXPECT_TRUE(samePath("/src/./x/../agents", "/src/agents"));
  EXPECT_FALSE(samePath("/src/Agents", "/src/agents"));
}

// Records each command and answers from a script by its first differing word.
struct Recorder {
  std::vector<std::string> calls;
  std::string fail_on;
  Env env() {
    Env e;
    // The lambda keeps a pointer to this Recorder, so the Recorder must outlive the Env and must
    // not move; the tests declare rec before env for that reason.
    e.Run = [this](const Context&, const std::string& name, const std::vector<std::string>& args) -> Result<std::string> {
      std::string line = name;
      for (const auto& a : args) line += " " + a;
      calls.push_back(line);
      // The call is stored before this check, so a failed command is recorded too. An empty
      // fail_on is tested apart because find("") matches at position 0 and would fail each
      // command.
      if (!fail_on.empty() && line.find(fail_on) != std::string::npos) return Fail("Error: boom");
      return std::string();
    };
    return e;
  }
};

TEST(MarketplaceSync, RefreshesReplacesOrAdds) {
  const MarketplaceCLI copilot{"copilot", "update", {"--force"}};
  // The second row expects no command at all: a local checkout that is already registered needs no
  // refresh. The third needs two commands in order, and the configured "--force" goes on the
  // remove only.
  struct Case {
    bool registered, same;
    std::string local;
    std::vector<std::string> want;
    bool added;
  } cases[] = {
      {true, true, "", {"copilot plugin marketplace update norvane"}, false},
      {true, true, "/src", {}, false},
      {true, false, "",
       {"copilot plugin marketplace remove norvane --force", "copilot plugin marketplace add norvanehq/agents"}, true},
      {false, false, "/src", {"copilot plugin marketplace add /src"}, true},
  };
  for (const auto& c : cases) {
    Recorder rec;
    Env env = rec.env();
    auto added = copilot.sync(Context{}, env, c.registered, c.same, c.local, "norvanehq/agents");
    ASSERT_TRUE(added) << added.error().text();
    EXPECT_EQ(*added, c.added);
    EXPECT_EQ(rec.calls, c.want);
  }
}

TEST(MarketplaceSync, FailuresNameTheStep) {
  const MarketplaceCLI codex{"codex", "upgrade", {}};
  // Each fail_on word occurs in the command of the step it stands for. In the "remove" row the
  // first of two commands fails, so the error names the removal and not the add.
  struct Case {
    bool registered, same;
    std::string fail_on, want;
  } cases[] = {
      {true, true, "upgrade", "refreshing the marketplace: Error: boom"},
      {true, false, "remove", "removing the marketplace registered from another source: Error: boom"},
      {false, false, "add", "adding the marketplace: Error: boom"},
  };
  for (const auto& c : cases) {
    Recorder rec;
    rec.fail_on = c.fail_on;
    Env env = rec.env();
    auto added = codex.sync(Context{}, env, c.registered, c.same, "", "norvanehq/agents");
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().text(), c.want);
  }
}

}  // namespace
}  // namespace nv::agents
