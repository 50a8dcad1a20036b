/*
 * Connects the two kubectl commands to the rest of the program. One refresh callback serves both,
 * and the profile and describe callbacks consult `world` and `runtime` when they are called, so
 * those objects and `auth` must outlive the command tree. The `clusters` and `auth` groups have to
 * be in the tree before this runs.
 */
#include "kube/register.hpp"

#include <stdexcept>

#include "api/register.hpp"
#include "auth/profiles.hpp"
#include "sys/executable.hpp"
#include "kube/get_token.hpp"
#include "kube/update_kubeconfig.hpp"

namespace nv::kube {

namespace {

cli::Command& Group(cli::Command& root, std::string_view name) {
  cli::Command* group = root.FindChild(name);
  if (group == nullptr) throw std::logic_error("the " + std::string(name) + " command group is not registered");
  return *group;
}

}  // namespace

void Register(cli::Command& root, api::Runtime& runtime, auth::AuthRegistry& auth, auth::AuthWorld& world,
              const std::function<void(cli::Command&)>& custom_flags) {
  cli::RunFunc refresh = [&auth](cli::Command& cmd, const cli::Args& args) {
    return auth.SilentTokenRefresh(cmd, args);
  };

  // Pointers are copied out here, so `runtime.config`, `runtime.streams` and `world.env` must be
  // set before registration.
  KubeconfigDeps deps;
  deps.config = runtime.config;
  deps.env = world.env;
  deps.out = runtime.streams->out;
  deps.profile = [&world] { return auth::GetProfile(world); };
  deps.token_refresh = refresh;
  deps.executable = [] { return sys::ExecutablePath(); };
  DescribeFunc describe = [&runtime](const std::string& id, const config::Store& params) {
    return api::OpenapiDescribeClusters(runtime, id, params);
  };
  cli::Command& kubeconfig = Group(root, "clusters").AddCommand(UpdateKubeconfigCommand(describe, std::move(deps)));
  if (custom_flags) custom_flags(kubeconfig);
  kubeconfig.complete_args = api::CompleteArgsLike(runtime, "describe-clusters");

  Group(root, "auth").AddCommand(GetTokenCommand(world, refresh));
}

}  // namespace nv::kube
