// Finding programs: the running one and others on the search path. Behind
// ExecutableFunc so tests that run inside the test binary can say where "this
// program" lives.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "result/error.hpp"
#include "sys/environment.hpp"

namespace nv::sys {

/// The running program's executable. Abstract so tests can fake it.
using ExecutableFunc = std::function<Result<std::filesystem::path>()>;

/// The running program's executable, symbolic links resolved (/proc/self/exe).
Result<std::filesystem::path> ExecutablePath();

/// Finds `name` in the directories of PATH (empty entries meaning ".") as a
/// file that is no directory and that this process may execute. A hit in a
/// relative directory counts as none: the answer must not depend on the
/// directory the caller happens to run in.
std::optional<std::filesystem::path> LookPath(std::string_view name, const Environment& env);

}  // namespace nv::sys
