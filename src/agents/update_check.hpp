// The background look-up of the published plugin version, started before a
// command and read (briefly) after it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "agents/env.hpp"
#include "agents/update_check_file.hpp"
#include "io/writer.hpp"

namespace nv::agents {

struct UpdateCheckTiming {
  /// How long the check may run in all; its commands are stopped then.
  std::chrono::milliseconds budget{std::chrono::seconds(20)};
  /// How long the command's end waits for the answer.
  std::chrono::milliseconds wait{std::chrono::seconds(3)};
};

/// How a check ends, told whether the command succeeded: after a success it
/// prints the notice if that comes within the wait; either way it then kills
/// the agent commands the check still runs, and they are ending when it returns.
using UpdateCheckEnd = std::function<void(bool command_succeeded)>;

/// When due at `now`, records the check and starts it in the background, and
/// returns its end, which must be called before the program exits. When not
/// due, an end that does nothing.
UpdateCheckEnd StartUpdateCheck(std::shared_ptr<const Env> env, WallTime now, io::Writer& err,
                                UpdateCheckTiming timing = {});

}  // namespace nv::agents
