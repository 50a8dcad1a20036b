// Attaches the add-node command to the command tree with the program's real
// parts: the API operations, the token source, provisioning over SSH, the
// step reporter and the system clock.
#pragma once

#include "api/runtime.hpp"
#include "auth/registry.hpp"
#include "auth/token.hpp"
#include "cli/command.hpp"
#include "nodes/add_node.hpp"
#include "output/logger.hpp"

namespace nv::nodes {

/// The command's parts as the program has them: the SSH connection, provisioning,
/// the step reporter and the cluster client, with the program's token source and log.
AddNodeDeps ProgramDeps(api::Runtime& runtime, auth::AuthRegistry& auth, auth::AuthWorld& world,
                        output::Logger& logger);

/// Adds `add-self-managed-node` under the `clusters` group (which must exist: a
/// missing group is a programming error, std::logic_error).
void Register(cli::Command& root, api::Runtime& runtime, AddNodeDeps deps);

}  // namespace nv::nodes
