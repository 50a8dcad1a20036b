// Attaches the kubectl integration to the command tree: `clusters kubeconfig`
// and `auth get-token`.
#pragma once

#include <functional>

#include "api/runtime.hpp"
#include "auth/registry.hpp"
#include "auth/token.hpp"
#include "cli/command.hpp"

namespace nv::kube {

/// Adds `kubeconfig` under the `clusters` group and `get-token` under `auth`
/// (both must exist: a missing group is a programming error, std::logic_error).
/// `custom_flags` gives the kubeconfig command its per-command extra flags.
void Register(cli::Command& root, api::Runtime& runtime, auth::AuthRegistry& auth, auth::AuthWorld& world,
              const std::function<void(cli::Command&)>& custom_flags);

}  // namespace nv::kube
