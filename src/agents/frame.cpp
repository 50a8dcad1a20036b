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

void DeclareHostSettings(config::Store& config) {
  const Hosts defaults;
  config.SetDefault(kGitHubKey, doc::Value(defaults.github));
  config.SetDefault(kRawKey, doc::Value(defaults.raw));
}

Result<Env> agentsEnv(const Frame& frame) {
  Hosts hosts{frame.config->GetString(kGitHubKey), frame.config->GetString(kRawKey)};
  auto env = DefaultEnv(frame.config->GetString("config-directory"), *frame.env, std::move(hosts));
  if (!env) return Fail(Wrap("agents", ErrKind::Internal, env.error()));
  return env;
}

}  // namespace nv::agents
