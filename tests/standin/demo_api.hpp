// A small demonstration API on the stand-in, for trying the program by hand
// without an account: two clusters to list and describe.
#pragma once

#include "standin/server.hpp"

namespace nv::standin {

/// POST /realms/<org>/protocol/openid-connect/token issues "demo-token" to any client;
/// GET /v1/clusters lists the demo clusters; GET /v1/clusters/{id} describes one,
/// or answers 404 {"code":404,"message":"cluster not found"}.
void AddDemoApi(Server& server);

}  // namespace nv::standin
