/*
 * Checks how version strings are read and compared, then runs a mixed set of agent statuses
 * through Outdated and passes its result to UpdateNotice, covering the path from records to the
 * notice text.
 */
#include "agents/versions.hpp"

#include <gtest/gtest.h>

namespace nv::agents {
namespace {

TEST(Versions, OlderComparesNumberByNumber) {
  // Missing numbers count as zero, so 1.2 and 1.2.0 are equal, and a suffix such as -rc.1 isn't
  // compared. Text that can't be read gives false on either side.
  struct Case {
    std::string a, b;
    bool older;
  } cases[] = {
      {"v1.2", "1.10.0", true},   {"1.10.0", "v1.2", false},     {"1.2.0", "1.2", false},
      {"1.2", "1.2.0", false},    {"1.2.0-rc.1", "1.2.0", false}, {"1.2.0", "1.2.0-beta", false},
      {"1.0.0", "1.1.0", true},   {" 1.9 ", "2", true},           {"1.x", "2.0", false},
      {"2.0", "1.x", false},      {"", "1.0", false},             {"1..2", "3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(olderVersion(c.a, c.b), c.older) << c.a << " < " << c.b;
  EXPECT_EQ(parseVersion("v3.04.1-x"), (std::vector<long long>{3, 4, 1}));
  EXPECT_FALSE(parseVersion("v"));
}

TEST(Versions, OnlyPluginsTheAgentDoesNotUpdateAreOutdated) {
  // Kiro already has the latest version and Cursor isn't installed. Copilot leaves AutoUpdate
  // unset and isn't reported either, so the value has to be an explicit false.
  std::vector<AgentStatus> statuses{
      {.Agent = "claude", .Name = "Claude Code", .Installed = true, .Version = "1.0.0", .AutoUpdate = false},
      {.Agent = "codex", .Name = "Codex", .Installed = true, .Version = "1.0.0", .AutoUpdate = true},
      {.Agent = "copilot", .Name = "GitHub Copilot CLI", .Installed = true, .Version = "1.0.0"},
      {.Agent = "kiro", .Name = "Kiro CLI", .Installed = true, .Version = "1.1.0", .AutoUpdate = false},
      {.Agent = "cursor", .Name = "Cursor CLI", .Installed = false, .Version = "0.1", .AutoUpdate = false},
      {.Agent = "antigravity", .Name = "Antigravity CLI", .Installed = true, .Version = "0.9", .AutoUpdate = false},
  };
  auto outdated = Outdated(statuses, "1.1.0");
  ASSERT_EQ(outdated.size(), 2u);
  EXPECT_EQ(outdated[0].Agent, "claude");
  EXPECT_EQ(outdated[1].Agent, "antigravity");
  EXPECT_EQ(UpdateNotice(outdated, "1.1.0"),
            "Norvane plugin 1.1.0 is available for Claude Code (1.0.0), Antigravity CLI (0.9). Update with "
            "`norvane agents setup`.");
  EXPECT_EQ(UpdateNotice({}, "1.1.0"), "");
}

}  // namespace
}  // namespace nv::agents
