// What the agents commands print: the status table, the set-up results and
// the JSON forms of both.
#pragma once

#include <string>
#include <vector>

#include "agents/records.hpp"
#include "doc/value.hpp"
#include "io/writer.hpp"

namespace nv::agents {

/// One aligned row per agent: name, state, remarks; then a hint when some
/// detected agent lacks the plugin.
void printAgentStatus(io::Writer& w, const std::vector<AgentStatus>& statuses);

/// The failures ("Name: error"), then every note, one per line.
void printSetupResults(io::Writer& w, const std::vector<SetupResult>& results);

/// "A", "A and B", "A, B and C".
std::string joinNames(const std::vector<std::string>& names);

/// {"agents": [...]} indented by two, &<> escaped, with a line feed.
void writeJSON(io::Writer& w, const std::vector<AgentStatus>& statuses);
/// What writeJSON writes, as a document: {"agents": [...]}.
doc::Value statusDocument(const std::vector<AgentStatus>& statuses);
void writeJSON(io::Writer& w, const std::vector<SetupResult>& results);

}  // namespace nv::agents
