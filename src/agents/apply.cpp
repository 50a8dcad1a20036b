/*
 * Matches statuses to providers by agent ID and runs Setup for each match, in the order of the
 * statuses. The outcome or error of each run is shown through the reporter and turned into a
 * SetupResult.
 */
#include "agents/apply.hpp"

#include <map>

namespace nv::agents {

std::vector<SetupResult> Apply(const Context& ctx, const Providers& providers, const std::vector<AgentStatus>& statuses,
                               const std::string& local_dir, report::Reporter& reporter) {
  std::map<std::string, const Provider*> by_id;
  for (const auto& p : providers) by_id[p->ID()] = p.get();
  std::vector<SetupResult> results;
  for (const AgentStatus& st : statuses) {
    auto found = by_id.find(st.Agent);
    // A status whose agent has no provider is passed over, without a step or a result.
    if (found == by_id.end()) continue;
    const Provider& provider = *found->second;
    reporter.Begin(std::string(st.Installed ? "Updating" : "Installing") + " the Norvane plugin in " + st.Name);
    Result<Outcome> outcome = provider.Setup(ctx, st, Source{local_dir});
    reporter.End(outcome ? std::nullopt : std::optional<Error>(outcome.error()));

    SetupResult r{.Agent = st.Agent, .Name = st.Name};
    if (!outcome) {
      r.Action = "failed";
      r.Error = outcome.error().text();
    } else {
      r.Notes = outcome->Notes;
      // Manual wins; otherwise `st`, taken before the set-up, tells an update from a first
      // installation.
      r.Action = outcome->Manual ? "manual" : (st.Installed ? "updated" : "installed");
      // The version in `st` predates the set-up, so it is detected again.
      r.Version = provider.Detect(ctx).Version;
    }
    results.push_back(std::move(r));
  }
  return results;
}

}  // namespace nv::agents
