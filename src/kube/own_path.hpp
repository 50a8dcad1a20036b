// How kubectl is told to start this program again: by bare name when the
// search path finds it, else by the full path of the running executable, so a
// build that was never installed still works as a credential plugin.
#pragma once

#include <string>

#include "cli/command.hpp"
#include "sys/environment.hpp"
#include "sys/executable.hpp"

namespace nv::kube {

/// The root command's name when the search path finds it; else the
/// executable's full path; else the bare name.
std::string findOwnPath(const cli::Command& cmd, const sys::Environment& env, const sys::ExecutableFunc& executable);

}  // namespace nv::kube
