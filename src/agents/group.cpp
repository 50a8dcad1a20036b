/*
 * Adds an `agents` command to the root command. A setup hook builds its long description from the
 * list of supported agents, and the set-up and status subcommands are attached before the group's
 * ownership moves to the root.
 */
#include "agents/commands.hpp"
#include "agents/provider.hpp"

namespace nv::agents {

void Register(cli::Command& root, const Frame& frame) {
  auto group = std::make_unique<cli::Command>("agents", "Install the Norvane plugin into coding agents");
  group->setup = [](cli::Command& c) {
    c.long_desc =
        "Install the Norvane plugin (skills, MCP server and feedback hooks) into the coding agents on this machine, "
        "through each agent's own plugin system.\n\nSupported agents: " +
        SupportedIDs() + ".";
  };
  group->AddCommand(agentsSetupCommand(frame));
  group->AddCommand(agentsStatusCommand(frame));
  root.AddCommand(std::move(group));
}

}  // namespace nv::agents
