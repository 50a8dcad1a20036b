// Obtaining a token for a caller that parses our standard output (kubectl's
// exec plugin, an MCP client): nothing the refresh prints may reach it.
#pragma once

#include "auth/handler.hpp"
#include "auth/token.hpp"
#include "output/logger.hpp"
#include "result/error.hpp"

namespace nv::auth {

/// The logger a refresh reports through: the program's, which writes to standard
/// error (warnings always, debug lines with --verbose), or one that discards
/// everything when the world has none.
const output::Logger& RefreshLogger(const AuthWorld& world);

/// Runs `handler`'s RefreshToken (logging through RefreshLogger) with file descriptor 1 on the
/// null device; what standard output's writer holds beforehand is flushed to the real standard
/// output first. A failure is classified as operation "auth get-token".
Status RefreshWithStdoutSilenced(AuthHandler& handler, const AuthWorld& world);

}  // namespace nv::auth
