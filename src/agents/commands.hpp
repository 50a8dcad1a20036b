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

/// Starts the daily check for a newer plugin before `cmd` runs; the function
/// it returns prints the notice (waiting at most 3 s) once `cmd` succeeded.
std::function<void()> StartPluginUpdateCheck(const cli::Command& cmd, const Frame& frame);

}  // namespace nv::agents
