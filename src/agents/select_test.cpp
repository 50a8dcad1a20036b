/*
 * Runs Select against a fixed list of agents and checks which ids it picks, the notice it gives
 * and the wording of its two errors. No real detection takes place here.
 */
#include "agents/select.hpp"

#include <gtest/gtest.h>

namespace nv::agents {
namespace {

// Copilot is the one undetected entry, which lets this list serve both the missing client and the
// undetected caller.
std::vector<AgentStatus> Statuses() {
  return {
      {.Agent = "claude", .Name = "Claude Code", .Detected = true},
      {.Agent = "codex", .Name = "Codex", .Detected = true},
      {.Agent = "copilot", .Name = "GitHub Copilot CLI", .Detected = false},
      {.Agent = "kiro", .Name = "Kiro CLI", .Detected = true},
  };
}

// Keeps the order of the selection, so comparing with `want` checks order as well as membership.
std::vector<std::string> Agents(const Selection& s) {
  std::vector<std::string> ids;
  for (const auto& st : s.statuses) ids.push_back(st.Agent);
  return ids;
}

TEST(Select, ChoosesTheClientTheCallingAgentOrEveryDetectedOne) {
  struct Case {
    std::string client, calling;
    std::vector<std::string> want;
    std::string notice;
  } cases[] = {
      {"", "", {"claude", "codex", "kiro"}, ""},
      {"", "codex", {"codex"},
       "Running inside Codex, so setting up only Codex. Pass --client to set up another agent."},
      {"claude", "codex", {"claude"}, ""},
      {"", "gemini", {"claude", "codex", "kiro"}, ""},
      {"", "copilot", {"claude", "codex", "kiro"}, ""},  // the calling agent is not on PATH
  };
  for (const auto& c : cases) {
    auto got = Select(Statuses(), c.client, c.calling);
    // An ASSERT, because the lines below dereference `got`.
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(Agents(*got), c.want) << c.client << "/" << c.calling;
    EXPECT_EQ(got->notice, c.notice);
  }
}

TEST(Select, AClientThatIsMissingOrUnknownFails) {
  auto missing = Select(Statuses(), "copilot", "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "GitHub Copilot CLI is not installed, or not on PATH");

  // Ids are matched case-sensitively, so "Claude" does not find "claude" and ends as unknown. The
  // list in the message comes from SupportedIDs, not from Statuses().
  auto unknown = Select(Statuses(), "Claude", "");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(),
            "unknown agent \"Claude\"; supported agents: claude, codex, copilot, antigravity, cursor, kiro");
}

TEST(Select, NothingDetectedSelectsNothing) {
  std::vector<AgentStatus> none{{.Agent = "claude", .Name = "Claude Code"}};
  auto got = Select(none, "", "claude");
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->statuses.empty());
  EXPECT_EQ(got->notice, "");
}

}  // namespace
}  // namespace nv::agents
