// `clusters add-self-managed-node CLUSTER_ID`: makes a Linux machine reachable
// over SSH a node of the cluster, waits until it is Ready and prints its summary.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "api/operation.hpp"
#include "auth/token.hpp"
#include "cli/command.hpp"
#include "config/store.hpp"
#include "io/streams.hpp"
#include "nodes/cluster_client.hpp"
#include "nodes/node_result.hpp"
#include "nodes/provision_error.hpp"
#include "nodes/provisioning_config.hpp"
#include "output/formatter.hpp"
#include "output/logger.hpp"
#include "provision/provision.hpp"
#include "remote/connection.hpp"
#include "sys/clock.hpp"
#include "sys/environment.hpp"
#include "ui/reporter.hpp"

namespace nv::nodes {

/// An API operation on one cluster: its id and the parameter store its flags come from.
using getClusterJoinInformationFunc =
    std::function<Result<api::OperationResult>(const std::string& cluster_id, const config::Store& params)>;
using describeClusterFunc = getClusterJoinInformationFunc;

using NewClusterClientFunc = std::function<Result<std::unique_ptr<ClusterClient>>(
    const std::string& address, std::shared_ptr<auth::TokenSource> tokens)>;
using NewConnectionFunc =
    std::function<std::unique_ptr<remote::Connection>(const remote::Settings&, remote::LogFunc log)>;
using ProvisionFunc = std::function<Result<provision::ProvisionResult>(const provision::Config&, remote::Connection&,
                                                                       report::Reporter*, const provision::Options&)>;
using NewReporterFunc =
    std::function<std::unique_ptr<ui::Reporter>(const io::Streams&, const sys::Environment&, bool plain, sys::Clock&)>;

/// What the command needs of the program; everything pointed to outlives the command.
struct AddNodeDeps {
  config::Store* config = nullptr;        // verbose, output-format, download-base-url, engine-label-prefix
  const io::Streams* streams = nullptr;   // the summary on out, the steps on err
  const sys::Environment* env = nullptr;  // whether the live display may run
  sys::Clock* clock = &sys::SystemClock();
  output::Logger* logger = nullptr;  // the shared text logger: debug when verbose, else warnings
  output::ResponseFormatter* formatter = nullptr;
  cli::RunFunc token_refresh;  // pre-run: the token obtained with standard output silenced
  /// The active profile's token source, for the cluster's API.
  std::function<Result<std::unique_ptr<auth::TokenSource>>()> token_source;
  NewClusterClientFunc new_cluster_client;  // newClusterClient
  NewConnectionFunc new_connection;         // the SSH connection to the machine (not yet connected)
  ProvisionFunc provision;                  // provision::Provision
  NewReporterFunc new_reporter;             // ui::NewReporter
  /// The connection layer's log for the verbose setting.
  std::function<remote::LogFunc(bool verbose)> remote_log;
  std::function<int()> out_width;           // columns of standard output's terminal, 0 when unknown
  /// How long the machine's SSH port may take to answer the first probe; only tests shorten it.
  std::chrono::milliseconds probe_timeout{15000};
};

/// The command with its flags, bound to the two operations (the catalogue's
/// GetJoinInformation and DescribeClusters). Declares the defaults of the
/// settings download-base-url and engine-label-prefix.
std::unique_ptr<cli::Command> GetClustersAddNodeCommand(getClusterJoinInformationFunc join_information,
                                                        describeClusterFunc describe, AddNodeDeps deps);

}  // namespace nv::nodes
