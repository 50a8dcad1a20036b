// `auth get-token`: the ExecCredential line kubectl reads, byte for byte.
#include "kube/get_token.hpp"

#include <gtest/gtest.h>

#include "auth/token_cache.hpp"
#include "standin/server.hpp"
#include "support/app_harness.hpp"

namespace nv::kube {
namespace {

using nv::standin::Answer;

// The bytes shared by the expected lines. It stops after the comma that follows `spec`, so an
// expectation goes on with `"status":`, its object and one more brace that closes the outer
// object.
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
    // Without a text the optional stays empty and prints as null. The assertion keeps an unparsed
    // expiry from being mistaken for that case.
    if (c.expiry) {
      expiry = auth::ParseExpiry(c.expiry);
      ASSERT_TRUE(expiry.has_value());
    }
    EXPECT_EQ(ExecCredentialJSON(c.token, expiry), std::string(kHead) + R"("status":)" + c.status + "}\n");
  }
}

// The cached token runs until 2099, and the profile's auth server is a loopback port this test
// starts no server on, so the expected output can only come from the cache file.
TEST(GetTokenCommand, PrintsTheCachedTokenOfTheActiveProfile) {
  testing::AppHarness h;
  h.home.Write("config/norvane/credentials.json",
               R"({"profiles": {"dev": {"type": "token", "organization_id": "o", "token_id": "i",)"
               R"( "token_secret": "s", "auth_server": "http://127.0.0.1:1"}}})");
  h.home.Write("cache/norvane/cache.json",
               R"({"profiles": {"dev": {"expires": "2099-01-01T10:00:00.123456+01:00", "token": "cached-tok",)"
               R"( "type": "Bearer"}}})");
  // `--profile` selects the one profile written above. The trailing words show that surplus
  // arguments do not make the command fail.
  testing::RunResult r = h.Run({"--profile", "dev", "auth", "get-token", "ignored", "arguments"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kHead) + R"("status":{"expirationTimestamp":"2099-01-01T09:00:00Z","token":"cached-tok"}})"
                                          "\n");
  EXPECT_EQ(r.err, "");
}

// The server's answer has no lifetime, so the fresh token reaches the cache without an expiry and
// the line says null rather than leaving the member out.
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
  // One request means the pre-run fetched the token and the command printed it from the cache
  // without asking again.
  EXPECT_EQ(server.requests().size(), 1u);
}

// A failed refresh in the pre-run: the one error on standard error, in the form
// the output format and the terminal ask for; no usage, nothing on standard output.
TEST(GetTokenCommand, FailedRefreshIsTheOnlyOutput) {
  // One server serves the whole table, but only the case with `access_token` set is pointed at it;
  // the others fail earlier, for want of a profile.
  nv::standin::Server server;
  server.OnPrefix("POST", "/realms/", [](const nv::standin::Recorded&) {
    return Answer{401, "application/json", R"({"error":"invalid_client"})"};
  });
  struct Case {
    std::string name;
    bool access_token;  // credentials from the environment, refused by the server
    bool terminal;
    std::vector<std::string> args;
    std::string err;
  };
  const std::string hint =
      "Run `norvane auth add-profile` to create one, or set NORVANE_ACCESS_TOKEN_ID, NORVANE_ACCESS_TOKEN_SECRET, "
      "and NORVANE_ORGANIZATION_ID environment variables. See https://docs.norvane.cloud/cli/authentication for more "
      "information.";
  // The same failure takes three forms: plain text on a terminal, JSON when piped, and YAML when
  // `-o yaml` is given, which wins over the terminal. Only the refused login carries an operation
  // and a status, since only there did a server answer.
  const std::vector<Case> cases = {
      {"no profile, terminal", false, true, {"auth", "get-token"},
       "Error: profile \"default\" not found\n\n" + hint + "\n"},
      {"no profile, piped", false, false, {"auth", "get-token"},
       "{\n  \"error\": {\n    \"kind\": \"auth\",\n    \"message\": \"profile \\\"default\\\" not found\",\n"
       "    \"hint\": \"" + hint + "\"\n  }\n}\n"},
      {"no profile, yaml", false, true, {"-o", "yaml", "auth", "get-token"},
       "error:\n  kind: auth\n  message: profile \"default\" not found\n  hint: " + hint + "\n"},
      {"refused, piped", true, false, {"auth", "get-token"},
       "{\n  \"error\": {\n    \"kind\": \"auth\",\n    \"operation\": \"auth get-token\",\n    \"status\": 401,\n"
       "    \"message\": \"authentication failed\",\n    \"hint\": \"Your session has expired or is invalid. Run "
       "`norvane auth add-profile` to re-authenticate.\"\n  }\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness for each case keeps the credentials and terminal setting of one from reaching
    // the next.
    testing::AppHarness h;
    h.terminal = c.terminal;
    if (c.access_token) h.UseAccessToken(server.base_url());
    testing::RunResult r = h.Run(c.args);
    // A missing profile and refused credentials end with the same exit code.
    EXPECT_EQ(r.code, 77);
    // kubectl parses standard output as the credential, so an error must leave nothing there.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace nv::kube
