// `auth get-token`: the ExecCredential line kubectl reads, byte for byte.
#include "kube/get_token.hpp"

#include <gtest/gtest.h>

#include "auth/token_cache.hpp"
#include "standin/server.hpp"
#include "support/app_harness.hpp"

namespace nv::kube {
namespace {

using nv::standin::Answer;

constexpr std::string_view kHead =
    R"({"kind":"ExecCredential","apiVersion":"client.authentication.k8s.io/v1beta1","spec":{"interactive":false},)";

TEST(ExecCredential, ExpiryInUtcWholeSecondsTokenOnlyWhenSet) {
  struct Case {
    const char* token;
    const char* expiry;  // as the cache holds it; nullptr: none
    const char* status;
  } cases[] = {
      {"t", "2024-05-01T10:30:59.999+01:00", R"({"expirationTimestamp":"2024-05-01T09:30:59Z","token":"t"})"},
      {"t", "2024-01-01T00:30:00-02:00", R"({"expirationTimestamp":"2024-01-01T02:30:00Z","token":"t"})"},
      {"", "1969-12-31T23:59:59.5Z", R"({"expirationTimestamp":"1969-12-31T23:59:59Z"})"},
      {"a<b", nullptr, R"({"expirationTimestamp":null,"token":"a\u003cb"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    std::optional<auth::TimePoint> expiry;
    if (c.expiry) {
      expiry = auth::ParseExpiry(c.expiry);
      ASSERT_TRUE(expiry.has_value());
    }
    EXPECT_EQ(ExecCredentialJSON(c.token, expiry), std::string(kHead) + R"("status":)" + c.status + "}\n");
  }
}

TEST(GetTokenCommand, PrintsTheCachedTokenOfTheActiveProfile) {
  testing::AppHarness h;
  h.home.Write("config/norvane/credentials.json",
               R"({"profiles": {"dev": {"type": "token", "organization_id": "o", "token_id": "i",)"
               R"( "token_secret": "s", "auth_server": "http://127.0.0.1:1"}}})");
  h.home.Write("cache/norvane/cache.json",
               R"({"profiles": {"dev": {"expires": "2099-01-01T10:00:00.123456+01:00", "token": "cached-tok",)"
               R"( "type": "Bearer"}}})");
  testing::RunResult r = h.Run({"--profile", "dev", "auth", "get-token", "ignored", "arguments"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kHead) + R"("status":{"expirationTimestamp":"2099-01-01T09:00:00Z","token":"cached-tok"}})"
                                          "\n");
  EXPECT_EQ(r.err, "");
}

TEST(GetTokenCommand, TokenWithoutExpiryPrintsNull) {
  nv::standin::Server server;
  server.OnPrefix("POST", "/realms/", [](const nv::standin::Recorded&) {
    return Answer{200, "application/json", R"({"access_token":"fresh","token_type":"bearer"})"};
  });
  testing::AppHarness h;
  h.UseAccessToken(server.base_url());
  testing::RunResult r = h.Run({"auth", "get-token"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kHead) + R"("status":{"expirationTimestamp":null,"token":"fresh"}})" "\n");
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace nv::kube
