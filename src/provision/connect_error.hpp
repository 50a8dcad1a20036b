// Connection failures in the three kinds the add-node command tells apart (and
// maps to exit codes), each with a short message saying what to check.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "remote/connection.hpp"
#include "result/error.hpp"

namespace nv::provision {

enum class ConnectErrorKind {
  HostUnreachable,          // nothing answered, the name did not resolve, or connecting failed otherwise
  SSHAuthenticationFailed,  // the machine refused the login
  HostKeyMismatch,          // the host key differs from the one in known_hosts
};

/// "host unreachable", "ssh authentication failed", "host key mismatch".
std::string_view ConnectErrorKindText(ConnectErrorKind kind);

/// The record of a classified connection failure: the error's text is the
/// message for people; the original failure is its cause (so a host-key
/// mismatch is still found as remote::HostKeyMismatch).
struct ConnectError final : ErrorRecord {
  explicit ConnectError(ConnectErrorKind k) : kind(k) {}
  ConnectErrorKind kind;
};

/// The kind of a connection failure anywhere down `err`'s chain; a bare
/// remote::HostKeyMismatch counts as HostKeyMismatch. nullopt for other errors.
std::optional<ConnectErrorKind> ConnectErrorKindOf(const Error& err);

/// Whether `err` is a time-out: a probe or connect that ran out of time, or
/// a network error tagged as one.
bool isTimeout(const Error& err);

/// Turns a failure of the probe or of the SSH connect into a ConnectError.
/// `probe_timeout` is the probe's limit, named in the could-not-reach message.
Error classifyConnectError(const Error& err, const remote::Settings& settings,
                           std::chrono::milliseconds probe_timeout);

}  // namespace nv::provision
