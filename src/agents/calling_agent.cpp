/*
 * Works out from environment variables, read through the caller's getenv, whether a coding agent
 * started the program. CallingAgent tries an ordered rule table, then variables with a fixed
 * answer, then variables whose trimmed value is the answer. InteractiveHuman asks it last, after
 * the terminal and CI checks.
 */
#include "agents/calling_agent.hpp"

#include <array>
#include <string_view>
#include <vector>

namespace nv::agents {
namespace {

// Empty `vars` mark the rule that tests the value of TERM_PROGRAM instead of looking for a
// non-empty variable.
struct Rule {
  std::vector<std::string> vars;
  std::string agent;
};

// First match wins; the order settles agents started inside one another.
const std::array<Rule, 13>& Rules() {
  // Keep the count exact: a larger one adds empty rules, which would take the TERM_PROGRAM branch
  // and return an empty agent.
  static const std::array<Rule, 13> rules{{
      {{"ANTIGRAVITY_CLI_ALIAS", "ANTIGRAVITY_CONVERSATION_ID"}, "antigravity"},
      {{"CLAUDECODE"}, "claude"},
      {{"CODEX_SANDBOX", "CODEX_THREAD_ID", "CODEX_SANDBOX_NETWORK_DISABLED", "CODEX_CI"}, "codex"},
      {{"COPILOT_CLI", "COPILOT_AGENT_SESSION_ID"}, "copilot"},
      {{"CURSOR_AGENT", "CURSOR_INVOKED_AS"}, "cursor"},
      {{"KIRO_SESSION_ID"}, "kiro"},
      {{}, "kiro"},  // TERM_PROGRAM, handled apart
      {{"GEMINI_CLI"}, "gemini"},
      {{"CLINE_ACTIVE"}, "cline"},
      {{"GROK_AGENT", "GROK_SESSION_ID"}, "grok"},
      {{"OPENCODE"}, "opencode"},
      {{"OPENCLAW_SHELL"}, "openclaw"},
      {{"HERMES_AGENT"}, "hermes"},
  }};
  return rules;
}

std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n\v\f");
  return s.substr(b, e - b + 1);
}

}  // namespace

std::string CallingAgent(const GetenvFunc& getenv, bool stdin_terminal) {
  for (const Rule& rule : Rules()) {
    if (rule.vars.empty()) {
      // Kiro's built-in terminal sets this too: a person typing there has input on a terminal.
      if (getenv("TERM_PROGRAM") == "kiro" && !stdin_terminal) return rule.agent;
      continue;
    }
    for (const std::string& var : rule.vars)
      if (!getenv(var).empty()) return rule.agent;
  }
  // These come after the whole table, so GEMINI_CLI together with CLAUDE_CODE_ENTRYPOINT still
  // gives "gemini".
  if (!getenv("CLAUDE_CODE_ENTRYPOINT").empty()) return "claude";
  if (!getenv("CODEX_INTERNAL_ORIGINATOR_OVERRIDE").empty()) return "codex";
  // A value of blanks counts as empty, so AI_AGENT="   " falls through to AGENT.
  for (const char* var : {"AI_AGENT", "AGENT"})
    if (std::string v = Trimmed(getenv(var)); !v.empty()) return v;
  return "";
}

bool InteractiveHuman(const GetenvFunc& getenv, bool stdin_terminal, bool stdout_terminal) {
  if (!stdin_terminal || !stdout_terminal) return false;
  if (!getenv("CI").empty()) return false;
  // Standard input is known to be a terminal here, so TERM_PROGRAM=kiro alone doesn't count as an
  // agent.
  return CallingAgent(getenv, true).empty();
}

}  // namespace nv::agents
