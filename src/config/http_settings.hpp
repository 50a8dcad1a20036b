// The HTTP clients' limits as the user sets them: connect-timeout and
// stall-timeout (durations: "30s", "2m", "0" for none) and max-response-size
// (bytes, or with a unit: "512MiB", "1GB", "0" for none). Read when a client
// makes its first exchange, so a command that talks no HTTP never reads them,
// and a bad value fails only the commands it would affect.
#pragma once

#include <string>

#include "config/store.hpp"
#include "http/client.hpp"
#include "result/error.hpp"

namespace nv::config {

/// The settings' names, as in the config file and NORVANE_<NAME> variables.
inline constexpr const char* kConnectTimeoutKey = "connect-timeout";
inline constexpr const char* kStallTimeoutKey = "stall-timeout";
inline constexpr const char* kMaxResponseSizeKey = "max-response-size";

/// Options for a client that talks to `server` ("API server", "auth server"), with the
/// CA file given; settings that are unset keep the client's defaults (30s, 2m, 512 MiB).
/// A value that does not parse is a usage error naming the setting. `config` may be null.
Result<http::ClientOptions> ClientOptionsFromSettings(const config::Store* config, std::string ca_file,
                                                      std::string server);

/// "512MiB", "512 MiB", "1GB", "1048576": bytes; nullopt when not a size.
std::optional<uint64_t> ParseSize(std::string_view text);

}  // namespace nv::config
