// `mcp`: runs the bridge between a local MCP client and the API's MCP endpoint.
#pragma once

#include "api/runtime.hpp"
#include "auth/registry.hpp"
#include "cli/command.hpp"
#include "io/writer.hpp"

namespace nv::mcp {

/// Adds `mcp` under `root`. Its token is refreshed before it starts (with
/// standard output silenced); its log lines go to `err`, coloured by level
/// when `color` is on. Everything given must outlive the command.
void Register(cli::Command& root, const api::Runtime& rt, auth::AuthRegistry& auth);

}  // namespace nv::mcp
