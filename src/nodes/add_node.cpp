#include "nodes/add_node.hpp"

#include <algorithm>
#include <optional>

#include "cli/flag_value_text.hpp"
#include "errors/classify.hpp"
#include "http/client.hpp"
#include "nodes/cluster_client.hpp"
#include "nodes/cluster_id.hpp"
#include "nodes/labels.hpp"
#include "nodes/render_result.hpp"
#include "nodes/wait.hpp"
#include "errors/report.hpp"
#include "output/console_writer.hpp"
#include "sys/interrupt.hpp"

namespace nv::nodes {

namespace {

constexpr std::string_view kProvider = "self-managed";
constexpr std::string_view kOp = "AddSelfManagedNode";

constexpr std::string_view kNvidiaHelp =
    "Install the NVIDIA driver at the version the cluster pins and configure the node for GPUs. Ubuntu and the RHEL "
    "family 9 install a prebuilt module; the RHEL family 10 and Debian compile it (minutes on first boot), and Debian "
    "installs the newest driver it publishes instead of the pinned version";
constexpr std::string_view kLabelHelp =
    "Label to apply to the node as key=value; repeat for several. Overrides the topology labels on a conflict";
constexpr std::string_view kTaintHelp =
    "Taint to register the node with as key=value:Effect or key:Effect (NoSchedule, PreferNoSchedule, NoExecute); "
    "repeat for several";
constexpr std::string_view kNoWaitHelp =
    "Return as soon as the node is configured, without waiting for it to report Ready";

// The reporter's Finish on every way out, so a live display never outlives the
// run and the frame's error lands below the last step.
class FinishOnExit {
 public:
  explicit FinishOnExit(ui::Reporter& reporter) : reporter_(reporter) {}
  FinishOnExit(const FinishOnExit&) = delete;
  FinishOnExit& operator=(const FinishOnExit&) = delete;
  ~FinishOnExit() { reporter_.Finish(); }

 private:
  ui::Reporter& reporter_;
};

// While the display runs, the diagnostic log's lines (a warning from the
// machine) are written above it by the display itself; written past it they
// would be drawn over by its next redraw.
class LogAboveDisplay {
 public:
  LogAboveDisplay(output::Logger& logger, ui::Reporter& reporter, bool color)
      : logger_(logger), before_(logger.output()), above_(reporter), sink_(output::ConsoleWriter{&above_, !color}) {
    if (before_ != nullptr) logger_.SetOutput(&sink_);
  }
  LogAboveDisplay(const LogAboveDisplay&) = delete;
  LogAboveDisplay& operator=(const LogAboveDisplay&) = delete;
  ~LogAboveDisplay() { logger_.SetOutput(before_); }

 private:
  output::Logger& logger_;
  io::Writer* before_;
  ui::TextAbove above_;
  output::ConsoleSink sink_;
};

const std::string& StringFlag(cli::Command& cmd, std::string_view name) {
  return cmd.Flags().Lookup(name)->string_value();
}

// One API call of the run: errors as the frame reports them, the body decoded.
template <class T>
Result<T> CallAndDecode(const getClusterJoinInformationFunc& call, const std::string& cluster_id, std::string_view op,
                        const config::Store& config, Result<T> (*decode)(const doc::Value&)) {
  // A fresh store: none of this command's flags may reach the request.
  config::Store params(nullptr);
  auto answer = call(cluster_id, params);
  if (!answer) return Fail(*Classify(op, nullptr, answer.error(), config.GetString("app-name")));
  auto document = answerDocument(*answer);
  if (!document) return Fail(Wrap(op, ErrKind::Protocol, document.error()));
  auto decoded = decode(*document);
  if (!decoded) return Fail(Wrap(op, ErrKind::Protocol, decoded.error()));
  return decoded;
}

Status Wait(const AddNodeDeps& deps, ui::Reporter& reporter, ClusterClient& client, const std::string& node_name,
            std::chrono::nanoseconds timeout, std::chrono::nanoseconds provisioning) {
  // One deadline for both waits: time spent registering is gone for readiness.
  Deadline deadline = Deadline::After(*deps.clock, timeout);
  auto started = deps.clock->SteadyNow();

  reporter.Begin("Waiting for node " + node_name + " to register");
  Status registered = waitForNodeRegistered(deadline, client, node_name);
  reporter.End(registered ? std::nullopt : std::optional<Error>(registered.error()));
  if (!registered) return Fail(Wrap(kOp, ErrKind::Internal, registered.error()));

  reporter.Begin("Waiting for node " + node_name + " to become Ready");
  auto ready = waitForNode(deadline, client, node_name, isReady, kNotReadyFormat);
  reporter.End(ready ? std::nullopt : std::optional<Error>(ready.error()));
  if (!ready) return Fail(Wrap(kOp, ErrKind::Internal, ready.error()));

  reporter.Finish();
  doc::Value result = nodeResult(*ready, deps.clock->SteadyNow() - started + provisioning);
  ResultOutput out{deps.config, deps.streams, deps.formatter, deps.out_width()};
  return renderResult(out, result, nodeTable(result));
}

// How long one command on the machine may run: the setting
// remote-command-timeout, a duration above zero.
Result<std::chrono::seconds> RemoteCommandTimeout(const config::Store& config) {
  const std::string text = config.GetString("remote-command-timeout");
  auto parsed = cli::ParseGoDuration(text);
  if (!parsed || *parsed < std::chrono::seconds(1))
    return Fail("invalid remote-command-timeout " + Quote(text) + ": a duration of a second or more, such as 30m");
  return std::chrono::duration_cast<std::chrono::seconds>(*parsed);
}

// What can only fail is refused before anything is contacted: a run must never
// provision a machine and then lose its summary to a bad flag.
Status CheckInputs(const AddNodeDeps& deps, cli::Command& cmd) {
  auto usage = [](std::string message) { return Fail(Wrap(kOp, ErrKind::Usage, Error::New(std::move(message)))); };
  const int64_t port = cmd.Flags().Lookup("ssh-port")->int_value();
  if (port < 1 || port > 65535)
    return usage("invalid --ssh-port " + std::to_string(port) + ": a port is a number from 1 to 65535");
  if (StringFlag(cmd, "host").empty()) return usage("--host is empty: give the machine's address or host name");
  // libssh refuses these in a user name, and only once the connection is made.
  const std::string& user = StringFlag(cmd, "ssh-username");
  if (user.empty() || user.find_first_of("\"'\\") != std::string::npos)
    return usage("invalid --ssh-username " + Quote(user) +
                 ": a user name is not empty and holds no quote or backslash");
  if (!cmd.Flags().Lookup("no-wait")->bool_value() && cmd.Flags().Lookup("wait-timeout")->duration_value().count() <= 0)
    return usage("invalid --wait-timeout " + cmd.Flags().Lookup("wait-timeout")->value_text() +
                 ": the wait needs a time above zero (or --no-wait)");
  if (auto st = deps.formatter->CheckSettings(); !st) return Fail(Wrap(kOp, ErrKind::Usage, st.error()));
  if (auto limit = RemoteCommandTimeout(*deps.config); !limit) return Fail(Wrap(kOp, ErrKind::Usage, limit.error()));
  return {};
}

// Provisions the machine, then waits for the node unless told not to.
Status provisionAndWait(const AddNodeDeps& deps, const provision::Config& cfg, remote::Connection& host,
                        ui::Reporter& reporter, const remote::LogFunc& remote_log, ClusterClient* cluster,
                        std::optional<std::chrono::nanoseconds> wait_timeout) {
  // The signing key is fetched from here with a client of its own: the API
  // client would put the user's credentials on a request to the download server.
  http::Client downloads(http::ClientOptions{.server = "download server"});
  provision::Options options;
  options.download_base_url = deps.config->GetString("download-base-url");
  options.client = &downloads;
  options.clock = deps.clock;
  options.log = remote_log;
  options.probe_timeout = deps.probe_timeout;
  auto provisioned = deps.provision(cfg, host, &reporter, options);
  if (!provisioned) return Fail(classifyProvisionError(provisioned.error()));

  if (!wait_timeout) {
    reporter.Finish();
    std::string configured_in = report::DurationText(provisioned->Duration);
    doc::Value result(
        doc::Map{{"name", provisioned->NodeName}, {"status", "Configured"}, {"configured_in", configured_in}});
    TableForm table{{"NAME", "STATUS", "CONFIGURED IN"}, {provisioned->NodeName, "Configured", configured_in}};
    return renderResult(ResultOutput{deps.config, deps.streams, deps.formatter, deps.out_width()}, result, table);
  }
  return Wait(deps, reporter, *cluster, provisioned->NodeName, *wait_timeout, provisioned->Duration);
}

Status addNode(const AddNodeDeps& deps, const getClusterJoinInformationFunc& join_information,
               const describeClusterFunc& describe, cli::Command& cmd, const cli::Args& args) {
  cmd.silence_usage = true;
  const bool verbose = deps.config->GetBool("verbose");
  remote::LogFunc remote_log = deps.remote_log(verbose);
  deps.logger->SetLevel(verbose ? output::Level::Debug : output::Level::Warn);

  const std::string& cluster_id = args[0];
  if (!isUUID(cluster_id)) return Fail("Cluster ID does not seem to be a valid");
  if (auto st = CheckInputs(deps, cmd); !st) return st;

  // The join information is the node's keys (bootstrap token, Tailscale key), and
  // the verbose log would print the exchange whole: this one exchange stays out of it.
  const output::Level level = deps.logger->level();
  deps.logger->SetLevel(std::max(level, output::Level::Warn));
  auto join = CallAndDecode<joinInformation>(join_information, cluster_id, "GetClusterJoinInformation", *deps.config,
                                             decodeJoinInformation);
  deps.logger->SetLevel(level);
  deps.logger->Debug().Str("cluster", cluster_id).Msg("Join information received; its exchange is not logged");
  if (!join) return Fail(join.error());
  auto version =
      CallAndDecode<clusterVersion>(describe, cluster_id, "DescribeClusters", *deps.config, decodeClusterVersion);
  if (!version) return Fail(version.error());
  if (!version->endpoint.empty()) {
    if (auto st = checkClusterEndpoint(version->endpoint); !st)
      return Fail(Wrap("DescribeClusters", ErrKind::Protocol, st.error()));
  }

  const bool no_wait = cmd.Flags().Lookup("no-wait")->bool_value();
  std::unique_ptr<ClusterClient> cluster;
  if (!no_wait) {
    auto tokens = deps.token_source();
    if (!tokens) return Fail(tokens.error());
    auto made = deps.new_cluster_client(version->endpoint, std::shared_ptr<auth::TokenSource>(std::move(*tokens)));
    if (!made) return Fail(Wrap("DescribeClusters", ErrKind::Protocol, made.error()));
    cluster = std::move(*made);
  }

  NodePlacement placement;
  auto labels = parseLabels(cmd.Flags().Lookup("label")->string_list_value());
  if (!labels) return Fail(Wrap(kOp, ErrKind::Usage, labels.error()));
  auto taints = parseTaints(cmd.Flags().Lookup("taint")->string_list_value());
  if (!taints) return Fail(Wrap(kOp, ErrKind::Usage, taints.error()));
  placement.labels = std::move(*labels);
  placement.taints = std::move(*taints);
  placement.region = StringFlag(cmd, "region");
  placement.zone = StringFlag(cmd, "zone");
  placement.install_nvidia_drivers = cmd.Flags().Lookup("install-nvidia-drivers")->bool_value();
  auto cfg = buildProvisioningConfig(*join, &*version, cluster_id, std::string(kProvider), placement,
                                     deps.config->GetString("engine-label-prefix"));
  if (!cfg) return Fail(Wrap("GetClusterJoinInformation", ErrKind::Protocol, cfg.error()));

  remote::Settings settings;
  settings.user = StringFlag(cmd, "ssh-username");
  settings.address = StringFlag(cmd, "host");
  settings.key_path = StringFlag(cmd, "ssh-key");
  settings.port = static_cast<int>(cmd.Flags().Lookup("ssh-port")->int_value());
  settings.command_timeout = *RemoteCommandTimeout(*deps.config);  // checked above
  std::unique_ptr<remote::Connection> host = deps.new_connection(settings, remote_log);

  std::unique_ptr<ui::Reporter> reporter = deps.new_reporter(*deps.streams, *deps.env, verbose, *deps.clock);
  FinishOnExit finish(*reporter);
  // Made after the display, so that a second Ctrl-C reaches the display's own
  // handler (which shows the cursor again) and ends the program.
  sys::InterruptGuard interrupts;
  LogAboveDisplay log_above(*deps.logger, *reporter, deps.streams->color);
  std::optional<std::chrono::nanoseconds> wait_timeout;
  if (!no_wait) wait_timeout = cmd.Flags().Lookup("wait-timeout")->duration_value();
  Status done = provisionAndWait(deps, *cfg, *host, *reporter, remote_log, cluster.get(), wait_timeout);
  if (!done) {
    if (auto sig = sys::InterruptedBy(done.error())) {
      // The step says "interrupted"; the shell learns which signal from the status.
      reporter->Finish();
      return Fail(AlreadyReported(sys::InterruptExitCode(*sig)));
    }
  }
  return done;
}

}  // namespace

std::unique_ptr<cli::Command> GetClustersAddNodeCommand(getClusterJoinInformationFunc join_information,
                                                        describeClusterFunc describe, AddNodeDeps deps) {
  auto cmd =
      std::make_unique<cli::Command>("add-self-managed-node CLUSTER_ID", "Add a self managed node to the cluster");
  cmd->args = cli::MinimumNArgs(1);
  cmd->pre_run = deps.token_refresh;
  // Flags are built only when this command is looked at: most starts run another one.
  cmd->setup = [](cli::Command& c) {
    cli::FlagSet& flags = c.Flags();
    flags.AddString("host", "", "", "SSH Host of the target node").MarkRequired();
    flags.AddString("ssh-username", "", "root", "SSH Username to use");
    flags.AddString("ssh-key", "", "", "SSH Key Path").CompleteWith(cli::FileValues());
    flags.AddInt("ssh-port", "", 22, "SSH Port");
    flags.AddString("region", "", "", "Region name for the node").MarkRequired();
    flags.AddString("zone", "", "", "Zone name for the node").MarkRequired();
    flags.AddBool("install-nvidia-drivers", "", false, std::string(kNvidiaHelp));
    // One list element per occurrence: a comma inside a label value is part of it.
    flags.AddStringList("label", "", {}, std::string(kLabelHelp), false);
    flags.AddStringList("taint", "", {}, std::string(kTaintHelp), false).CompleteWith(TaintCandidates);
    flags.AddBool("no-wait", "", false, std::string(kNoWaitHelp));
    flags.AddDuration("wait-timeout", "", std::chrono::minutes(3), "How long to wait for the node to report Ready");
  };

  deps.config->SetDefault("download-base-url", doc::Value(provision::kDefaultDownloadBaseURL));
  deps.config->SetDefault("engine-label-prefix", doc::Value(provision::kDefaultEngineLabelPrefix));
  // Generous: a driver build on the machine takes minutes, and apt alone may wait 5 for its lock.
  deps.config->SetDefault("remote-command-timeout", doc::Value("30m"));
  cmd->run = [deps = std::move(deps), join_information = std::move(join_information), describe = std::move(describe)](
                 cli::Command& c, const cli::Args& args) { return addNode(deps, join_information, describe, c, args); };
  return cmd;
}

}  // namespace nv::nodes
