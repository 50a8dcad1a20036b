// The supported agents as data: identifier, display name and executable, and
// the constructor of each one's provider.
#pragma once

#include <array>
#include <string_view>

namespace nv::agents {

struct AgentInfo {
  std::string_view id;
  std::string_view name;
  std::string_view executable;
};

inline constexpr std::array<AgentInfo, 6> kAgents{{
    {"claude", "Claude Code", "claude"},
    {"codex", "Codex", "codex"},
    {"copilot", "GitHub Copilot CLI", "copilot"},
    {"antigravity", "Antigravity CLI", "agy"},
    {"cursor", "Cursor CLI", "cursor-agent"},
    {"kiro", "Kiro CLI", "kiro-cli"},
}};

/// The table row of `id`; the program's own table, so a missing one is a bug.
const AgentInfo& Info(std::string_view id);

}  // namespace nv::agents
