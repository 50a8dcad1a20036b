// Starting one child process: the program resolved here, then started with
// execve, never through a shell. execvp would hand a file it cannot execute
// (no valid format, no "#!") to /bin/sh, which then runs its bytes as a script.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "result/error.hpp"

namespace nv::sys {

/// The file `name` names: itself when it holds a "/", else the first regular,
/// executable file of that name in this process's PATH (empty entries meaning
/// "."), as execvp searches. An error worded as Go's os/exec words it
/// ("exec: \"x\": executable file not found in $PATH").
Result<std::string> ResolveProgram(const std::string& name);

struct SpawnRequest {
  std::vector<std::string> argv;
  /// "NAME=value" entries; nullopt: this process's environment.
  const std::optional<std::vector<std::string>>* env = nullptr;
  /// Descriptors that become the child's 0, 1 and 2.
  int stdio[3] = {0, 1, 2};
  /// The child leads a new process group (its id is the child's pid), so that
  /// whatever it starts can be ended with it.
  bool own_group = false;
};

/// Starts the request's program and returns its pid once it runs. A program
/// that cannot be started is an error naming it ("fork/exec /x: permission
/// denied"); a file the system cannot execute is "fork/exec /x: not an executable".
Result<pid_t> SpawnChild(const SpawnRequest& request);

}  // namespace nv::sys
