// An error followed by the lines of output that explain it.
#pragma once

#include <string>

#include "result/error.hpp"

namespace nv::provision {

/// "<cause text>\n<more>": for failures followed by the lines of output that
/// explain them. The cause stays reachable down the chain.
Error WithTrailer(const Error& cause, const std::string& more);

}  // namespace nv::provision
