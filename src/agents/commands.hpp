// The `agents` command group, the set-up offered after a browser login, and
// the daily check for a newer plugin.
#pragma once

#include <functional>
#include <memory>

#include "agents/frame.hpp"
#include "cli/command.hpp"

namespace nv::agents {

/// Adds `agents` with `setup` and `status` under `root`; they keep a copy of `frame`.
void Register(cli::Command& root, const Frame& frame);

std::unique_ptr<cli::Command> agentsSetupCommand(const Frame& frame);
std::unique_ptr<cli::Command> agentsStatusCommand(const Frame& frame);

/// After an interactive login: offers to set up the agents that lack the plugin.
void OfferAgentSetup(const Frame& frame);

/// Starts the daily check for a newer plugin before `cmd` runs. The function it
/// returns is called when `cmd` has ended, told whether it succeeded: after a
/// success it prints the notice (waiting at most 3 s); either way it kills the
/// agent commands the check still runs before it returns.
std::function<void(bool command_succeeded)> StartPluginUpdateCheck(const cli::Command& cmd, const Frame& frame);

}  // namespace nv::agents
