// The kinds of failure to connect to the machine that callers tell apart: the
// add-node command gives each its own exit code.
#pragma once

#include <optional>

#include "result/error.hpp"

namespace nv::provision {

enum class ConnectErrorKind { HostUnreachable, SSHAuthenticationFailed, HostKeyMismatch };

/// The kind of connection failure `err` is or wraps, or nullopt when it is none of them.
std::optional<ConnectErrorKind> ConnectErrorKindOf(const Error& err);

}  // namespace nv::provision
