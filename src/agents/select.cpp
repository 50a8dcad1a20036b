/*
 * Tries three rules in order (the named client, the calling agent, everything detected), and only
 * the first of them can fail.
 */
#include "agents/select.hpp"

#include "agents/provider.hpp"

namespace nv::agents {

Result<Selection> Select(const std::vector<AgentStatus>& statuses, const std::string& client,
                         const std::string& calling) {
  Selection sel;
  if (!client.empty()) {
    for (const AgentStatus& st : statuses) {
      if (st.Agent != client) continue;
      if (!st.Detected) return Fail(st.Name + " is not installed, or not on PATH");
      sel.statuses.push_back(st);
      return sel;
    }
    return Fail("unknown agent " + Quote(client) + "; supported agents: " + SupportedIDs());
  }
  for (const AgentStatus& st : statuses) {
    // A calling agent that is unknown or not detected is passed over without an error, so the
    // choice falls through to the last loop.
    if (st.Agent != calling || !st.Detected) continue;
    sel.statuses.push_back(st);
    sel.notice = "Running inside " + st.Name + ", so setting up only " + st.Name +
                 ". Pass --client to set up another agent.";
    return sel;
  }
  for (const AgentStatus& st : statuses)
    if (st.Detected) sel.statuses.push_back(st);
  return sel;
}

}  // namespace nv::agents
