// Obtaining a token for a caller that parses our standard output (kubectl's
// exec plugin, an MCP client): nothing the refresh prints may reach it.
#pragma once

#include "auth/handler.hpp"
#include "auth/token.hpp"
#include "result/error.hpp"

namespace nv::auth {

/// Runs `handler`'s RefreshToken (logging nothing) with file descriptor 1 on the
/// null device; what standard output's writer holds beforehand is flushed to the real standard
/// output first. A failure is classified as operation "auth get-token".
Status RefreshWithStdoutSilenced(AuthHandler& handler, const AuthWorld& world);

}  // namespace nv::auth
