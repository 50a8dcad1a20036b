#include "agents/frame.hpp"

#include "errors/classify.hpp"

namespace nv::agents {

namespace {
constexpr std::string_view kGitHubKey = "agents-github-url";
constexpr std::string_view kRawKey = "agents-raw-url";
}  // namespace

GetenvFunc Frame::Getenv() const {
  return [e = env](const std::string& name) { return e->Get(name).value_or(""); };
}

bool Frame::Human() const { return InteractiveHuman(Getenv(), streams.in_terminal, streams.out_terminal); }

Hosts HostsFrom(const config::Store& config) {
  // The defaults are applied here rather than declared in the store at start:
  // every start would pay for them, and only the agents commands read them.
  Hosts hosts;
  if (auto github = config.Get(kGitHubKey)) hosts.github = config.GetString(kGitHubKey);
  if (auto raw = config.Get(kRawKey)) hosts.raw = config.GetString(kRawKey);
  return hosts;
}

Result<Env> agentsEnv(const Frame& frame) {
  Hosts hosts = HostsFrom(*frame.config);
  auto env = DefaultEnv(frame.config->GetString("config-directory"), *frame.env, std::move(hosts));
  if (!env) return Fail(Wrap("agents", ErrKind::Internal, env.error()));
  return env;
}

}  // namespace nv::agents
