/*
 * Lists the supported agents and asks all of them for their state at once. Identity comes from
 * kAgents, while AllProviders names the constructors one by one, so a new agent has to be added to
 * both, at the same place if the listings are to agree. Detection runs each provider in a thread
 * of its own and gathers the results by index.
 */
#include "agents/provider.hpp"

#include <stdexcept>
#include <thread>

#include "agents/providers_each.hpp"
#include "agents/providers_table.hpp"

namespace nv::agents {

const AgentInfo& Info(std::string_view id) {
  for (const AgentInfo& a : kAgents)
    if (a.id == id) return a;
  throw std::logic_error("no agent " + std::string(id) + " in the table");
}

// info_ refers to a row of kAgents, which lives as long as the program; env is kept by reference
// and must outlive the provider.
TableProvider::TableProvider(const Env& env, std::string_view id) : Provider(env), info_(Info(id)) {}

AgentStatus TableProvider::DetectBinary() const {
  return detectBinary(env_, std::string(info_.id), std::string(info_.name), std::string(info_.executable));
}

Providers AllProviders(const Env& env) {
  Providers list;
  list.push_back(NewClaude(env));
  list.push_back(NewCodex(env));
  list.push_back(NewCopilot(env));
  list.push_back(NewAntigravity(env));
  list.push_back(NewCursor(env));
  list.push_back(NewKiro(env));
  return list;
}

std::string SupportedIDs() {
  std::string out;
  for (const AgentInfo& a : kAgents) out += (out.empty() ? "" : ", ") + std::string(a.id);
  return out;
}

// "co" gives codex and copilot; an empty partial matches every agent.
cli::Completions ClientCandidates(std::string_view partial) {
  cli::Completions out;
  out.directive = cli::kCompDirectiveNoFileComp;
  for (const AgentInfo& a : kAgents)
    if (a.id.starts_with(partial)) out.lines.push_back(std::string(a.id) + "\t" + std::string(a.name));
  return out;
}

std::string supportedNames() {
  std::string out;
  for (const AgentInfo& a : kAgents) out += (out.empty() ? "" : ", ") + std::string(a.name);
  return out;
}

AgentStatus detectBinary(const Env& env, const std::string& id, const std::string& name, const std::string& executable) {
  AgentStatus st;
  st.Agent = id;
  st.Name = name;
  if (auto path = env.LookPath(executable)) {
    st.Detected = true;
    st.Path = *path;
  }
  return st;
}

std::vector<AgentStatus> DetectAll(const Context& ctx, const Providers& providers) {
  // Sized before the threads start: growing the list later would move slots that are being
  // written.
  std::vector<AgentStatus> statuses(providers.size());
  {
    // Each task writes only its own slot; the threads are joined before the list is read.
    std::vector<std::jthread> tasks;
    tasks.reserve(providers.size());
    // Detect runs on several threads at once and must not throw, as an exception leaving a thread
    // ends the program.
    for (size_t i = 0; i < providers.size(); ++i)
      tasks.emplace_back([&, i] { statuses[i] = providers[i]->Detect(ctx); });
  }
  return statuses;
}

}  // namespace nv::agents
