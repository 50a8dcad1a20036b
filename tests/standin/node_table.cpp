/*
 * Turns node records into the list kubectl prints and registers the fixed discovery documents it
 * reads first. NodeListAnswer returns the records as they are or, for a table, has ReadyText,
 * RolesText and AgeText work out the cells of each row. A record lacking a member still gets a
 * row, with a fallback text in that cell. Nothing is kept between calls, and the current time is
 * passed in, so the same input gives the same answer.
 */
#include "standin/node_table.hpp"

#include <ctime>
#include <initializer_list>
#include <string_view>

#include "doc/json.hpp"

namespace nv::standin {
namespace {

using doc::List;
using doc::Map;
using doc::Value;

// A value that cannot be written as JSON is answered as "null", still with status 200.
Answer Json(const Value& v) {
  auto text = doc::ToJson(v);
  return Answer{200, "application/json", text ? *text + "\n" : "null\n", {}};
}

// The string at a path of members, or "".
std::string Member(const Value& v, std::initializer_list<std::string_view> path) {
  const Value* m = &v;
  // Once a member is missing the pointer stays null through the remaining keys, so a path broken
  // at any depth ends in "".
  for (std::string_view key : path) m = m != nullptr ? m->find(key) : nullptr;
  return m != nullptr && m->is_string() ? std::string(m->as_string()) : std::string();
}

// kubectl's STATUS: Ready, NotReady or Unknown from the Ready condition.
std::string ReadyText(const Value& node) {
  const Value* status = node.find("status");
  const Value* conditions = status != nullptr ? status->find("conditions") : nullptr;
  if (conditions == nullptr || !conditions->is_list()) return "Unknown";
  for (const Value& c : conditions->as_list()) {
    // Other condition types are skipped, and the first Ready condition decides.
    if (Member(c, {"type"}) != "Ready") continue;
    std::string s = Member(c, {"status"});
    return s == "True" ? "Ready" : s == "False" ? "NotReady" : "Unknown";
  }
  return "Unknown";
}

// kubectl's ROLES: the node-role.kubernetes.io/<role> labels, or <none>.
std::string RolesText(const Value& node) {
  constexpr std::string_view kRole = "node-role.kubernetes.io/";
  std::string roles;
  const Value* metadata = node.find("metadata");
  const Value* labels = metadata != nullptr ? metadata->find("labels") : nullptr;
  // The role is in the label's key, and its value is ignored. Keys ending in "/control-plane" and
  // "/worker" give "control-plane,worker", in the map's order.
  if (labels != nullptr && labels->is_map())
    for (const auto& [key, value] : labels->as_map())
      if (std::string_view(key).starts_with(kRole))
        roles += (roles.empty() ? "" : ",") + std::string(std::string_view(key).substr(kRole.size()));
  return roles.empty() ? "<none>" : roles;
}

// kubectl's AGE in its short form (45s, 12m, 5h, 3d), or <unknown>.
std::string AgeText(const Value& node, long long now) {
  std::string created = Member(node, {"metadata", "creationTimestamp"});
  std::tm tm{};
  if (created.empty() || strptime(created.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm) == nullptr) return "<unknown>";
  // timegm reads the fields as UTC, which the trailing Z stands for; mktime would shift the age by
  // the local time zone.
  long long age = now - static_cast<long long>(timegm(&tm));
  // A node created later than `now`, as when clocks differ, shows 0s and not a negative age.
  if (age < 0) age = 0;
  // Each unit is kept until two of the next are full, and divisions round down: 119 gives 119s,
  // 120 gives 2m, 7199 gives 119m, 7200 gives 2h and 172800 gives 2d.
  if (age < 120) return std::to_string(age) + "s";
  if (age < 7200) return std::to_string(age / 60) + "m";
  if (age < 2 * 86400) return std::to_string(age / 3600) + "h";
  return std::to_string(age / 86400) + "d";
}

// Priority 0 puts a column in kubectl's standard output; higher ones appear only in the wide form.
Value Column(std::string_view name, std::string_view format, std::string_view description) {
  return Value(
      Map{{"name", name}, {"type", "string"}, {"format", format}, {"description", description}, {"priority", 0}});
}

}  // namespace

void AddNodeDiscovery(Server& server, const std::string& kubernetes_version) {
  // Takes the part between the first two dots: "1.30.4" is cut to "30.4" and then to "30". The
  // version is expected without a leading "v", which gitVersion adds.
  std::string minor = kubernetes_version.substr(kubernetes_version.find('.') + 1);
  minor = minor.substr(0, minor.find('.'));
  server.On(
      "GET", "/version",
      Json(Value(Map{
          {"major", "1"}, {"minor", minor}, {"gitVersion", "v" + kubernetes_version}, {"platform", "linux/amd64"}})));
  server.On("GET", "/api", Json(Value(Map{{"kind", "APIVersions"}, {"versions", Value(List{Value("v1")})}})));
  // An empty group list leaves the core group's v1 as the only API to discover.
  server.On("GET", "/apis",
            Json(Value(Map{{"kind", "APIGroupList"}, {"apiVersion", "v1"}, {"groups", Value::EmptyList()}})));
  // The short name is what lets `kubectl get no` find the resource.
  server.On("GET", "/api/v1",
            Json(Value(Map{{"kind", "APIResourceList"},
                           {"groupVersion", "v1"},
                           {"resources", Value(List{Value(Map{{"name", "nodes"},
                                                              {"singularName", "node"},
                                                              {"namespaced", false},
                                                              {"kind", "Node"},
                                                              {"verbs", Value(List{Value("get"), Value("list")})},
                                                              {"shortNames", Value(List{Value("no")})}})})}})));
}

Answer NodeListAnswer(const std::map<std::string, Value>& nodes, const std::string& accept, long long now) {
  // kubectl asks for a table with "as=Table" among the parameters of its Accept header; a client
  // that sends plain "application/json" gets the full records.
  if (accept.find("as=Table") == std::string::npos) {
    List items;
    for (const auto& [name, node] : nodes) items.push_back(node);
    return Json(Value(Map{{"kind", "NodeList"},
                          {"apiVersion", "v1"},
                          {"metadata", Value(Map{{"resourceVersion", "1"}})},
                          {"items", Value(std::move(items))}}));
  }
  List rows;
  // The map is ordered by key, so rows come out sorted by node name.
  for (const auto& [name, node] : nodes) {
    const Value* metadata = node.find("metadata");
    // The cells must stay in the order of columnDefinitions below, because a table matches them by
    // position. The name cell is the map's key, not the record's metadata.name.
    rows.push_back(Value(Map{
        {"cells", Value(List{Value(name), Value(ReadyText(node)), Value(RolesText(node)), Value(AgeText(node, now)),
                             Value(Member(node, {"status", "nodeInfo", "kubeletVersion"}))})},
        {"object", Value(Map{{"kind", "PartialObjectMetadata"},
                             {"apiVersion", "meta.k8s.io/v1"},
                             {"metadata", metadata != nullptr ? *metadata : Value::EmptyMap()}})},
    }));
  }
  return Json(Value(
      Map{{"kind", "Table"},
          {"apiVersion", "meta.k8s.io/v1"},
          {"metadata", Value(Map{{"resourceVersion", "1"}})},
          {"columnDefinitions",
           Value(List{Column("Name", "name", "The node's name."), Column("Status", "", "Whether the node is Ready."),
                      Column("Roles", "", "The node's roles."), Column("Age", "", "Time since the node registered."),
                      Column("Version", "", "The kubelet's version.")})},
          {"rows", Value(std::move(rows))}}));
}

}  // namespace nv::standin
