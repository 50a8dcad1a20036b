// `auth get-token`: the active profile's cached access token as a Kubernetes
// ExecCredential, for kubectl's exec credential plugin.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "auth/token.hpp"
#include "cli/command.hpp"

namespace nv::kube {

/// The ExecCredential line: compact JSON in the members' fixed order, the
/// expiry in UTC whole seconds ("2024-05-01T08:30:00Z") or null, the token
/// left out when empty; ends with a line break.
std::string ExecCredentialJSON(const std::string& token, const std::optional<auth::TimePoint>& expiry);

/// The command; `token_refresh` is its pre-run (the token obtained with
/// standard output silenced), after which the cache holds the token it prints.
std::unique_ptr<cli::Command> GetTokenCommand(auth::AuthWorld& world, cli::RunFunc token_refresh);

}  // namespace nv::kube
