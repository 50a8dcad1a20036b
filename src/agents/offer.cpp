/*
 * Asks a person once whether to install the plugin in the agents found without it, and sets those
 * agents up on a yes. Detection yields the candidates, the question lists their names, and Apply
 * works through them with the same providers. Nothing is returned to the caller, whichever way it
 * ends.
 */
#include "agents/apply.hpp"
#include "agents/commands.hpp"
#include "agents/confirm.hpp"
#include "agents/print.hpp"
#include "agents/provider.hpp"
#include "ui/reporter.hpp"

namespace nv::agents {

void OfferAgentSetup(const Frame& frame) {
  if (!frame.Human()) return;
  auto env = agentsEnv(frame);
  if (!env) return;
  Providers providers = AllProviders(*env);
  std::vector<AgentStatus> candidates;
  std::vector<std::string> names;
  for (const AgentStatus& st : DetectAll(Context{}.WithTimeout(std::chrono::seconds(30)), providers)) {
    // An agent with an error may already have the plugin, so it is left out rather than offered.
    if (!st.Detected || st.Installed || !st.Error.empty()) continue;
    candidates.push_back(st);
    names.push_back(st.Name);
  }
  if (candidates.empty()) return;
  io::Writer& err = *frame.streams.err;
  if (!confirm(*frame.streams.in, err,
               "\nThe Norvane plugin gives coding agents Norvane skills and MCP tools. Install it in " +
                   joinNames(names) + "?")) {
    err.Write("Install it later with `norvane agents setup`.\n");
    err.Flush();
    return;
  }
  std::unique_ptr<ui::Reporter> reporter = ui::NewReporter(frame.streams, *frame.env, false, *frame.clock);
  // The login succeeded whatever happens here: failures show only in the results.
  std::vector<SetupResult> results = Apply(Context{}, providers, candidates, "", *reporter);
  // Progress ends before the results are printed, as both appear on the error stream.
  reporter->Finish();
  printSetupResults(err, results);
  err.Write("\n");
  err.Flush();
}

}  // namespace nv::agents
