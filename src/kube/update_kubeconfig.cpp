#include "kube/update_kubeconfig.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "sys/directories.hpp"
#include "sys/file_io.hpp"
#include "config/flags.hpp"
#include "sys/lock_file.hpp"
#include "doc/json.hpp"
#include "doc/yaml.hpp"
#include "kube/kubeconfig_merge.hpp"
#include "kube/kubeconfig_model.hpp"

namespace nv::kube {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKubeconfigHelp =
    "By default, the resulting configuration file is created at the default kubeconfig path (.kube) in your home "
    "directory or merged with an existing config file at that location. You can specify another path with the "
    "--kubeconfig flag.";
constexpr std::string_view kContextNameHelp =
    "If not specified, the context name will be generated using the cluster ID and Norvane CLI profile name.";
constexpr std::string_view kNoProfile =
    "this command requires authentication. Please run `norvane auth add-profile` to set up a profile or set "
    "NORVANE_ACCESS_TOKEN_ID, NORVANE_ACCESS_TOKEN_SECRET, and NORVANE_ORGANIZATION_ID environment variables";

std::string StringMember(const std::optional<doc::Value>& body, std::string_view key) {
  if (!body) return {};
  const doc::Value* v = body->find(key);
  return v != nullptr && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Merges into the file at `path` when one exists, else starts from `fresh` alone.
Result<doc::Value> WithExistingFile(const std::filesystem::path& path, doc::Value fresh, const ClusterEntry& entry) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fresh;
  auto text = sys::ReadFileIfExists(path);
  if (!text) return Fail(text.error().Wrap("failed to read existing kubeconfig file"));
  if (!*text) return fresh;  // gone since the look a moment ago
  auto existing = ParseKubeconfig(**text);
  if (!existing) return Fail(existing.error().Wrap(path.string()).Wrap("failed to parse existing kubeconfig file"));
  MergeKubeconfig(*existing, std::move(fresh), entry);
  return existing;
}

Status WriteKubeconfig(const std::filesystem::path& path, const doc::Value& config) {
  // The JSON form is the model's real encoding: it refuses what JSON cannot
  // hold (a NaN in an extension) before anything is written.
  if (auto json = doc::ToJson(config); !json) return Fail(json.error().Wrap("failed to marshal kubeconfig"));
  auto yaml = doc::ToYaml(config, doc::YamlWriteOptions{.sort_keys = true});
  if (!yaml) return Fail(yaml.error().Wrap("failed to convert kubeconfig to YAML"));
  // Replaced through a temporary file, never rewritten in place: kubectl may be
  // reading it right now, and a torn kubeconfig loses every other cluster.
  if (auto st = sys::ReplaceFile(path, *yaml, 0644); !st)
    return Fail(st.error().Wrap("failed to write kubeconfig file"));
  return {};
}

// Whether the file at `path` defines one of the entries this command writes.
Result<bool> HoldsEntry(const std::string& path, const ClusterEntry& entry) {
  auto text = sys::ReadFileIfExists(path);
  if (!text) return Fail(text.error().Wrap("failed to read existing kubeconfig file"));
  if (!*text) return false;
  auto config = ParseKubeconfig(**text);
  if (!config) return Fail(config.error().Wrap(path).Wrap("failed to parse existing kubeconfig file"));
  auto named = [&](std::string_view list, std::string_view name) {
    const doc::Value* items = config->find(list);
    if (items == nullptr || !items->is_list()) return false;
    for (const doc::Value& e : items->as_list()) {
      const doc::Value* n = e.find("name");
      if (n != nullptr && n->is_string() && n->as_string() == name) return true;
    }
    return false;
  };
  return named("contexts", entry.context_name) || named("users", entry.context_name) ||
         named("clusters", entry.cluster_id);
}

// KUBECONFIG names a list of files, as kubectl reads it: joined with ':',
// empty elements skipped, a repeated file counted once.
std::vector<std::string> KubeconfigList(std::string_view value) {
  std::vector<std::string> files;
  while (!value.empty()) {
    size_t colon = value.find(':');
    std::string_view item = value.substr(0, colon);
    value = colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
    if (!item.empty() && std::find(files.begin(), files.end(), item) == files.end()) files.emplace_back(item);
  }
  return files;
}

// The file of a KUBECONFIG list that gets the entries, as kubectl's `config`
// commands choose: the first that already defines one of them (so kubectl,
// which takes the first definition, sees the new one), else the first that
// exists, else the last.
Result<std::string> ChooseFromList(const std::vector<std::string>& files, const ClusterEntry& entry) {
  for (const std::string& file : files) {
    auto holds = HoldsEntry(file, entry);
    if (!holds) return Fail(holds.error());
    if (*holds) return file;
  }
  for (const std::string& file : files) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) return file;
  }
  return files.back();
}

// The kubeconfig to write: --kubeconfig and NORVANE_KUBECONFIG name one file;
// KUBECONFIG, kubectl's variable, may name several.
Result<std::string> KubeconfigPath(const KubeconfigDeps& deps, const cli::Command& cmd, const ClusterEntry& entry) {
  std::string value = deps.config->GetString("kubeconfig");
  auto from_kubectl = deps.env->Get("KUBECONFIG");
  bool own_setting = cmd.FlagChanged("kubeconfig") || deps.env->Get(deps.config->EnvVarName("kubeconfig"));
  if (own_setting || !from_kubectl || *from_kubectl != value) return ExpandKubeconfigPath(value, *deps.env);
  std::vector<std::string> files;
  for (const std::string& item : KubeconfigList(value)) {
    auto expanded = ExpandKubeconfigPath(item, *deps.env);
    if (!expanded) return expanded;
    files.push_back(std::move(*expanded));
  }
  if (files.empty()) return ExpandKubeconfigPath(value, *deps.env);
  if (files.size() == 1) return files.front();
  return ChooseFromList(files, entry);
}

Status updateKubeconfig(const KubeconfigDeps& deps, const DescribeFunc& describe, cli::Command& cmd,
                        const cli::Args& args) {
  // Checked before the service is asked: a path that cannot be expanded fails alone.
  if (auto early = ExpandKubeconfigPath(deps.config->GetString("kubeconfig"), *deps.env); !early)
    return Fail(early.error());

  // A fresh store: none of this command's flags may reach the describe request.
  config::Store params(nullptr);
  auto described = describe(args[0], params);
  if (!described) return Fail(described.error().Wrap("failed to describe cluster"));
  if (deps.profile().empty()) return Fail(std::string(kNoProfile));

  ClusterEntry entry;
  entry.cluster_id = StringMember(described->result, "id");
  entry.server = StringMember(described->result, "endpoint");
  std::string status = StringMember(described->result, "status");
  if (status == "creating" || status == "disabled") {
    return Fail("cluster " + args[0] + " is not ready for a kubeconfig (status: " + status +
                "); wait until it is deployed and run this command again");
  }
  entry.profile = deps.config->GetString("profile");
  entry.context_name = cmd.Flags().Lookup("context-name")->string_value();
  if (entry.context_name.empty()) entry.context_name = entry.cluster_id + "/" + entry.profile;
  entry.command = findOwnPath(cmd, *deps.env, deps.executable);
  auto path = KubeconfigPath(deps, cmd, entry);
  if (!path) return Fail(path.error());

  // Read, merged and replaced under kubectl's lock, so that concurrent writers (other
  // runs of ours, kubectl's `config` commands) never replace each other's entries.
  if (fs::path parent = fs::path(*path).parent_path(); !parent.empty()) {
    if (auto st = sys::MkdirAll(parent, 0700); !st)
      return Fail(st.error().Wrap("failed to create kubeconfig directory"));
  }
  auto lock = sys::LockFile::Acquire(*path, deps.lock_wait);
  if (!lock) return Fail(lock.error().Wrap("failed to lock kubeconfig file"));
  auto config = WithExistingFile(*path, NewKubeconfig(entry), entry);
  if (!config) return Fail(config.error());
  if (auto st = WriteKubeconfig(*path, *config); !st) return st;
  deps.out->Write("Cluster's kubeconfig file created at " + *path +
                  ". You can now use kubectl to access your cluster.\n");
  return {};
}

}  // namespace

Result<std::string> ExpandKubeconfigPath(const std::string& path, const sys::Environment& env) {
  if (!path.starts_with("~/")) return path;
  std::string home = env.Get("HOME").value_or("");
  if (home.empty()) {
    return Fail(Error::New("$HOME is not defined").Wrap("cannot expand " + Quote(path) + " to a kubeconfig path"));
  }
  return sys::JoinPath(home, std::string_view(path).substr(2)).string();
}

std::unique_ptr<cli::Command> UpdateKubeconfigCommand(DescribeFunc describe, KubeconfigDeps deps) {
  auto cmd = std::make_unique<cli::Command>("kubeconfig {id}", "Create or update a kubeconfig file for your cluster");
  cmd->args = cli::MinimumNArgs(1);
  cmd->silence_usage = true;
  cmd->pre_run = deps.token_refresh;
  const cli::Flag& kubeconfig = cmd->Flags()
                                    .AddString("kubeconfig", "", "~/.kube/config", std::string(kKubeconfigHelp))
                                    .CompleteWith(cli::FileValues());
  cmd->Flags().AddString("context-name", "", "", std::string(kContextNameHelp));
  config::BindFlag(*deps.config, "kubeconfig", kubeconfig);
  // kubectl's own variable; a list of files is split when the path is chosen.
  deps.config->BindEnv("kubeconfig", "KUBECONFIG");
  cmd->run = [deps = std::move(deps), describe = std::move(describe)](cli::Command& c, const cli::Args& args) {
    return updateKubeconfig(deps, describe, c, args);
  };
  return cmd;
}

}  // namespace nv::kube
