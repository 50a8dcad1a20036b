#include "agents/commands.hpp"
#include "agents/print.hpp"
#include "agents/provider.hpp"

namespace nv::agents {

std::unique_ptr<cli::Command> agentsStatusCommand(const Frame& frame) {
  auto cmd = std::make_unique<cli::Command>("status", "Show which coding agents have the Norvane plugin");
  cmd->args = cli::NoArgs();
  cmd->silence_usage = true;
  cmd->setup = [](cli::Command& c) { c.Flags().AddBool("json", "", false, "Print the status as JSON"); };
  cmd->run = [frame](cli::Command& c, const cli::Args&) -> Status {
    auto env = agentsEnv(frame);
    if (!env) return std::unexpected(env.error());
    Providers providers = AllProviders(*env);
    std::vector<AgentStatus> statuses = DetectAll(Context{}, providers);
    io::Writer& out = *frame.streams.out;
    if (c.Flags().Lookup("json")->bool_value()) {
      writeJSON(out, statuses);
    } else {
      printAgentStatus(out, statuses);
    }
    out.Flush();
    return {};
  };
  return cmd;
}

}  // namespace nv::agents
