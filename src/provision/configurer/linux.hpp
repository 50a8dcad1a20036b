// Running package-manager commands on the machine as root, so that a failure
// shows the package manager's own complaint.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "remote/connection.hpp"
#include "result/error.hpp"

namespace nv::provision::configurer {

/// How many lines of a failed command's output its error carries.
inline constexpr size_t kTailLines = 15;

/// Runs `command` with its error stream joined to the output, as root,
/// streaming the lines to the connection's log. A failure's text is the
/// execution error, a line break and the output's last 15 lines.
Status Run(remote::Connection& host, std::string_view command);
/// Run, with what the command printed (standard output and error) in `output`.
Status Run(remote::Connection& host, std::string_view command, std::string& output);

/// The last `n` lines of `text`, line ends at the very end dropped first.
std::string Tail(std::string_view text, size_t n);

}  // namespace nv::provision::configurer
