#include "standin/demo_api.hpp"

#include "doc/json.hpp"
#include "doc/value.hpp"

namespace nv::standin {

namespace {

doc::Value Cluster(std::string_view id, std::string_view name, std::string_view region, std::string_view version) {
  return doc::Value(doc::Map{
      {"id", id},
      {"name", name},
      {"region", region},
      {"version", version},
      {"status", "running"},
      {"tier", "pro"},
      {"release_channel", "stable"},
      {"created_at", "2024-05-01T09:30:00Z"},
      {"updated_at", "2024-11-20T16:05:12Z"},
      {"endpoint_public", std::string("https://") + std::string(name) + ".k8s.norvane.cloud"},
      {"fleets", doc::Value(doc::List{doc::Value("default"), doc::Value("gpu")})},
  });
}

doc::Value Clusters() {
  doc::List list;
  list.push_back(Cluster("b5f2c1d0-7a1e-4c3b-9f00-1d2e3f4a5b6c", "production", "eu-central", "1.30"));
  list.push_back(Cluster("0c9d8e7f-6a5b-4c3d-8e2f-1a0b9c8d7e6f", "staging", "us-east", "1.31"));
  list.push_back(Cluster("7e6f5a4b-3c2d-4e1f-8a9b-0c1d2e3f4a5b", "development", "ap-southeast", "1.31"));
  return doc::Value(std::move(list));
}

Answer Json(int status, const doc::Value& v) {
  auto text = doc::ToJson(v);
  return Answer{status, "application/json", text ? *text + "\n" : "null\n", {}};
}

}  // namespace

void AddDemoApi(Server& server) {
  // A token endpoint in the authorisation server's layout, so the program's access-token
  // profiles work against the stand-in: any client gets a one-hour demo token.
  server.OnPrefix("POST", "/realms/", [](const Recorded&) {
    return Json(200, doc::Value(doc::Map{{"access_token", "demo-token"}, {"token_type", "bearer"}, {"expires_in", 3600}}));
  });
  server.On("GET", "/v1/clusters", [](const Recorded&) { return Json(200, Clusters()); });
  server.OnPrefix("GET", "/v1/clusters/", [](const Recorded& r) {
    std::string_view id = std::string_view(r.path).substr(std::string_view("/v1/clusters/").size());
    const doc::Value clusters = Clusters();
    for (const doc::Value& c : clusters.as_list())
      if (const doc::Value* v = c.find("id"); v != nullptr && v->as_string() == id) {
        // A described cluster names its API server, which `clusters kubeconfig` writes.
        doc::Value described = c;
        described.as_map().append("endpoint", *c.find("endpoint_public"));
        return Json(200, described);
      }
    return Json(404, doc::Value(doc::Map{{"code", 404}, {"message", "cluster not found"}}));
  });
}

}  // namespace nv::standin
