// The stand-in service itself, seen through the client the program uses.
#include <gtest/gtest.h>

#include "doc/json.hpp"
#include "http/client.hpp"
#include "standin/demo_api.hpp"
#include "standin/server.hpp"

namespace nv::http {
namespace {

// Sends a GET, with an Authorization header only when a bearer is given. A failed transfer is
// recorded as a test failure and gives a default Response, so the caller's checks can still run.
Response Get(Client& client, const std::string& url, const std::string& bearer = "") {
  Request r;
  r.url = url;
  if (!bearer.empty()) r.headers.Set("Authorization", "Bearer " + bearer);
  auto resp = client.Do(r);
  EXPECT_TRUE(resp) << resp.error().text();
  return resp ? *resp : Response{};
}

TEST(Standin, UnscriptedRequestsAnswerLoudlyAndUnusedRoutesAreListed) {
  standin::Server server;
  server.On("GET", "/v1/used", standin::Answer{200, "text/plain", "first", {}});
  server.On("GET", "/v1/used", standin::Answer{200, "text/plain", "replaced", {}});
  server.On("DELETE", "/v1/never", standin::Answer{204, "", "", {}});
  Client client;

  EXPECT_EQ(Get(client, server.base_url() + "/v1/used").body, "replaced");
  Response miss = Get(client, server.base_url() + "/v1/nope?x=1");
  EXPECT_EQ(miss.status, 599);
  EXPECT_EQ(miss.body, "standin: no route for GET /v1/nope");
  // The miss is recorded too, second in order. Its query is kept apart from the path, which is why
  // the body above names "/v1/nope" without "?x=1".
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].query, "x=1");
  EXPECT_EQ(server.unused_routes(), std::vector<std::string>{"DELETE /v1/never"});
}

// Walks from the list to one cluster: refused without a token, listed with one, then the second
// entry's id is used to ask for its description.
TEST(Standin, DemoApiListsAndDescribesClusters) {
  standin::Server server;
  standin::AddDemoApi(server);
  Client client;

  // The demo API answers only requests with a token its token endpoint gave out.
  EXPECT_EQ(Get(client, server.base_url() + "/v1/clusters").status, 401);
  Response list = Get(client, server.base_url() + "/v1/clusters", "demo-token");
  ASSERT_EQ(list.status, 200);
  auto clusters = doc::ParseJson(list.body);
  ASSERT_TRUE(clusters && clusters->is_list());
  ASSERT_EQ(clusters->size(), 3u);
  std::string id(clusters->as_list()[1].find("id")->as_string());

  Response one = Get(client, server.base_url() + "/v1/clusters/" + id, "demo-token");
  EXPECT_EQ(one.status, 200);
  auto cluster = doc::ParseJson(one.body);
  ASSERT_TRUE(cluster);
  // The listed cluster, and the API server address and the release it runs, which a description adds.
  doc::Value expected = clusters->as_list()[1];
  // The expected description is built from the listed entry, so it holds whatever the demo data
  // says: endpoint repeats endpoint_public, and a version of "1.30" would give a version_current
  // of "1.30.4".
  expected.as_map().append("endpoint", *expected.find("endpoint_public"));
  expected.as_map().append("version_current", std::string(expected.find("version")->as_string()) + ".4");
  // Comparing whole values also catches a field that the description adds or loses unexpectedly.
  EXPECT_EQ(*cluster, expected);

  Response missing = Get(client, server.base_url() + "/v1/clusters/nope", "demo-token");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "{\"code\":404,\"message\":\"cluster not found\"}\n");
}

// What the demo says to requests the program would never send: the service's
// error body, with the status that tells the program's error kinds apart.
TEST(Standin, DemoApiRefusesMalformedRequestsWithTheServiceErrorBody) {
  standin::Server server;
  standin::AddDemoApi(server);
  Client client;
  // The cases separate the statuses: 400 for an absent body, 422 for valid JSON of the wrong shape
  // or field type, 405 for a known path with the wrong method, and 404 for an unknown path.
  struct Case {
    std::string method, path, body;
    int status;
    std::string message;
  } cases[] = {
      {"POST", "/v1/clusters", "", 400, "request body is required"},
      {"POST", "/v1/clusters", "[\"edge\"]", 422, "request body must be a JSON object"},
      {"POST", "/v1/clusters", R"({"name":"edge","region":"eu-central","tier":7})", 422, "tier must be a string"},
      {"PATCH", "/v1/clusters", "{}", 405, "method PATCH is not allowed here"},
      {"GET", "/v1/nowhere", "", 404, "no such endpoint: GET /v1/nowhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
    Request r;
    r.method = c.method;
    r.url = server.base_url() + c.path;
    r.headers.Set("Authorization", "Bearer demo-token");
    // An empty body still counts as sent here, so the first case reaches the check for a required
    // body with has_body set.
    if (c.method != "GET") {
      r.headers.Set("Content-Type", "application/json");
      r.body = c.body;
      r.has_body = true;
    }
    auto resp = client.Do(r);
    ASSERT_TRUE(resp) << resp.error().text();
    EXPECT_EQ(resp->status, c.status) << resp->body;
    auto body = doc::ParseJson(resp->body);
    ASSERT_TRUE(body && body->is_map()) << resp->body;
    // The status must agree in two places, the HTTP response and the code inside the error body.
    EXPECT_EQ(body->find("code")->as_int(), c.status);
    EXPECT_EQ(body->find("message")->as_string(), c.message);
  }
  // A body that is not JSON at all.
  Request broken;
  broken.method = "POST";
  broken.url = server.base_url() + "/v1/tokens";
  broken.headers.Set("Authorization", "Bearer demo-token");
  broken.body = "name: ci";
  broken.has_body = true;
  auto resp = client.Do(broken);
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 400);
  // Only the start is compared, which leaves the parser's own wording free to follow.
  EXPECT_TRUE(doc::ParseJson(resp->body)->find("message")->as_string().starts_with("request body is not valid JSON"));
}

}  // namespace
}  // namespace nv::http
