/*
 * Serves the demo's routes from one in-memory store behind a bearer-token check. AddDemoApi
 * registers two path prefixes whose requests all reach Service::Serve, which strips the prefix,
 * has Find pick a route, checks the token and runs the handler under the store's lock. The OAuth
 * endpoints work on the same store. DemoRoutes lists the same route table without starting a
 * service.
 */
#include "standin/demo_api.hpp"

#include <memory>

#include "standin/demo/routes.hpp"

namespace nv::standin {

namespace {

using demo::Base;

// Order matters only between templates that fit a path equally well: Find keeps the earlier one.
demo::Routes AllRoutes() {
  demo::Routes routes;
  demo::AddBillingRoutes(routes);
  demo::AddClusterRoutes(routes);
  demo::AddPeopleRoutes(routes);
  demo::AddObservabilityRoutes(routes);
  demo::AddRegistryRoutes(routes);
  demo::AddRoadmapRoutes(routes);
  demo::AddTicketRoutes(routes);
  demo::AddMcpRoutes(routes);
  return routes;
}

// "/tickets/TCK-1042" gives "tickets" and "TCK-1042"; a trailing slash adds no segment. The views
// point into `path`, whose characters must outlive them.
std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> out;
  while (!path.empty()) {
    if (path.front() == '/') path.remove_prefix(1);
    size_t slash = path.find('/');
    out.push_back(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return out;
}

struct Match {
  const demo::Route* route = nullptr;
  // Starts below zero so that a template made only of placeholders, with 0 literals, still beats
  // no match.
  int literals = -1;
  std::map<std::string, std::string> params;
};

// The route whose template fits `path` with the most literal segments, so that
// "/users/organizations/{email}" is never taken for "/users/{user_id}".
Match Find(const demo::Routes& routes, Base base, std::string_view method, std::string_view path,
           bool& other_method) {
  const std::vector<std::string_view> got = Segments(path);
  Match best;
  for (const demo::Route& route : routes) {
    if (route.base != base) continue;
    const std::vector<std::string_view> want = Segments(route.path);
    if (want.size() != got.size()) continue;
    Match m{&route, 0, {}};
    for (size_t i = 0; i < want.size() && m.route != nullptr; ++i) {
      // A placeholder takes any segment but an empty one. Decoding follows the split, so an
      // encoded slash stays inside its parameter.
      if (want[i].starts_with('{')) {
        if (got[i].empty()) m.route = nullptr;
        else m.params[std::string(want[i].substr(1, want[i].size() - 2))] = demo::PercentDecode(got[i]);
      } else if (want[i] == got[i]) {
        ++m.literals;
      } else {
        m.route = nullptr;
      }
    }
    if (m.route == nullptr) continue;
    // The path fits but the method does not; Serve uses this to answer 405 instead of 404 if no
    // other route matches.
    if (route.method != method) {
      other_method = true;
      continue;
    }
    if (m.literals > best.literals) best = std::move(m);
  }
  return best;
}

struct Service {
  demo::Store store;
  demo::Routes routes = AllRoutes();

  Answer Serve(Base base, std::string_view prefix, const Recorded& r) {
    // "/v1/tickets" becomes "/tickets" for the API, while the observability server passes an empty
    // prefix and keeps "/orgs/...".
    std::string_view path = std::string_view(r.path).substr(prefix.size());
    bool other_method = false;
    Match m = Find(routes, base, r.method, path, other_method);
    if (m.route == nullptr)
      return other_method ? demo::Error(405, "method " + r.method + " is not allowed here")
                          : demo::Error(404, "no such endpoint: " + r.method + " " + r.path);
    std::string authorization = r.header("Authorization");
    // Held from the token check to the end of the handler, so handlers run one at a time and may
    // change the store without locking it themselves.
    std::lock_guard lock(store.mu);
    if (!authorization.starts_with("Bearer ") || !store.Accepts(std::string_view(authorization).substr(7)))
      return demo::Error(401, "missing or invalid access token");
    demo::Call call{r, std::move(m.params), demo::ParseQuery(r.query)};
    return m.route->handler(store, call);
  }
};

}  // namespace

void AddDemoApi(Server& server) {
  // All the registered handlers share this one service, so what one request stores the next can
  // see; their copies of the pointer keep it alive after this function returns.
  auto service = std::make_shared<Service>();
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
    server.OnPrefix(method, "/v1/", [service](const Recorded& r) { return service->Serve(Base::Api, "/v1", r); });
    server.OnPrefix(method, "/orgs/",
                    [service](const Recorded& r) { return service->Serve(Base::Observability, "", r); });
  }
  // An aliasing pointer: the token endpoint keeps the whole service, and so the store, alive.
  demo::AddOAuthEndpoints(server, std::shared_ptr<demo::Store>(service, &service->store));
}

std::vector<DemoRoute> DemoRoutes() {
  std::vector<DemoRoute> out;
  for (const demo::Route& r : AllRoutes()) out.push_back({r.method, r.base == Base::Observability, r.path});
  return out;
}

}  // namespace nv::standin
