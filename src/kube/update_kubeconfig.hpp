// `clusters kubeconfig {id}`: writes (or merges) the kubeconfig entries that
// let kubectl reach one cluster with this program as its credential plugin.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "api/operation.hpp"
#include "api/runtime.hpp"
#include "auth/profile.hpp"
#include "cli/command.hpp"
#include "sys/environment.hpp"
#include "config/store.hpp"
#include "io/writer.hpp"
#include "kube/own_path.hpp"

namespace nv::kube {

/// The describe-cluster operation: a cluster id and the parameter store its flags come from.
using DescribeFunc =
    std::function<Result<api::OperationResult>(const std::string& cluster_id, const config::Store& params)>;

/// What the command needs of the program.
struct KubeconfigDeps {
  config::Store* config = nullptr;        // `kubeconfig` and `profile`; the flag is bound here
  const sys::Environment* env = nullptr;  // HOME for "~/", PATH for the plugin command
  io::Writer* out = nullptr;              // the confirmation line
  std::function<auth::Profile()> profile;  // the active profile; empty when none is set up
  cli::RunFunc token_refresh;             // pre-run: the token obtained with standard output silenced
  sys::ExecutableFunc executable;              // the running executable, for the plugin command
  // How long another writer's lock on the kubeconfig is waited for before giving up.
  std::chrono::milliseconds lock_wait{5000};
};

/// The `kubeconfig {id}` command, its flag --kubeconfig bound to the setting
/// `kubeconfig` (which KUBECONFIG also feeds) and --context-name. KUBECONFIG
/// may list several files, as kubectl reads it; the entries then go to the
/// first file that defines one of them, else the first that exists, else the last.
std::unique_ptr<cli::Command> UpdateKubeconfigCommand(DescribeFunc describe, KubeconfigDeps deps);

/// "~/" at the start becomes the home directory; every other form is literal.
Result<std::string> ExpandKubeconfigPath(const std::string& path, const sys::Environment& env);

}  // namespace nv::kube
