// When the published plugin version was last looked up: at most once a day,
// remembered in update-check.json in the agents data directory.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "agents/env.hpp"
#include "result/error.hpp"

namespace nv::agents {

using WallTime = std::chrono::system_clock::time_point;

/// Due when the file can't be read or 24 hours or more have passed since its time.
bool UpdateCheckDue(const Env& env, WallTime now);
/// Records `now` as the time of the last check.
Status MarkUpdateChecked(const Env& env, WallTime now);

/// RFC 3339 with nanoseconds in UTC ("2026-03-01T09:30:00.5Z"), and back (any offset).
std::string FormatRFC3339(WallTime t);
std::optional<WallTime> ParseRFC3339(std::string_view text);

}  // namespace nv::agents
