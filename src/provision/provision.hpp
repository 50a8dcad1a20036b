// Makes a machine reachable over SSH a node of a cluster: installs the node
// agent from the service's package repository and writes the node file, then
// runs the agent's one-time initialisation, reporting each step.
#pragma once

#include <chrono>
#include <string>

#include "http/client.hpp"
#include "provision/config.hpp"
#include "provision/connect_error.hpp"  // the kinds of connection failures callers map
#include "remote/connection.hpp"
#include "report/reporter.hpp"
#include "result/error.hpp"
#include "sys/clock.hpp"

namespace nv::provision {

struct Options {
  std::string download_base_url = kDefaultDownloadBaseURL;
  /// For the signing key download (runs here, not on the machine).
  http::Client* client = nullptr;
  sys::Clock* clock = nullptr;  // null: the system clock
  /// How long the reachability probe may take; only tests shorten it.
  std::chrono::milliseconds probe_timeout{15000};
  /// The connection layer's log (verbose or quiet, chosen by the command).
  remote::LogFunc log;
};

struct ProvisionResult {
  std::string NodeName;
  std::chrono::nanoseconds Duration{};
};

/// Validates `cfg`, then connects and runs the phases on `host`.
Result<ProvisionResult> Provision(const Config& cfg, remote::Connection& host, report::Reporter* reporter,
                                  const Options& options);

}  // namespace nv::provision
