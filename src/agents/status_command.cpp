/*
 * Detects every supported agent and writes the statuses in one of three forms: the short JSON, the
 * document given to the frame's renderer, or a table. Detection is the same for each form. It
 * changes no agent, and an agent that is not found is no error.
 */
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
    // -o json or yaml and -q take the document as every other command's result
    // does; --json stays the short way to it.
    const std::string format = frame.config != nullptr ? frame.config->GetString("output-format") : "";
    // Without a config both tests are false and the table is printed. A query alone is enough to
    // choose the document, whatever the output format.
    const bool machine =
        format == "json" || format == "yaml" || (frame.config != nullptr && !frame.config->GetString("query").empty());
    if (c.Flags().Lookup("json")->bool_value()) {
      writeJSON(out, statuses);
    } else if (machine && frame.render) {
      // A rendering error becomes the command's result. Without a renderer, even a machine format
      // falls back to the table.
      if (auto st = frame.render(statusDocument(statuses)); !st) return st;
    } else {
      printAgentStatus(out, statuses);
    }
    out.Flush();
    return {};
  };
  return cmd;
}

}  // namespace nv::agents
