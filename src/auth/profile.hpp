// One profile as the auth code reads it: the credentials file's record (or the
// one the environment variables make), key → value, e.g. "type",
// "organization_id", "auth_server", a handler's own keys.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace nv::auth {

using Profile = std::map<std::string, std::string, std::less<>>;

}  // namespace nv::auth
