/*
 * Turns agent records into what a person or a program reads: a status table, set-up messages, a
 * joined list of names, and JSON. The table is built in two passes, since the padding of the first
 * row depends on the widest cell of all rows. The table and the messages pass record text through
 * io::ReplaceControls, while the JSON path leaves the strings to the encoder. Both writeJSON
 * overloads wrap their list under "agents" and end in the same Emit, so the two forms differ only
 * in their members.
 */
#include "agents/print.hpp"

#include <algorithm>
#include <array>

#include "doc/json.hpp"
#include "io/visible_text.hpp"

namespace nv::agents {
namespace {

// The order of the checks decides: an error outranks Installed, as the plugin's state could not be
// read, and an undetected agent never gets as far as its error.
std::string State(const AgentStatus& st) {
  if (!st.Detected) return "agent not found";
  if (!st.Error.empty()) return "unknown";
  if (st.Installed) return st.Version.empty() ? "installed" : st.Version;
  return "not installed";
}

std::string Remarks(const AgentStatus& st) {
  std::vector<std::string> remarks;
  if (!st.Error.empty()) remarks.push_back(st.Error);
  // Enabled is optional: an unset one doesn't equal false, so "disabled" appears only when the
  // state is known.
  if (st.Enabled == false) remarks.emplace_back("disabled");
  if (!st.Scope.empty() && st.Scope != "user") remarks.push_back(st.Scope + " scope");
  if (st.AutoUpdate.has_value()) remarks.push_back(std::string("auto-update ") + (*st.AutoUpdate ? "on" : "off"));
  if (!st.Detail.empty()) remarks.push_back(st.Detail);
  std::string out;
  for (const std::string& p : remarks) out += (out.empty() ? "" : "; ") + p;
  return out;
}

// Columns as wide as the widest cell (counted in characters) and three blanks apart.
size_t Width(std::string_view s) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character and aren't counted, so "é" (C3 A9) is
  // one wide, not two.
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

void Emit(io::Writer& w, const doc::Value& v) {
  auto text = doc::ToJson(v, doc::JsonWriteOptions{.indent = 2, .escape_html = true, .sort_keys = false});
  // Only numbers JSON can't hold fail to encode; these records have none.
  if (text) w.Write(*text + "\n");
}

doc::Value Agents(doc::List list) { return doc::Value(doc::Map{{"agents", doc::Value(std::move(list))}}); }

}  // namespace

void printAgentStatus(io::Writer& w, const std::vector<AgentStatus>& statuses) {
  std::vector<std::array<std::string, 3>> rows;
  std::array<size_t, 2> widths{0, 0};
  bool missing = false;
  for (const AgentStatus& st : statuses) {
    // Versions, errors and details come from the agents and their files.
    rows.push_back({io::ReplaceControls(st.Name), io::ReplaceControls(State(st)), io::ReplaceControls(Remarks(st))});
    widths[0] = std::max(widths[0], Width(rows.back()[0]));
    widths[1] = std::max(widths[1], Width(rows.back()[1]));
    if (st.Detected && st.Error.empty() && !st.Installed) missing = true;
  }
  for (const auto& row : rows) {
    std::string line = "  ";
    // The last column needs no padding. With a widest name of 18 characters, "Codex" gets 18 - 5 +
    // 3 = 16 blanks.
    for (size_t i = 0; i < 2; ++i) line += row[i] + std::string(widths[i] - Width(row[i]) + 3, ' ');
    // An agent without remarks would leave its padding at the end of the line, so trailing blanks
    // are cut off.
    line += row[2];
    while (line.ends_with(' ')) line.pop_back();
    w.Write(line + "\n");
  }
  if (missing) w.Write("\nRun `norvane agents setup` to install the plugin where it is missing.\n");
}

// Errors quote what agents printed and what archives named; both reach the
// terminal only without their control characters.
void printSetupResults(io::Writer& w, const std::vector<SetupResult>& results) {
  for (const SetupResult& r : results)
    if (!r.Error.empty()) w.Write(io::ReplaceControls(r.Name + ": " + r.Error) + "\n");
  for (const SetupResult& r : results)
    for (const std::string& note : r.Notes) w.Write(io::ReplaceControls(note) + "\n");
}

std::string joinNames(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  std::string out = names[0];
  // For three names, i = 1 adds ", " and i = 2, the last, adds " and ", which gives "A, B and C".
  for (size_t i = 1; i < names.size(); ++i) out += (i + 1 == names.size() ? " and " : ", ") + names[i];
  return out;
}

void writeJSON(io::Writer& w, const std::vector<AgentStatus>& statuses) { Emit(w, statusDocument(statuses)); }

doc::Value statusDocument(const std::vector<AgentStatus>& statuses) {
  doc::List list;
  for (const AgentStatus& st : statuses) {
    doc::Map m;
    m.append("agent", st.Agent);
    m.append("name", st.Name);
    m.append("detected", st.Detected);
    if (!st.Path.empty()) m.append("path", st.Path);
    m.append("installed", st.Installed);
    if (!st.Version.empty()) m.append("version", st.Version);
    if (!st.Scope.empty()) m.append("scope", st.Scope);
    // Tests whether a value is set, not the value itself: a known false is still written, an
    // unknown state is left out.
    if (st.Enabled) m.append("enabled", *st.Enabled);
    if (st.AutoUpdate) m.append("auto_update", *st.AutoUpdate);
    if (!st.Detail.empty()) m.append("detail", st.Detail);
    if (!st.Error.empty()) m.append("error", st.Error);
    list.emplace_back(std::move(m));
  }
  return Agents(std::move(list));
}

void writeJSON(io::Writer& w, const std::vector<SetupResult>& results) {
  doc::List list;
  for (const SetupResult& r : results) {
    doc::Map m;
    m.append("agent", r.Agent);
    m.append("name", r.Name);
    m.append("action", r.Action);
    if (!r.Version.empty()) m.append("version", r.Version);
    if (!r.Notes.empty()) {
      doc::List notes;
      for (const std::string& n : r.Notes) notes.emplace_back(n);
      m.append("notes", doc::Value(std::move(notes)));
    }
    if (!r.Error.empty()) m.append("error", r.Error);
    list.emplace_back(std::move(m));
  }
  Emit(w, Agents(std::move(list)));
}

}  // namespace nv::agents
