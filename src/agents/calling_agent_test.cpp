/*
 * Runs CallingAgent and InteractiveHuman against made-up environments, so the variables of the
 * test run itself have no influence. A table of cases covers the order of the rules, the fallbacks
 * and empty values; single checks cover the conditions for a person at a terminal.
 */
#include "agents/calling_agent.hpp"

#include <gtest/gtest.h>

#include <map>

namespace nv::agents {
namespace {

// The returned function keeps its own copy of the map, so it stays valid after the argument is
// gone. A missing variable reads as an empty string, just like one set to nothing.
GetenvFunc Vars(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) {
    auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };
}

TEST(CallingAgent, TheFirstMatchingRuleNamesTheAgent) {
  // Rows with two variables pin down precedence: CLAUDECODE beats CODEX_THREAD_ID but loses to
  // ANTIGRAVITY_CONVERSATION_ID, which stands earlier in the rules.
  struct Case {
    std::map<std::string, std::string> vars;
    bool stdin_terminal;
    std::string want;
  } cases[] = {
      {{}, false, ""},
      {{{"CLAUDECODE", "1"}, {"CODEX_THREAD_ID", "t"}}, false, "claude"},
      {{{"ANTIGRAVITY_CONVERSATION_ID", "c"}, {"CLAUDECODE", "1"}}, false, "antigravity"},
      {{{"CODEX_SANDBOX", "seatbelt"}}, false, "codex"},
      {{{"CODEX_CI", "1"}}, true, "codex"},
      {{{"COPILOT_AGENT_SESSION_ID", "s"}}, false, "copilot"},
      {{{"CURSOR_INVOKED_AS", "cursor-agent"}}, false, "cursor"},
      {{{"KIRO_SESSION_ID", "k"}}, true, "kiro"},
      {{{"TERM_PROGRAM", "kiro"}}, false, "kiro"},
      {{{"TERM_PROGRAM", "kiro"}}, true, ""},  // a person in Kiro's own terminal
      {{{"TERM_PROGRAM", "Kiro"}}, false, ""},
      {{{"GEMINI_CLI", "1"}, {"CLAUDE_CODE_ENTRYPOINT", "cli"}}, false, "gemini"},
      {{{"HERMES_AGENT", "1"}}, false, "hermes"},
      {{{"CLAUDE_CODE_ENTRYPOINT", "cli"}, {"AI_AGENT", "x"}}, false, "claude"},
      {{{"CODEX_INTERNAL_ORIGINATOR_OVERRIDE", "vscode"}}, false, "codex"},
      {{{"AI_AGENT", "  goose \t"}, {"AGENT", "amp"}}, false, "goose"},
      {{{"AI_AGENT", "   "}, {"AGENT", "amp"}}, false, "amp"},
      {{{"CLAUDECODE", ""}}, false, ""},  // set but empty does not count
  };
  for (const auto& c : cases) {
    // The failure message spells out the variables, since the expectation is shared by all rows
    // and its line doesn't tell which one failed.
    std::string names;
    for (const auto& [k, v] : c.vars) names += k + "=" + v + " ";
    EXPECT_EQ(CallingAgent(Vars(c.vars), c.stdin_terminal), c.want) << names << "terminal=" << c.stdin_terminal;
  }
}

TEST(InteractiveHuman, NeedsBothTerminalsNoCIAndNoAgent) {
  EXPECT_TRUE(InteractiveHuman(Vars({}), true, true));
  EXPECT_TRUE(InteractiveHuman(Vars({{"TERM_PROGRAM", "kiro"}}), true, true));
  // Each case from here on differs from the first, all-true one in a single input, so a failure
  // points at the condition that broke.
  EXPECT_FALSE(InteractiveHuman(Vars({}), false, true));
  EXPECT_FALSE(InteractiveHuman(Vars({}), true, false));
  EXPECT_FALSE(InteractiveHuman(Vars({{"CI", "true"}}), true, true));
  EXPECT_FALSE(InteractiveHuman(Vars({{"GEMINI_CLI", "1"}}), true, true));
}

}  // namespace
}  // namespace nv::agents
