// Where per-user files belong (XDG on Linux), read from an Environment so
// tests choose the answer instead of the machine.
#pragma once

#include <filesystem>
#include <string_view>

#include "sys/environment.hpp"
#include "result/error.hpp"

namespace nv::sys {

/// $XDG_CONFIG_HOME (which must be absolute) or $HOME/.config, as Go's os.UserConfigDir.
Result<std::filesystem::path> UserConfigDir(const Environment& env);
/// $XDG_CACHE_HOME (which must be absolute) or $HOME/.cache, as Go's os.UserCacheDir.
Result<std::filesystem::path> UserCacheDir(const Environment& env);

/// Joins with "/" and cleans the result lexically as Go's filepath.Join does:
/// repeated slashes, "." and resolvable ".." go; "" when both parts are empty.
std::filesystem::path JoinPath(std::string_view dir, std::string_view name);

}  // namespace nv::sys
