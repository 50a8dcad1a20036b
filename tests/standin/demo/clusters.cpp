// Clusters, their fleets and the join information of self-managed nodes.
#include "standin/demo/routes.hpp"

namespace nv::standin::demo {

namespace {

using doc::Map;
using doc::Value;

// OneOf compares with these lists exactly, case included, and prints them in this order in its 422
// message. It does not check the fallback against them, so a default given by a caller must itself
// be a valid entry.
constexpr std::string_view kRegions[] = {"eu-central", "us-east", "ap-southeast"};
constexpr std::string_view kTiers[] = {"basic", "pro"};
constexpr std::string_view kReleaseChannels[] = {"rapid", "stable", "extended"};
constexpr std::string_view kVersions[] = {"1.29", "1.30", "1.31"};
constexpr std::string_view kScalingProfiles[] = {"conservative", "aggressive"};
// Unlike the lists above, these are not values of a field but the names of body members, each
// holding one provider's block.
constexpr std::string_view kProviders[] = {"hetzner", "aws", "gcp", "azure"};

Value DefaultNetworking() { return Value(Map{{"pod_cidr", "10.0.0.0/16"}, {"service_cidr", "10.96.0.0/12"}}); }

// A cluster as the API shows it: the names of its fleets with it.
Value View(Store& s, const Value& cluster) {
  // Works on a copy, so the fleet names appear in the answer only and the stored cluster never
  // holds a second list that could go stale.
  Value out = cluster;
  doc::List names;
  // Indexing adds an empty list when the id has no entry yet, which is why the store can't be
  // const here.
  for (const Value& f : s.fleets[Text(cluster, "id")]) names.push_back(Value(Text(f, "id")));
  out.as_map().set("fleets", Value(std::move(names)));
  return out;
}

// The settable fields of a cluster from a create or full-replace body; what is
// missing falls back to its default, as the service does.
std::optional<Answer> ApplySettings(const Map& body, Map& cluster) {
  // Returns nullopt on success and the finished error answer otherwise. All checks come before the
  // first set, so a refused body leaves `cluster` untouched. As defaults apply to updates too, a
  // PUT without a tier turns a pro cluster back into a basic one.
  auto name = RequiredString(body, "name");
  if (!name) return name.error();
  auto tier = OneOf(body, "tier", kTiers, "basic");
  if (!tier) return tier.error();
  auto channel = OneOf(body, "release_channel", kReleaseChannels, "stable");
  if (!channel) return channel.error();
  // The client sends version_channel only. The choice is stored under both names, so "version"
  // can't be set on its own and the two stay equal.
  auto version = OneOf(body, "version_channel", kVersions, "1.31");
  if (!version) return version.error();
  // Null counts as absent, while an array or a string is refused. An object is stored as sent and
  // not merged with the default: one that holds only pod_cidr leaves the cluster without a
  // service_cidr.
  const Value* networking = body.find("networking");
  if (networking != nullptr && !networking->is_null() && !networking->is_map())
    return Error(422, "networking must be an object");
  cluster.set("name", *name);
  cluster.set("version", *version);
  cluster.set("version_channel", *version);
  cluster.set("tier", *tier);
  cluster.set("release_channel", *channel);
  cluster.set("networking", networking != nullptr && networking->is_map() ? *networking : DefaultNetworking());
  return std::nullopt;
}

// Keeps cluster names unique across the store. `except_id` is the cluster being updated, which may
// keep its own name; Create passes "" because its cluster is not in the list yet.
bool NameTaken(const Store& s, std::string_view name, std::string_view except_id) {
  for (const Value& c : s.clusters)
    if (Text(c, "name") == name && Text(c, "id") != except_id) return true;
  return false;
}

Answer Create(Store& s, const Call& call) {
  auto body = BodyObject(call);
  if (!body) return body.error();
  // Without a region the cluster goes to the organisation's default one, as the
  // service places it.
  auto region = OneOf(*body, "region", kRegions, Text(s.organization, "default_region"));
  if (!region) return region.error();
  Map cluster{{"id", s.NewId()}};
  // Has to run before the name check, which reads the name back from `cluster`.
  if (auto bad = ApplySettings(*body, cluster)) return *bad;
  if (NameTaken(s, Text(Value(cluster), "name"), "")) return Error(409, "a cluster with this name already exists");
  const std::string now = Store::Now();
  // Region is set here and not in ApplySettings, because Update shares that function and must not
  // move a cluster.
  cluster.set("region", *region);
  cluster.set("status", "provisioning");
  cluster.set("created_at", now);
  cluster.set("updated_at", now);
  // The host is built from the name once, at creation. Update does not touch it, so a cluster
  // created as "web" and then renamed keeps its "web" host.
  cluster.set("endpoint_public", "https://" + Text(Value(cluster), "name") + ".k8s.norvane.cloud");
  // The map is moved away here, so the steps below read the cluster through back().
  s.clusters.push_back(Value(std::move(cluster)));
  s.fleets[Text(s.clusters.back(), "id")] = {};
  return Json(201, View(s, s.clusters.back()));
}

Answer List(Store& s, const Call&) {
  doc::List out;
  for (const Value& c : s.clusters) out.push_back(View(s, c));
  return Json(200, Value(std::move(out)));
}

Answer Describe(Store& s, const Call& call) {
  auto it = FindBy(s.clusters, "id", call.Param("cluster_id"));
  if (it == s.clusters.end()) return NotFound("cluster");
  // A description names the API server, which `clusters kubeconfig` writes,
  // and the Kubernetes release it runs, which a self-managed node must match
  // (the patch the join information names).
  Value described = View(s, *it);
  // Dereferenced without a test, so every stored cluster needs an endpoint_public, which Create
  // gives it. Both members go onto the copy, so List and Update answer without them.
  described.as_map().append("endpoint", *it->find("endpoint_public"));
  // Version "1.31" is shown as "1.31.4". JoinInformation adds the same suffix, and the two must
  // change together or a joining node would be told another release than the one described here.
  described.as_map().append("version_current", Text(*it, "version") + ".4");
  return Json(200, described);
}

Answer Update(Store& s, const Call& call) {
  auto it = FindBy(s.clusters, "id", call.Param("cluster_id"));
  if (it == s.clusters.end()) return NotFound("cluster");
  auto body = BodyObject(call);
  if (!body) return body.error();
  // A described cluster read back carries its region: the same one is fine.
  auto region = StringField(*body, "region");
  if (!region) return region.error();
  // A body without a region passes; one that names a different region is refused before anything
  // is changed.
  if (!region->empty() && *region != Text(*it, "region")) return Error(422, "region can not be updated");
  // Edits a copy, because the name clash is found only after the settings are applied. The copy
  // also carries over what the body can't set, such as id, status, created_at and the endpoint.
  Map updated = it->as_map();
  if (auto bad = ApplySettings(*body, updated)) return *bad;
  // The cluster's own id is exempt, so a PUT that keeps the name is not taken for a duplicate.
  if (NameTaken(s, Text(Value(updated), "name"), Text(*it, "id")))
    return Error(409, "a cluster with this name already exists");
  updated.set("updated_at", Store::Now());
  *it = Value(std::move(updated));
  return Json(200, View(s, *it));
}

Answer Delete(Store& s, const Call& call) {
  auto it = FindBy(s.clusters, "id", call.Param("cluster_id"));
  if (it == s.clusters.end()) return NotFound("cluster");
  // The fleets go first because their key is read through `it`, which the next erase invalidates.
  // Without this line their list would stay in the store under an id that no longer exists.
  s.fleets.erase(Text(*it, "id"));
  s.clusters.erase(it);
  return NoContent();
}

Answer JoinInformation(Store& s, const Call& call) {
  auto it = FindBy(s.clusters, "id", call.Param("cluster_id"));
  if (it == s.clusters.end()) return NotFound("cluster");
  const std::string version = Text(*it, "version");
  // The key and the token are drawn anew on each call, so two calls don't repeat the same join
  // data. The token joins its two parts with a dot, the form of a Kubernetes bootstrap token, and
  // cluster_dns lies inside the service range of DefaultNetworking.
  return Json(200, Value(Map{
                       {"certificate_authority",
                        "LS0tLS1CRUdJTiBDRVJUSUZJQ0FURS0tLS0tCmRlbW8KLS0tLS1FTkQgQ0VSVElGSUNBVEUtLS0tLQo="},
                       {"endpoint", Text(*it, "endpoint_public") + ":6443"},
                       {"auth_key", s.NewSecret("tskey-auth-", 24)},
                       {"bootstrap_token", s.NewSecret("", 6) + "." + s.NewSecret("", 16)},
                       {"versions", Value(Map{{"kubernetes", version + ".4"},
                                              {"tailscale", "1.78.1"},
                                              {"containerd", "1.7.27"},
                                              {"nvidia_driver", "570.133.20"}})},
                       {"third_party_api_access_config", Value(Map{{"metadata_url", "http://169.254.169.254"},
                                                                   {"aws_role_arn", ""},
                                                                   {"gcp_workload_identity_provider", ""}})},
                       {"cluster_dns", "10.96.0.10"},
                       {"login_server", "https://headscale.norvane.cloud"},
                   }));
}

// ---- Fleets ---------------------------------------------------------------------

std::vector<Value>* FleetsOf(Store& s, const Call& call) {
  // Null means an unknown cluster, which the fleet handlers turn into a 404; a cluster without
  // fleets gives a pointer to an empty list. The test must come before the indexing below, which
  // would otherwise create an entry for an id that doesn't exist.
  if (FindBy(s.clusters, "id", call.Param("cluster_id")) == s.clusters.end()) return nullptr;
  // Points into the store, so what the handlers add or erase through it takes effect directly.
  return &s.fleets[call.Param("cluster_id")];
}

// The editable fields of a fleet from a create or full-replace body: the scaling
// profile (missing: conservative) and the limits (missing: none). These are what
// the read-modify-write recipe of the help keeps, so a fleet read back, projected
// and sent again loses nothing.
std::optional<Answer> FleetSettings(const Map& body, Map& fleet) {
  // The profile is set before the limits are checked, so on an error `fleet` may be half changed.
  // Callers therefore pass a local map and drop it when this fails.
  auto profile = OneOf(body, "scalingProfile", kScalingProfiles, "conservative");
  if (!profile) return profile.error();
  fleet.set("scalingProfile", *profile);
  // On an update `fleet` starts as a copy of the stored one. Without this erase, limits left out
  // of the body would survive a full replace.
  fleet.erase("limits");
  if (const Value* limits = body.find("limits"); limits != nullptr && !limits->is_null()) {
    if (!limits->is_map()) return Error(422, "limits must be an object");
    fleet.set("limits", *limits);
  }
  return std::nullopt;
}

// The provider blocks are chosen when a fleet is created and stay as they are:
// an update leaves them out or repeats them unchanged, as a described cluster's
// region. Another provider is a new fleet.
std::optional<Answer> FleetProviders(const Map& body, const Map* current, Map& fleet) {
  // `current` is null on creation, when blocks are copied in, and is the stored fleet on an
  // update, when they are only compared. A block left out is skipped, so the updated copy keeps
  // the one it has.
  for (std::string_view provider : kProviders) {
    const Value* block = body.find(provider);
    if (block == nullptr || block->is_null()) continue;
    if (!block->is_map()) return Error(422, std::string(provider) + " must be an object");
    if (current == nullptr) {
      fleet.set(provider, *block);
    } else if (const Value* was = current->find(provider); was == nullptr || *was != *block) {
      // Reached when the block differs from the stored one or the fleet never had that provider:
      // for a fleet with "aws", the same block again passes, a changed one or an added "gcp" does
      // not.
      return Error(422, std::string(provider) + " can not be updated; create another fleet");
    }
  }
  return std::nullopt;
}

Answer CreateFleet(Store& s, const Call& call) {
  std::vector<Value>* fleets = FleetsOf(s, call);
  if (fleets == nullptr) return NotFound("cluster");
  auto body = BodyObject(call);
  if (!body) return body.error();
  auto id = RequiredString(*body, "id");
  if (!id) return id.error();
  // Ids are compared within this cluster only, so two clusters may each have a fleet of the same
  // id.
  if (FindBy(*fleets, "id", *id) != fleets->end()) return Error(409, "fleet " + *id + " already exists");
  Map fleet{{"id", *id}};
  if (auto bad = FleetSettings(*body, fleet)) return *bad;
  if (auto bad = FleetProviders(*body, nullptr, fleet)) return *bad;
  fleet.set("created_at", Store::Now());
  fleets->push_back(Value(std::move(fleet)));
  return Json(201, fleets->back());
}

Answer ListFleets(Store& s, const Call& call) {
  std::vector<Value>* fleets = FleetsOf(s, call);
  if (fleets == nullptr) return NotFound("cluster");
  doc::List out;
  for (const Value& f : *fleets) out.push_back(f);
  return Json(200, Value(std::move(out)));
}

Answer DescribeFleet(Store& s, const Call& call) {
  std::vector<Value>* fleets = FleetsOf(s, call);
  if (fleets == nullptr) return NotFound("cluster");
  auto it = FindBy(*fleets, "id", call.Param("fleet_name"));
  return it == fleets->end() ? NotFound("fleet") : Json(200, *it);
}

Answer UpdateFleet(Store& s, const Call& call) {
  std::vector<Value>* fleets = FleetsOf(s, call);
  if (fleets == nullptr) return NotFound("cluster");
  auto it = FindBy(*fleets, "id", call.Param("fleet_name"));
  if (it == fleets->end()) return NotFound("fleet");
  auto body = BodyObject(call);
  if (!body) return body.error();
  // The copy keeps id and created_at. The body's id is not read, so an update can't rename a
  // fleet.
  Map fleet = it->as_map();
  if (auto bad = FleetSettings(*body, fleet)) return *bad;
  if (auto bad = FleetProviders(*body, &it->as_map(), fleet)) return *bad;
  fleet.set("updated_at", Store::Now());
  *it = Value(std::move(fleet));
  return Json(200, *it);
}

Answer DeleteFleet(Store& s, const Call& call) {
  std::vector<Value>* fleets = FleetsOf(s, call);
  if (fleets == nullptr) return NotFound("cluster");
  auto it = FindBy(*fleets, "id", call.Param("fleet_name"));
  if (it == fleets->end()) return NotFound("fleet");
  // Removes the fleet but leaves the cluster's list in place, even when it is now empty.
  fleets->erase(it);
  return NoContent();
}

}  // namespace

// The handlers look up "cluster_id" and "fleet_name" by these exact names; the latter is compared
// with the fleet's "id" member.
void AddClusterRoutes(Routes& routes) {
  const Base api = Base::Api;
  routes.push_back({"POST", api, "/clusters", Create});
  routes.push_back({"GET", api, "/clusters", List});
  routes.push_back({"GET", api, "/clusters/{cluster_id}", Describe});
  routes.push_back({"PUT", api, "/clusters/{cluster_id}", Update});
  routes.push_back({"DELETE", api, "/clusters/{cluster_id}", Delete});
  routes.push_back({"POST", api, "/clusters/{cluster_id}/join_information", JoinInformation});
  routes.push_back({"POST", api, "/clusters/{cluster_id}/fleets", CreateFleet});
  routes.push_back({"GET", api, "/clusters/{cluster_id}/fleets", ListFleets});
  routes.push_back({"GET", api, "/clusters/{cluster_id}/fleets/{fleet_name}", DescribeFleet});
  routes.push_back({"PUT", api, "/clusters/{cluster_id}/fleets/{fleet_name}", UpdateFleet});
  routes.push_back({"DELETE", api, "/clusters/{cluster_id}/fleets/{fleet_name}", DeleteFleet});
}

}  // namespace nv::standin::demo
