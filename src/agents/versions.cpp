/*
 * Compares dotted version numbers to find the installed plugins that lag behind the latest one,
 * and words the notice about them. Outdated filters the statuses through olderVersion, and
 * UpdateNotice turns what is left into one line. A version that can't be parsed is never reported
 * as old.
 */
#include "agents/versions.hpp"

#include <charconv>

#include "agents/text.hpp"

namespace nv::agents {

std::optional<std::vector<long long>> parseVersion(const std::string& v) {
  std::string s = TrimSpace(v);
  if (s.starts_with('v')) s.erase(0, 1);
  // The suffix is dropped, so "v1.2.0-rc1" gives 1, 2, 0 and compares equal to "1.2.0".
  if (size_t dash = s.find('-'); dash != std::string::npos) s.resize(dash);
  if (s.empty()) return std::nullopt;
  std::vector<long long> numbers;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    std::string_view field = std::string_view(s).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    long long n = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), n);
    // Refuses an empty field as in "1..2", and one with other characters left over, as in "1.2x".
    if (field.empty() || ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
    numbers.push_back(n);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return numbers;
}

bool olderVersion(const std::string& a, const std::string& b) {
  auto pa = parseVersion(a);
  auto pb = parseVersion(b);
  if (!pa || !pb) return false;
  for (size_t i = 0; i < std::max(pa->size(), pb->size()); ++i) {
    // Missing fields count as zero: "1.2" equals "1.2.0" but is older than "1.2.1". Fields compare
    // as numbers, so 1.9 is older than 1.10.
    long long x = i < pa->size() ? (*pa)[i] : 0;
    long long y = i < pb->size() ? (*pb)[i] : 0;
    if (x != y) return x < y;
  }
  return false;
}

std::vector<AgentStatus> Outdated(const std::vector<AgentStatus>& statuses, const std::string& latest) {
  std::vector<AgentStatus> out;
  for (const AgentStatus& st : statuses)
    if (st.Installed && st.AutoUpdate == false && olderVersion(st.Version, latest)) out.push_back(st);
  return out;
}

std::string UpdateNotice(const std::vector<AgentStatus>& outdated, const std::string& latest) {
  if (outdated.empty()) return "";
  std::string list;
  for (const AgentStatus& st : outdated) list += (list.empty() ? "" : ", ") + st.Name + " (" + st.Version + ")";
  return "Norvane plugin " + latest + " is available for " + list + ". Update with `norvane agents setup`.";
}

}  // namespace nv::agents
