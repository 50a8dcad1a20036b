// What the agents commands and hooks take from the program: its environment,
// standard streams, settings and clock.
#pragma once

#include <functional>

#include "agents/calling_agent.hpp"
#include "agents/env.hpp"
#include "config/store.hpp"
#include "doc/value.hpp"
#include "io/streams.hpp"
#include "result/error.hpp"
#include "sys/clock.hpp"
#include "sys/environment.hpp"

namespace nv::agents {

struct Frame {
  const sys::Environment* env = nullptr;
  io::Streams streams;
  config::Store* config = nullptr;
  sys::Clock* clock = nullptr;
  /// Renders a result as the global -o/-q/--raw ask (the program's formatter),
  /// for results asked for in a machine form; empty: not offered.
  std::function<Status(const doc::Value&)> render;

  GetenvFunc Getenv() const;
  bool Human() const;
};

/// GitHub's web and raw-content hosts: the settings agents-github-url and
/// agents-raw-url, each with its default when unset.
Hosts HostsFrom(const config::Store& config);

/// The command run's Env; a failure is an internal error of operation "agents".
Result<Env> agentsEnv(const Frame& frame);

}  // namespace nv::agents
