// The demo service on the stand-in, for trying the program by hand without an
// account and for the end-to-end walk over every operation: all of the API's
// operations over a small organisation kept in memory (what `create` adds,
// `list` shows and `delete` removes), the authorisation server's OAuth
// endpoints and the API's MCP endpoint. Its pieces live in standin/demo/.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "standin/server.hpp"

namespace nv::standin {

/// The demo organisation's id: a UUID, as the service's are, so that what checks
/// the form of an organisation id (the registry's host names) takes it.
inline constexpr std::string_view kDemoOrganizationId = "3f6c9a2e-1b7d-4e58-a0c4-9d2b6e8f1a37";

/// Adds the demo service to `server`, with data of its own:
///   /v1/...                                  the API (the program's server setting is base_url() + "/v1")
///   /v1/mcp                                  the MCP endpoint (JSON-RPC, answered as an event stream)
///   /orgs/{org}/...                          the observability server (its setting is base_url())
///   /realms/{org}/protocol/openid-connect/   the authorisation server (auth_server is base_url()):
///        auth   the browser login, signed in at once as the demo user, redirected back with a code
///        token  client_credentials (any client gets "demo-token"), authorization_code with PKCE
///               (S256), refresh_token
/// API calls need a bearer token the token endpoint gave out. Errors carry the
/// service's body {"code": status, "message": text}: 404 for an unknown id,
/// 400 for a body that is not JSON, 422 for one that fails validation.
void AddDemoApi(Server& server);

/// One route of the demo API: method, server, and path template with "{name}"
/// for a path segment, as the service documents it.
struct DemoRoute {
  std::string method;
  bool observability = false;  // false: the API under /v1
  std::string path;
};
/// Every route AddDemoApi answers on the API and observability servers.
std::vector<DemoRoute> DemoRoutes();

}  // namespace nv::standin
