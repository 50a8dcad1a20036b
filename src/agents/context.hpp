// How long agent work may take and whether anyone still wants it: a deadline
// and a stop token, handed down to every command and request so that a
// caller's time limit reaches the processes it starts.
#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

namespace nv::agents {

struct Context {
  using Clock = std::chrono::steady_clock;

  std::optional<Clock::time_point> deadline;
  std::stop_token stop;

  /// The same context, ending after `d` at the latest.
  Context WithTimeout(std::chrono::milliseconds d) const;
  /// Time left until the deadline (nullopt: no deadline); never negative.
  std::optional<std::chrono::milliseconds> Remaining() const;
  bool Done() const;
  /// Why the context ended: "context canceled" or "context deadline exceeded".
  std::string ErrText() const;
};

}  // namespace nv::agents
