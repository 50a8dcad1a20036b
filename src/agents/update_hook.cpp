#include "agents/commands.hpp"
#include "agents/update_check.hpp"

namespace nv::agents {

std::function<void(bool)> StartPluginUpdateCheck(const cli::Command& cmd, const Frame& frame) {
  // The agents commands show the versions themselves.
  std::string path = cmd.CommandPath();
  size_t first = path.find(' ');
  if (first != std::string::npos) {
    std::string_view second = std::string_view(path).substr(first + 1);
    second = second.substr(0, second.find(' '));
    if (second == "agents") return [](bool) {};
  }
  // Machine callers (kubectl, Docker, MCP clients, CI) never see a notice.
  if (!frame.Human()) return [](bool) {};
  auto env = agentsEnv(frame);
  if (!env) return [](bool) {};
  return StartUpdateCheck(std::make_shared<const Env>(std::move(*env)), frame.clock->WallNow(), *frame.streams.err);
}

}  // namespace nv::agents
