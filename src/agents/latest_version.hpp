// The plugin version last published, from the marketplace manifest at the
// head of the plugin repository.
#pragma once

#include <string>

#include "agents/context.hpp"
#include "agents/env.hpp"
#include "http/client.hpp"
#include "result/error.hpp"

namespace nv::agents {

/// The norvane version the published manifest lists. `raw_host` is GitHub's raw-content host.
Result<std::string> LatestVersion(const Context& ctx, http::Client& client, const std::string& raw_host);

}  // namespace nv::agents
