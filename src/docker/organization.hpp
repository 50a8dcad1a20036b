// Registry hosts are "<organisation id>.<regional host>"; the id is how the
// credential helper finds the profile that belongs to a registry.
#pragma once

#include <string>
#include <string_view>

#include "auth/token.hpp"

namespace nv::docker {

/// A lower-case UUID: 8-4-4-4-12 digits of 0-9 and a-f.
bool IsOrganizationID(std::string_view text);

/// The host's first "."-separated label when it is an organisation id, else "".
std::string parseOrgIDFromHost(std::string_view host);

/// The name of a profile in the credentials file whose `organization_id` is `org`,
/// or "" when none is. Names are tried in ascending order, so when several
/// profiles name one organisation the same one is chosen on every run.
std::string findProfileByOrgID(const auth::AuthWorld& world, std::string_view org);

}  // namespace nv::docker
