// Norvane Container Registry: repositories by region and their tags.
#include "standin/demo/routes.hpp"

namespace nv::standin::demo {

namespace {

using doc::Map;
using doc::Value;

// Serves the container registry from two parts of the store: the list of repositories, and a map
// of tag lists keyed by "region/repository". The tag handlers go through TagsOf, whose null means
// an unknown repository, while an empty list is a known repository without tags. The pointer leads
// into the store itself, so DeleteTag's erase through it is lasting.
std::vector<Value>* TagsOf(Store& s, const Call& call) {
  auto it = s.tags.find(call.Param("region") + "/" + call.Param("repository"));
  return it == s.tags.end() ? nullptr : &it->second;
}

Answer ListRepositories(Store& s, const Call&) {
  doc::List out;
  for (const Value& r : s.repositories) {
    Value shown = r;
    // The count is taken afresh on each listing, because DeleteTag does not touch the repository's
    // own record. With one of its three seeded tags deleted, eu/robot-controller shows 2. A
    // repository without a tag list gets an empty one here and shows 0.
    const auto& tags = s.tags[Text(r, "region") + "/" + Text(r, "name")];
    shown.as_map().set("tag_count", static_cast<int64_t>(tags.size()));
    out.push_back(std::move(shown));
  }
  return Json(200, Value(std::move(out)));
}

Answer ListTags(Store& s, const Call& call) {
  std::vector<Value>* tags = TagsOf(s, call);
  if (tags == nullptr) return NotFound("repository");
  doc::List out;
  for (const Value& t : *tags) out.push_back(t);
  return Json(200, Value(Map{{"region", call.Param("region")},
                             {"repository", call.Param("repository")},
                             {"tags", Value(std::move(out))}}));
}

Answer DescribeTag(Store& s, const Call& call) {
  std::vector<Value>* tags = TagsOf(s, call);
  if (tags == nullptr) return NotFound("repository");
  auto it = FindBy(*tags, "name", call.Param("tag"));
  if (it == tags->end()) return NotFound("tag");
  // A stored tag does not say where it belongs, as region and repository are only in the map key,
  // so both are filled in from the path.
  Value described = *it;
  described.as_map().set("repository", call.Param("repository"));
  described.as_map().set("region", call.Param("region"));
  described.as_map().set("media_type", "application/vnd.oci.image.index.v1+json");
  return Json(200, described);
}

Answer DeleteTag(Store& s, const Call& call) {
  std::vector<Value>* tags = TagsOf(s, call);
  if (tags == nullptr) return NotFound("repository");
  auto it = FindBy(*tags, "name", call.Param("tag"));
  if (it == tags->end()) return NotFound("tag");
  tags->erase(it);
  return NoContent();
}

}  // namespace

void AddRegistryRoutes(Routes& routes) {
  const Base api = Base::Api;
  routes.push_back({"GET", api, "/registry", ListRepositories});
  routes.push_back({"GET", api, "/registry/{region}/{repository}", ListTags});
  routes.push_back({"GET", api, "/registry/{region}/{repository}/{tag}", DescribeTag});
  routes.push_back({"DELETE", api, "/registry/{region}/{repository}/{tag}", DeleteTag});
}

}  // namespace nv::standin::demo
