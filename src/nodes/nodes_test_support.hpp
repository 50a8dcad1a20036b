// The add-node command in the real frame (AppHarness) against a stand-in
// service and cluster on loopback, with the parts that reach a machine
// replaced: a connection that is never opened, a provisioning double that
// returns a scripted result (and can make the node report in, as a machine
// would), a reporter that records its steps, and a fake clock for the waits.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "doc/json.hpp"
#include "nodes/add_node.hpp"
#include "standin/node_cluster.hpp"
#include "standin/server.hpp"
#include "support/app_harness.hpp"

namespace nv::nodes::testfx {

inline constexpr char kClusterID[] = "5d0c3a9e-8f41-4b7a-9c2e-1f6a7b8c9d0e";

/// Steps as lines: "begin <title>", "end ok", "end failed", "finish".
class RecordingReporter final : public ui::Reporter {
 public:
  explicit RecordingReporter(std::vector<std::string>* events) : events_(events) {}
  void Begin(std::string_view title) override { events_->push_back("begin " + std::string(title)); }
  void Detail(std::string_view) override {}
  void End(const std::optional<Error>& err) override { events_->push_back(err ? "end failed" : "end ok"); }
  void Finish() override { events_->push_back("finish"); }
  void Print(std::string_view text) override { events_->push_back("print " + std::string(text)); }

 private:
  std::vector<std::string>* events_;
};

/// Provisioning never opens it: any use is a failure the test sees.
class UnopenedConnection final : public remote::Connection {
 public:
  explicit UnopenedConnection(remote::Settings s) : settings_(std::move(s)) {}
  Status Connect() override { return Fail("the test connection cannot connect"); }
  void Disconnect() override {}
  const remote::Settings& settings() const override { return settings_; }
  std::string String() const override { return settings_.user + "@" + settings_.address; }
  const remote::OSRelease& OS() const override { return os_; }
  Result<std::string> Exec(std::string_view, const remote::ExecOptions&) override { return Fail("not connected"); }
  Result<std::string> Sudo(std::string_view) override { return Fail("not connected"); }
  Result<bool> FileExist(std::string_view) override { return Fail("not connected"); }
  Status MkDir(std::string_view) override { return Fail("not connected"); }
  Status Chmod(std::string_view, std::string_view) override { return Fail("not connected"); }
  Status Remove(std::string_view) override { return Fail("not connected"); }
  Status WriteFile(std::string_view, std::string_view, std::string_view) override { return Fail("not connected"); }

 private:
  remote::Settings settings_;
  remote::OSRelease os_;
};

/// One service, one cluster and one program home; a table test makes one per case.
class AddNodeWorld {
 public:
  AddNodeWorld() : cluster(api, kClusterID) {
    // The cluster's API is https, as a real one is (the command refuses any
    // other endpoint): the program trusts the stand-in's authority for the run.
    const std::filesystem::path bundle = h.home.path() / "authorities.pem";
    std::ofstream(bundle) << api.ca_pem();
    if (const char* old = std::getenv("SSL_CERT_FILE"); old != nullptr) saved_cert_file_ = old;
    setenv("SSL_CERT_FILE", bundle.c_str(), 1);
    h.env.Set("NORVANE_SERVER", api.base_url() + "/v1");
    h.UseAccessToken(api.base_url());
    api.OnPrefix("POST", "/realms/", [](const standin::Recorded&) {
      return standin::Answer{200, "application/json",
                             R"({"access_token":"tok-1","token_type":"bearer","expires_in":3600})"};
    });
  }

  ~AddNodeWorld() {
    if (saved_cert_file_)
      setenv("SSL_CERT_FILE", saved_cert_file_->c_str(), 1);
    else
      unsetenv("SSL_CERT_FILE");
  }
  AddNodeWorld(const AddNodeWorld&) = delete;
  AddNodeWorld& operator=(const AddNodeWorld&) = delete;

  /// `norvane clusters add-self-managed-node` with `args` after it.
  testing::RunResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"clusters", "add-self-managed-node"});
    return h.Run(std::move(args), [this](app::App& app) { Attach(app); });
  }
  /// The usual command line for kClusterID, with `extra` at the end.
  testing::RunResult RunFor(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {kClusterID,   "--host", "10.0.0.5",     "--region",
                                     "eu-central", "--zone", "eu-central-1a"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(std::move(args));
  }

  /// The error envelope printed on standard error (not a terminal): kind and message.
  static std::pair<std::string, std::string> Envelope(const std::string& err) {
    auto parsed = doc::ParseJson(err);
    if (!parsed || !parsed->is_map()) return {"not an envelope", err};
    const doc::Value& e = (*parsed)["error"];
    const doc::Value* kind = e.find("kind");
    const doc::Value* message = e.find("message");
    return {kind ? std::string(kind->as_string()) : "", message ? std::string(message->as_string()) : ""};
  }
  /// Requests to the service's API (the token endpoint left out).
  std::vector<std::string> ApiRequests() const {
    std::vector<std::string> out;
    for (const auto& r : api.requests())
      if (r.path.starts_with("/v1/")) out.push_back(r.method + " " + r.path);
    return out;
  }
  std::vector<standin::Recorded> NodeReads() const {
    std::vector<standin::Recorded> out;
    for (const auto& r : api.requests())
      if (r.path.starts_with("/api/v1/nodes/")) out.push_back(r);
    return out;
  }

  // What the doubles saw.
  int token_sources = 0;
  int cluster_clients = 0;
  std::vector<remote::Settings> connections;
  std::vector<provision::Config> provisioned;
  std::vector<provision::Options> provision_options;
  std::vector<std::string> steps;
  std::vector<bool> reporter_plain;
  std::vector<bool> remote_verbose;

  // What the provisioning double does: its result or its error, and what the
  // machine does meanwhile (report in to the cluster, say).
  Result<provision::ProvisionResult> provision_result =
      provision::ProvisionResult{.NodeName = "n1", .Duration = std::chrono::milliseconds(65400)};
  std::function<void()> machine;

  standin::Server api{standin::ServerOptions{.tls = true}};
  standin::NodeCluster cluster;
  testing::AppHarness h;
  sys::FakeClock clock;

 private:
  std::optional<std::string> saved_cert_file_;

  void Attach(app::App& app) {
    AddNodeDeps deps;
    deps.config = &app.config();
    deps.streams = &app.streams();
    deps.env = &app.env();
    deps.clock = &clock;
    deps.logger = &app.logger();
    deps.formatter = &app.formatter();
    deps.token_refresh = [&app](cli::Command& cmd, const cli::Args& args) {
      return app.auth().SilentTokenRefresh(cmd, args);
    };
    deps.token_source = [this, &app] {
      ++token_sources;
      return app.auth().TokenSource();
    };
    deps.new_cluster_client = [this](const std::string& address, std::shared_ptr<auth::TokenSource> tokens) {
      ++cluster_clients;
      return newClusterClient(address, std::move(tokens));
    };
    deps.new_connection = [this](const remote::Settings& s, remote::LogFunc) {
      connections.push_back(s);
      return std::make_unique<UnopenedConnection>(s);
    };
    deps.provision = [this](const provision::Config& cfg, remote::Connection&, report::Reporter* reporter,
                            const provision::Options& options) -> Result<provision::ProvisionResult> {
      provisioned.push_back(cfg);
      provision_options.push_back(options);
      reporter->Begin("Installing the node agent");
      if (machine) machine();
      reporter->End(provision_result ? std::nullopt : std::optional<Error>(provision_result.error()));
      return provision_result;
    };
    deps.new_reporter = [this](const io::Streams&, const sys::Environment&, bool plain, sys::Clock&) {
      reporter_plain.push_back(plain);
      return std::make_unique<RecordingReporter>(&steps);
    };
    deps.remote_log = [this](bool verbose) {
      remote_verbose.push_back(verbose);
      return remote::LogFunc([](remote::LogLevel, std::string_view) {});
    };
    deps.out_width = [] { return 0; };

    getClusterJoinInformationFunc join = [&app](const std::string& id, const config::Store& params) {
      return api::OpenapiGetJoinInformation(app.runtime(), id, params);
    };
    describeClusterFunc describe = [&app](const std::string& id, const config::Store& params) {
      return api::OpenapiDescribeClusters(app.runtime(), id, params);
    };
    // In place of the program's own command, which the frame has registered.
    cli::Command* clusters = app.root().FindChild("clusters");
    clusters->RemoveCommand(clusters->FindChild("add-self-managed-node"));
    clusters->AddCommand(GetClustersAddNodeCommand(join, describe, std::move(deps)));
  }
};

}  // namespace nv::nodes::testfx
