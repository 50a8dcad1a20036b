// Plugin versions ("v1.2.3-rc1") and which agents lag behind the published one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agents/records.hpp"

namespace nv::agents {

/// The numbers of `v`, or nullopt when it isn't a version.
std::optional<std::vector<long long>> parseVersion(const std::string& v);
/// Whether `a` is lower than `b`; false when either can't be read.
bool olderVersion(const std::string& a, const std::string& b);

/// The installed plugins that their agent doesn't update and that are older than `latest`.
std::vector<AgentStatus> Outdated(const std::vector<AgentStatus>& statuses, const std::string& latest);

/// The notice for `outdated`, or empty when there is none.
std::string UpdateNotice(const std::vector<AgentStatus>& outdated, const std::string& latest);

}  // namespace nv::agents
