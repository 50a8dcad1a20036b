// Random bytes from the kernel behind one function, so no caller picks its own source.
#pragma once

#include <cstddef>
#include <string>

#include "result/error.hpp"

namespace nv::sys {

/// `n` cryptographically strong random bytes (getrandom, or /dev/urandom on
/// kernels without it). Failure: "reading random bytes: <reason>".
Result<std::string> RandomBytes(size_t n);

}  // namespace nv::sys
