// One supported coding agent: how to find it and its plugin, and how to
// install the plugin through the agent's own plugin system.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "agents/context.hpp"
#include "agents/env.hpp"
#include "agents/records.hpp"
#include "cli/completions.hpp"
#include "result/error.hpp"

namespace nv::agents {

class Provider {
 public:
  explicit Provider(const Env& env) : env_(env) {}
  virtual ~Provider() = default;
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;

  virtual std::string ID() const = 0;
  virtual std::string Name() const = 0;
  /// Never fails: what can't be read goes into the status's Error.
  virtual AgentStatus Detect(const Context& ctx) const = 0;
  virtual Result<Outcome> Setup(const Context& ctx, const AgentStatus& status, const Source& source) const = 0;

 protected:
  const Env& env_;
};

using Providers = std::vector<std::unique_ptr<Provider>>;

/// The six providers, in the order of every listing and set-up.
Providers AllProviders(const Env& env);

/// "claude, codex, copilot, antigravity, cursor, kiro".
std::string SupportedIDs();
/// Completion of --client: the provider ids, their display names as descriptions.
cli::Completions ClientCandidates(std::string_view partial);
/// The display names of all providers joined by ", ".
std::string supportedNames();

/// The status every Detect starts from: ID, name, and where the executable is.
AgentStatus detectBinary(const Env& env, const std::string& id, const std::string& name, const std::string& executable);

/// Every provider's Detect at the same time; one status per provider, in their order.
std::vector<AgentStatus> DetectAll(const Context& ctx, const Providers& providers);

}  // namespace nv::agents
