// Reading plugin versions from the directories agents keep them in.
#pragma once

#include <string>
#include <vector>

namespace nv::agents {

/// The sub-directory of `dir` changed last (the first listed on a tie); empty
/// when there is none that can be read.
std::string newestSubdir(const std::string& dir);

/// The first non-empty `version` of plugin.json in `dir`/<name>, trying `names` in order.
std::string pluginVersion(const std::string& dir, const std::vector<std::string>& names);

}  // namespace nv::agents
