/*
 * Downloads the key in Prepare and keeps it in key_ until Run passes it, with the host and
 * version, to the configurer, so Prepare must succeed before Run.
 */
#include "provision/install_node_agent.hpp"

#include "provision/fetch_key.hpp"

namespace nv::provision {

Status InstallNodeAgent::Prepare(Context& ctx) {
  if (auto s = GenericPhase::Prepare(ctx); !s) return s;
  auto key = FetchKey(ctx.options->client, ctx.options->download_base_url);
  if (!key) return Fail(key.error().Wrap("fetch the Norvane repository key"));
  key_ = std::move(*key);
  return {};
}

Status InstallNodeAgent::Run() {
  const std::string& version = config_->cfg->NodeAgentVersion;
  // An empty version only adds a warning; the install goes ahead with it.
  if (version.empty())
    config_->Log(remote::LogLevel::Warn,
                 "The cluster runs a pre-release; the node is configured with pre-release components.");
  return config_->configurer->InstallNodeAgent(*config_->host, version, key_);
}

}  // namespace nv::provision
