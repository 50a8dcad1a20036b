// `version`: the program's version as a command, for those who type it the way
// other tools take it; the same line as --version.
#pragma once

#include <memory>

#include "cli/command.hpp"

namespace nv::app {

std::unique_ptr<cli::Command> NewVersionCommand();

}  // namespace nv::app
