// The `auth` command group's wiring: add-profile (one sub-command per auth
// type, or add-profile itself for a program with one nameless type) and
// list-profiles, turning flags and arguments into the actions of commands.hpp;
// remove-profile, use-profile and status, whose files make their own commands.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "auth/token.hpp"
#include "cli/command.hpp"
#include "output/formatter.hpp"
#include "result/error.hpp"

namespace nv::auth {

/// Finds or adds the `auth` group under `root` and adds to it add-profile ("add"),
/// list-profiles ("ls"), remove-profile ("rm"), use-profile and status. Returns
/// add-profile, runnable only once a nameless auth type is given to
/// AddProfileCommand. `world` and `formatter` must outlive `root`.
cli::Command& AddAuthGroup(AuthWorld& world, cli::Command& root, output::ResponseFormatter& formatter);

/// Lets add-profile write profiles of the auth type `name` with the profile
/// `keys` (secret keys last): as its sub-command `name`, or as add-profile itself
/// when `name` is empty. `read_password` is called when a secret is typed at the
/// terminal; it and `world` must outlive the command.
void AddProfileCommand(cli::Command& add_profile, AuthWorld& world, const std::string& name,
                       const std::vector<std::string>& keys,
                       const std::function<Result<std::string>()>& read_password);

}  // namespace nv::auth
