// The stand-in service itself, seen through the client the program uses.
#include <gtest/gtest.h>

#include "doc/json.hpp"
#include "http/client.hpp"
#include "standin/demo_api.hpp"
#include "standin/server.hpp"

namespace nv::http {
namespace {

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
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].query, "x=1");
  EXPECT_EQ(server.unused_routes(), std::vector<std::string>{"DELETE /v1/never"});
}

TEST(Standin, DemoApiListsAndDescribesClusters) {
  standin::Server server;
  standin::AddDemoApi(server);
  Client client;

  // The demo API answers only requests with a token its token endpoint issued.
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
  // The listed cluster, and the API server address a description adds.
  doc::Value expected = clusters->as_list()[1];
  expected.as_map().append("endpoint", *expected.find("endpoint_public"));
  EXPECT_EQ(*cluster, expected);

  Response missing = Get(client, server.base_url() + "/v1/clusters/nope", "demo-token");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "{\"code\":404,\"message\":\"cluster not found\"}\n");
}

}  // namespace
}  // namespace nv::http
