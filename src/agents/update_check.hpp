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

/// When due at `now`, records the check and starts it in the background; the
/// returned function prints its notice to `err` if it comes within the wait,
/// then stops what still runs. When not due, a function that does nothing.
std::function<void()> StartUpdateCheck(std::shared_ptr<const Env> env, WallTime now, io::Writer& err,
                                       UpdateCheckTiming timing = {});

}  // namespace nv::agents
