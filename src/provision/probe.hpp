// The reachability probe made before the SSH handshake: a plain TCP connect
// tells "nothing listens", "nothing answers" and "no such name" apart, where
// the SSH layer's own failure would blur them.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "remote/connection.hpp"
#include "result/error.hpp"

namespace nv::provision {

/// "address:port", or "[address]:port" for an IPv6 literal; port 0 means 22.
/// Uses the settings as given: an alias that only ~/.ssh/config knows is not resolved here.
std::string probeAddress(const remote::Settings& settings);

/// Opens a TCP connection to `host`:`port` within `timeout` and closes it at
/// once. Failures carry a remote::ConnectFailure telling refused, unreachable,
/// timed out and unresolved apart; their text is in Go's dialer form
/// ("dial tcp 10.0.0.5:22: connect: connection refused").
Status ProbeTCP(const std::string& host, int port, std::chrono::milliseconds timeout);

}  // namespace nv::provision
