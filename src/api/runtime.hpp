// What operations need of the running program: the shared client, the
// settings, standard output for raw answers, the active organisation, the hook tables.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "config/store.hpp"
#include "doc/value.hpp"
#include "http/client.hpp"
#include "io/streams.hpp"
#include "output/formatter.hpp"
#include "output/logger.hpp"

namespace nv::api {

struct Operation;

using BeforeHandlerFunc = std::function<void(std::string_view key, const config::Store& params, http::Request& req)>;
using AfterHandlerFunc = std::function<std::optional<doc::Value>(
    std::string_view key, const config::Store& params, const http::Response& resp, std::optional<doc::Value> result)>;

/// Hooks by operation key ("describe-clusters"; the MCP bridge uses "post-mcp").
/// Nothing registers any today; every operation runs whatever is present.
struct Hooks {
  std::map<std::string, std::vector<BeforeHandlerFunc>, std::less<>> before;
  std::map<std::string, std::vector<AfterHandlerFunc>, std::less<>> after;
};

struct Runtime {
  http::Client* client = nullptr;
  config::Store* config = nullptr;
  /// Standard input for documents, standard output for raw answers.
  const io::Streams* streams = nullptr;
  const output::Logger* logger = nullptr;
  output::ResponseFormatter* formatter = nullptr;
  /// The active profile's organisation id, read when an operation's path needs
  /// it; nullopt when the profile has none (an empty id is still an id).
  std::function<std::optional<std::string>()> organization_id;
  Hooks* hooks = nullptr;
  /// Markdown as shown at the terminal (identity when colour is off).
  std::function<std::string(std::string_view)> markdown;
  /// Candidates for an operation's positional arguments (the ids the service lists),
  /// given the arguments before the one completed; unset: the shell's default.
  std::function<cli::Completions(const Operation&, const cli::Args&, std::string_view)> complete_args;
};

}  // namespace nv::api
