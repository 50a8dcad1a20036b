// How kubectl is told to start this program again: by bare name when the
// search path finds it, else by the full path of the running executable, so a
// build that was never installed still works as a credential plugin.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "config/environment.hpp"
#include "result/error.hpp"

namespace nv::kube {

/// The running program's executable. Abstract so tests can fake it (in-process
/// tests run inside the test binary).
using ExecutableFunc = std::function<Result<std::filesystem::path>()>;

/// Finds `name` in the directories of PATH (empty entries meaning ".") as a
/// file that is no directory and that this process may execute. A hit in a
/// relative directory counts as none: a plugin command must not depend on the
/// directory kubectl happens to run in.
std::optional<std::filesystem::path> LookPath(std::string_view name, const config::Environment& env);

/// The root command's name when the search path finds it; else the
/// executable's full path; else the bare name.
std::string findOwnPath(const cli::Command& cmd, const config::Environment& env, const ExecutableFunc& executable);

}  // namespace nv::kube
