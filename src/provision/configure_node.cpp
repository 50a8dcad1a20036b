/*
 * Puts the node file on the host and then has the node agent initialise itself from it. Run
 * settles the node name, renders and writes the file, then takes one of two routes: the systemd
 * unit when its file exists, otherwise the agent command directly. The file has to be written
 * first, because the unit's condition depends on it. Either route reports failure with the last
 * lines of output attached, and NodeName is published after success.
 */
#include "provision/configure_node.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "provision/configurer/linux.hpp"
#include "provision/node_file.hpp"
#include "provision/properties.hpp"
#include "provision/trailer.hpp"

namespace nv::provision {
namespace {

// Input of nothing but whitespace gives "", which Run treats as no hostname. For "  Node-A\n" the
// first kept index is 2 and the last is 7, so 7 - 2 + 1 = 6 characters remain: "node-a".
std::string TrimLower(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return "";
  std::string out(s.substr(b, s.find_last_not_of(kSpace) - b + 1));
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A missing property reads as "", which equals none of the values startUnit accepts, so incomplete
// systemctl output counts as a failure.
std::string PropertyOr(const std::map<std::string, std::string>& props, const std::string& name) {
  auto it = props.find(name);
  return it == props.end() ? "" : it->second;
}

}  // namespace

Status ConfigureNode::Run() {
  const Config& cfg = *config_->cfg;
  remote::Connection& host = *config_->host;
  if (cfg.InstallNvidiaDrivers && host.OS().id == "debian")
    config_->Log(remote::LogLevel::Warn,
                 "On Debian the NVIDIA driver is compiled with dkms and the cluster's pinned version is not "
                 "honoured; the newest driver Debian publishes is installed instead. Expect a few minutes before "
                 "the node is Ready.");

  // A configured name is used exactly as given; trimming and lower-casing apply to the name read
  // from the host.
  std::string name = cfg.Kubernetes.NodeName;
  if (name.empty()) {
    // Kubernetes node names are lower case; hostname may print mixed case.
    name = TrimLower(config_->configurer->Hostname(host));
    if (name.empty()) return Fail("could not read the host's hostname");
  }

  Node node = FromConfig(cfg);
  // The resolved name goes into the file as well, so the agent and NodeName agree even when the
  // configuration left it empty.
  node.kubernetes.nodeName = name;
  auto yaml = node.Marshal();
  if (!yaml) return Fail(yaml.error().Wrap(std::string("render ") + kNodeFilePath));

  if (auto s = ensureDir(kNodeFileDir, kNodeFileDirMode); !s) return s;
  if (auto s = config_->configurer->WriteFile(host, kNodeFilePath, *yaml, kNodeFileMode); !s)
    return Fail(s.error().Wrap(std::string("write ") + kNodeFilePath));

  // A check that itself fails is an error and is not taken as "no unit", which would run the agent
  // by the wrong route.
  auto has_unit = config_->configurer->FileExist(host, kInitUnitFile);
  if (!has_unit) return Fail(has_unit.error());
  Status outcome = *has_unit ? startUnit() : runAgent();
  if (outcome) NodeName = name;
  return outcome;
}

Status ConfigureNode::startUnit() {
  config_->Log(remote::LogLevel::Debug, config_->host->String() + ": starting " + kInitUnit);
  // systemctl restart returns once the oneshot unit has finished its work. Not
  // start: a oneshot unit that remains active after a first run would count as
  // started already, and a second run would register nothing.
  CommandOutcome started = run(std::string("systemctl restart ") + kInitUnit);
  // Read before the result is judged, since both the failed restart and the bad exit status below
  // quote it.
  std::string log = journal();
  if (!started.status)
    return Fail(WithTrailer(started.status.error().Wrap("configuring the node failed"),
                            configurer::Tail(log, configurer::kTailLines)));

  // A restart also succeeds when systemd skips the unit over an unmet condition, so its status
  // alone does not prove that the agent ran.
  CommandOutcome shown =
      run(std::string("systemctl show ") + kInitUnit + " -p ConditionResult -p Result -p ExecMainStatus");
  if (!shown.status) return Fail(shown.status.error().Wrap(std::string("could not read how ") + kInitUnit + " went"));
  auto props = parseProperties(shown.output);
  if (PropertyOr(props, "ConditionResult") != "yes")
    return Fail(std::string("configuring the node failed: ") + kInitUnit + " did not run, its condition on " +
                kNodeFilePath + " was not met");
  std::string result = PropertyOr(props, "Result");
  std::string status = PropertyOr(props, "ExecMainStatus");
  if (result == "success" && status == "0") return {};
  return Fail(std::string("configuring the node failed: ") + kInitUnit + " ended with result " + Quote(result) +
              " and exit status " + status + "\n" + configurer::Tail(log, configurer::kTailLines));
}

// With no unit there is no journal or condition to consult: the command's own exit status decides,
// and its captured output supplies the error's tail.
Status ConfigureNode::runAgent() {
  config_->Log(remote::LogLevel::Debug, config_->host->String() + ": running " + kInitCommand);
  CommandOutcome ran = run(kInitCommand);
  if (!ran.status)
    return Fail(WithTrailer(ran.status.error().Wrap("configuring the node failed"),
                            configurer::Tail(ran.output, configurer::kTailLines)));
  return {};
}

// Best effort: a journal that cannot be read is logged and gives "", so it never replaces the
// outcome being reported.
std::string ConfigureNode::journal() {
  CommandOutcome read = run(std::string("journalctl -b -u ") + kInitUnit + " --no-pager -o cat -n 40");
  if (!read.status) {
    config_->Log(remote::LogLevel::Debug, config_->host->String() + ": could not read the journal of " + kInitUnit +
                                              ": " + read.status.error().text());
    return "";
  }
  return read.output;
}

}  // namespace nv::provision
