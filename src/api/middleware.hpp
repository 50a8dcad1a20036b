// The middleware every API request passes: the user agent that tells the
// service who is calling, and the log middleware that gives each exchange its
// own logger with a random request id and, with --verbose, logs the request
// and the response in full (secrets hidden).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "config/store.hpp"
#include "http/client.hpp"
#include "output/logger.hpp"

namespace nv::api {

/// Context key of the time the request log ran, a std::chrono::steady_clock::time_point.
inline constexpr std::string_view kStartKey = "start";

/// Request phase: sets "User-Agent" to app-name + "-cli-" + `version` and
/// "X-Norvane-Client-Capabilities" to "dataplane-v2", replacing any value.
/// app-name is read on every request; `config` must outlive `client`.
void UserAgentMiddleware(http::Client& client, const config::Store& config, std::string version);

/// Installs the request logger (request phase: context "log" = a copy of
/// `logger` with "request-id" = the next value of a per-installation random
/// source seeded with the time in ns, lower-case hex), the request log
/// (before-send: context "start"; with `verbose` the debug line
/// "Making request:\n…") and the response log (with `verbose`,
/// "Got response in <duration>:\n…"). `logger` is copied per request, not now,
/// so a level set after start-up (debug for --verbose) applies; it and `config`
/// must outlive `client`. `color` highlights the logged exchanges.
void LogMiddleware(http::Client& client, const output::Logger& logger, const config::Store& config, bool color);

/// A logged block: a trailing colour reset dropped, trailing line breaks
/// removed, "  ╎ " before every line, one line break at the end.
std::string indent(std::string_view text);

/// The body as the exchange log shows it: "\n" + body + "\n", or empty for no body.
std::string getBody(std::string_view body);

}  // namespace nv::api
