// Setting up a list of agents one after another, with each set-up shown as a
// step and summed up as a result.
#pragma once

#include <string>
#include <vector>

#include "agents/context.hpp"
#include "agents/provider.hpp"
#include "agents/records.hpp"
#include "report/reporter.hpp"

namespace nv::agents {

/// One result per status, in order; a failed set-up doesn't stop the others.
std::vector<SetupResult> Apply(const Context& ctx, const Providers& providers, const std::vector<AgentStatus>& statuses,
                               const std::string& local_dir, report::Reporter& reporter);

}  // namespace nv::agents
