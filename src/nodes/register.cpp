#include "nodes/register.hpp"

#include <unistd.h>

#include <stdexcept>

#include "provision/connect_error.hpp"
#include "provision/provision.hpp"
#include "report/reporter.hpp"
#include "sys/terminal.hpp"
#include "ui/reporter.hpp"

namespace nv::nodes {

namespace {

// The connection layer's lines (each command, each output line) go to the
// diagnostic log with --verbose and nowhere otherwise; the connection itself
// keeps secrets out of them.
remote::LogFunc RemoteLog(const output::Logger& logger, bool verbose) {
  if (!verbose) return [](remote::LogLevel, std::string_view) {};
  return [&logger](remote::LogLevel level, std::string_view text) {
    switch (level) {
      case remote::LogLevel::Trace:
      case remote::LogLevel::Debug: logger.Debug().Str("component", "ssh").Msg(text); break;
      case remote::LogLevel::Info: logger.Info().Str("component", "ssh").Msg(text); break;
      case remote::LogLevel::Warn: logger.Warn().Str("component", "ssh").Msg(text); break;
      case remote::LogLevel::Error: logger.Error().Str("component", "ssh").Msg(text); break;
    }
  };
}

}  // namespace

void Register(cli::Command& root, api::Runtime& runtime, auth::AuthRegistry& auth, auth::AuthWorld& world,
              output::Logger& logger, NewConnectionFunc new_connection) {
  cli::Command* clusters = root.FindChild("clusters");
  if (clusters == nullptr) throw std::logic_error("the clusters command group is not registered");

  AddNodeDeps deps;
  deps.config = runtime.config;
  deps.streams = runtime.streams;
  deps.env = world.env;
  deps.clock = world.clock;
  deps.logger = &logger;
  deps.formatter = runtime.formatter;
  deps.token_refresh = [&auth](cli::Command& cmd, const cli::Args& args) { return auth.SilentTokenRefresh(cmd, args); };
  deps.token_source = [&auth] { return auth.TokenSource(); };
  deps.new_cluster_client = newClusterClient;
  deps.new_connection = std::move(new_connection);
  deps.provision = provision::Provision;
  deps.new_reporter = ui::NewReporter;
  deps.remote_log = [&logger](bool verbose) { return RemoteLog(logger, verbose); };
  deps.rules.version_for = provision::VersionFor;
  deps.rules.validate = [](const provision::Config& cfg) { return cfg.Validate(); };
  deps.connect_error_kind = provision::ConnectErrorKindOf;
  deps.duration_text = report::DurationText;
  deps.out_width = [] { return sys::TerminalWidth(STDOUT_FILENO).value_or(0); };

  getClusterJoinInformationFunc join = [&runtime](const std::string& id, const config::Store& params) {
    return api::OpenapiGetJoinInformation(runtime, id, params);
  };
  describeClusterFunc describe = [&runtime](const std::string& id, const config::Store& params) {
    return api::OpenapiDescribeClusters(runtime, id, params);
  };
  clusters->AddCommand(GetClustersAddNodeCommand(std::move(join), std::move(describe), std::move(deps)));
}

}  // namespace nv::nodes
