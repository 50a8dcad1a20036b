// The catalogue as commands: one group command per group, one command per
// operation with its usage, descriptions, argument rule, flags and run action.
#pragma once

#include <functional>

#include "api/runtime.hpp"
#include "cli/command.hpp"

namespace nv::api {

/// Sets the root's descriptions, attaches the groups and every operation.
/// `extra_flags` adds the per-command extra flags after an operation's own.
void openapiRegister(cli::Command& root, const Runtime& rt,
                     const std::function<void(cli::Command&)>& extra_flags = {});

/// Completion of a hand-written command's arguments as the operation `key`
/// completes its own: `clusters kubeconfig {id}` offers the cluster ids that
/// describe-clusters does. An unknown key is a programming error (std::logic_error).
cli::CompleteFunc CompleteArgsLike(const Runtime& rt, std::string_view key);

}  // namespace nv::api
