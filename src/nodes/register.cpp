#include "nodes/register.hpp"

#include <unistd.h>

#include <stdexcept>

#include "api/register.hpp"
#include "io/visible_text.hpp"
#include "provision/log.hpp"
#include "provision/provision.hpp"
#include "remote/ssh_connection.hpp"
#include "report/reporter.hpp"
#include "sys/terminal.hpp"
#include "ui/reporter.hpp"

namespace nv::nodes {

namespace {

// The connection layer's lines (each command, each output line) go to the
// diagnostic log with --verbose; otherwise only its warnings and errors do.
// The connection itself keeps secrets out of them.
// What the machine printed reaches them as it came: its control characters are
// shown as spaces, so a machine cannot retitle or recolour the terminal.
remote::LogFunc RemoteLog(const output::Logger& logger, bool verbose) {
  remote::LogFunc sink = [&logger](remote::LogLevel level, std::string_view raw) {
    const std::string text = io::ReplaceControls(raw, "\t");
    switch (level) {
      case remote::LogLevel::Trace:
      case remote::LogLevel::Debug: logger.Debug().Str("component", "ssh").Msg(text); break;
      case remote::LogLevel::Info: logger.Info().Str("component", "ssh").Msg(text); break;
      case remote::LogLevel::Warn: logger.Warn().Str("component", "ssh").Msg(text); break;
      case remote::LogLevel::Error: logger.Error().Str("component", "ssh").Msg(text); break;
    }
  };
  return verbose ? provision::VerboseLogger(std::move(sink)) : provision::QuietLogger(std::move(sink));
}

}  // namespace

AddNodeDeps ProgramDeps(api::Runtime& runtime, auth::AuthRegistry& auth, auth::AuthWorld& world,
                        output::Logger& logger) {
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
  deps.new_connection = [env = world.env](const remote::Settings& settings, remote::LogFunc log) {
    return remote::NewSSHConnection(settings, *env, std::move(log));
  };
  deps.provision = provision::Provision;
  deps.new_reporter = ui::NewReporter;
  deps.remote_log = [&logger](bool verbose) { return RemoteLog(logger, verbose); };
  deps.out_width = [] { return sys::TerminalWidth(STDOUT_FILENO).value_or(0); };
  return deps;
}

void Register(cli::Command& root, api::Runtime& runtime, AddNodeDeps deps) {
  cli::Command* clusters = root.FindChild("clusters");
  if (clusters == nullptr) throw std::logic_error("the clusters command group is not registered");

  getClusterJoinInformationFunc join = [&runtime](const std::string& id, const config::Store& params) {
    return api::OpenapiGetJoinInformation(runtime, id, params);
  };
  describeClusterFunc describe = [&runtime](const std::string& id, const config::Store& params) {
    return api::OpenapiDescribeClusters(runtime, id, params);
  };
  clusters->AddCommand(GetClustersAddNodeCommand(std::move(join), std::move(describe), std::move(deps))).complete_args =
      api::CompleteArgsLike(runtime, "describe-clusters");
}

}  // namespace nv::nodes
