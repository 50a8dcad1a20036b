#include "auth/client_credentials.hpp"

#include <gtest/gtest.h>

#include "auth/token_cache.hpp"
#include "auth/token_world_test_support.hpp"
#include "errors/classify.hpp"
#include "standin/server.hpp"

namespace nv::auth {
namespace {

using std::chrono::seconds;
using testing::FixedNow;
using testing::TestWorld;

// Must equal the path that the fixture's TokenURL template yields for the organization "org-1".
constexpr const char* kTokenPath = "/realms/org-1/protocol/openid-connect/token";
// The type is lower case on purpose: the first test expects the cache to hold "Bearer".
constexpr const char* kGranted = R"({"access_token":"cc-1","token_type":"bearer","expires_in":300})";
// base64("id%3Awith%2Bplus:s3cr3t%2F%26"): each part form-encoded before joining.
constexpr const char* kBasic = "Basic aWQlM0F3aXRoJTJCcGx1czpzM2NyM3QlMkYlMjY=";

std::string ErrorText(const Result<auth::Token>& r) { return r ? "(no error)" : r.error().text(); }

class ClientCredentialsTest : public ::testing::Test {
 protected:
  ClientCredentialsTest() {
    // The id and secret contain ":", "+", "/" and "&", characters that would change the meaning of
    // a Basic pair or a form body if sent unescaped.
    profile_ = {{"type", "token"},
                {"organization_id", "org-1"},
                {"token_id", "id:with+plus"},
                {"token_secret", "s3cr3t/&"},
                {"auth_server", server_.base_url()}};
    handler_.TokenURL = "{auth_server}/realms/{organization_id}/protocol/openid-connect/token";
    handler_.Keys = {"organization_id", "token-id", "token-secret"};
    handler_.Scopes = {"offline_access"};
  }

  // The server accepts only client fields in the form and refuses Basic authentication.
  void RefuseBasic() {
    // The answer depends on the Authorization header alone; the form's content is checked by the
    // test itself.
    server_.On("POST", kTokenPath, [](const standin::Recorded& r) {
      if (!r.header("Authorization").empty())
        return standin::Answer{401, "application/json", R"({"error":"invalid_client"})", {}};
      return standin::Answer{200, "application/json", kGranted, {}};
    });
  }

  std::vector<standin::Recorded> Requests() const { return server_.requests(); }

  TestWorld t_;
  standin::Server server_;
  Profile profile_;
  // The lambda returns the current profile_, so edits made after construction take effect on the
  // next call.
  ClientCredentialsHandler handler_{t_.world, [this] { return profile_; }};
};

// One request is enough when the server accepts Basic, and the token must reach both the caller
// and the cache.
TEST_F(ClientCredentialsTest, BasicAuthenticationComesFirstAndTheTokenIsCached) {
  server_.On("POST", kTokenPath, standin::Answer{200, "application/json", kGranted, {}});
  auto got = handler_.RefreshToken(t_.log);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->AccessToken, "cc-1");
  EXPECT_EQ(got->Expiry, FixedNow() + seconds(300));

  auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), kBasic);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
  // No client_id or client_secret here: with Basic the credentials travel in the header only.
  EXPECT_EQ(requests[0].body, "grant_type=client_credentials&scope=offline_access");

  // Read back separately from the returned token, to show that the grant was stored under the
  // profile's cache prefix.
  auth::Token cached = tokenFromCache(t_.world, "profiles.default");
  EXPECT_EQ(cached.AccessToken, "cc-1");
  EXPECT_EQ(cached.TokenType, "Bearer");
  EXPECT_EQ(cached.Expiry, FixedNow() + seconds(300));
}

TEST_F(ClientCredentialsTest, RefusedBasicFallsBackToFormFieldsAndRemembersIt) {
  // A distinct id keeps the form-field style learnt here from being remembered for the id the
  // other tests use.
  profile_["token_id"] = "id:with+plus/fallback";
  RefuseBasic();
  auto got = handler_.RefreshToken(t_.log);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->AccessToken, "cc-1");
  auto requests = Requests();
  // Request 0 is the refused Basic attempt and request 1 the accepted one with form fields.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].header("Authorization"), "");
  EXPECT_EQ(requests[1].header("Authorization"), "");
  EXPECT_EQ(requests[1].body,
            "client_id=id%3Awith%2Bplus%2Ffallback&client_secret=s3cr3t%2F%26"
            "&grant_type=client_credentials&scope=offline_access");

  // Once the cached token is due, the next grant goes straight to form fields.
  t_.now += seconds(295);
  // 295 of the 300 seconds have passed, so 5 remain, and the token already counts as due. The one
  // new request brings the total to 3; a fresh probe would have made it 4.
  ASSERT_TRUE(handler_.RefreshToken(t_.log));
  requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].header("Authorization"), "");
  EXPECT_EQ(requests[2].body, requests[1].body);
}

// The second way (form fields) is for a server that refused the client; any
// other failure of the first request is the answer, so a server that is down
// or stalls is not waited on twice.
TEST_F(ClientCredentialsTest, OnlyARefusedClientIsAskedAgainWithFormFields) {
  // Pairs a status with the number of requests it should cause: 2 where the form fields are tried
  // after Basic, 1 where the first answer stands.
  const struct {
    int status;
    size_t requests;
  } cases[] = {{400, 2}, {401, 2}, {403, 1}, {429, 1}, {500, 1}, {503, 1}};
  for (const auto& c : cases) {
    // A new server for each case starts the request count at zero.
    standin::Server server;
    server.On("POST", kTokenPath, standin::Answer{c.status, "application/json", R"({"error":"x"})", {}});
    profile_["auth_server"] = server.base_url();
    profile_["token_id"] = "id-status-" + std::to_string(c.status);  // no style remembered from another case
    auto got = handler_.RefreshToken(t_.log);
    ASSERT_FALSE(got) << c.status;
    EXPECT_EQ(server.requests().size(), c.requests) << c.status;
  }
}

// Follows a double refusal from the raw error text to the classified error that the command line
// reports.
TEST_F(ClientCredentialsTest, RefusalAfterBothAttemptsIsAnAuthenticationFailure) {
  profile_["token_id"] = "id-refused";
  const std::string body = R"({"error":"unauthorized_client","error_description":"Invalid client secret"})";
  server_.On("POST", kTokenPath, standin::Answer{401, "application/json", body, {}});
  auto got = handler_.RefreshToken(t_.log);
  ASSERT_FALSE(got);
  // This body holds no token, so it appears unchanged after redaction.
  EXPECT_EQ(got.error().text(), "oauth2: cannot fetch token: 401 Unauthorized\nResponse: " + body);
  EXPECT_EQ(Requests().size(), 2u);
  // A failed grant must leave the cache untouched.
  EXPECT_EQ(t_.CacheText(), "{}");

  // The classifier must still find the 401 carried by the tagged error in order to choose the Auth
  // kind.
  Error classified = classifyTransport("auth get-token", got.error(), "norvane");
  const CLIError* rec = classified.Find<CLIError>();
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->Kind, ErrKind::Auth);
  EXPECT_EQ(rec->Message, "authentication failed");
  EXPECT_EQ(rec->Status, 401);
  EXPECT_EQ(rec->Hint, authHint("norvane"));

  // Nothing worked, so nothing is remembered: the next call probes again.
  ASSERT_FALSE(handler_.RefreshToken(t_.log));
  // Two requests from the first call plus two from this one. A remembered style would have given
  // 3.
  EXPECT_EQ(Requests().size(), 4u);
}

TEST_F(ClientCredentialsTest, ProfileWithoutCredentialsFailsBeforeAnyTraffic) {
  for (const char* missing : {"token_id", "token_secret"}) {
    // Restored at the end of the round, so the second round lacks token_secret alone and not
    // token_id as well.
    Profile full = profile_;
    // An empty value is tried first and an erased key next; both must give the same error.
    profile_[missing] = "";
    auto got = handler_.RefreshToken(t_.log);
    ASSERT_FALSE(got) << missing;
    EXPECT_EQ(got.error().text(), "invalid profile");
    profile_.erase(missing);
    EXPECT_EQ(ErrorText(handler_.RefreshToken(t_.log)), "invalid profile");
    profile_ = full;
  }
  EXPECT_TRUE(Requests().empty());
}

TEST_F(ClientCredentialsTest, ValidCachedTokenSendsNothing) {
  // 60 seconds of remaining life is enough for the cached token to be used, unlike the 5 seconds
  // in the fallback test.
  ASSERT_TRUE(
      persistTokenToCache(t_.world, "profiles.default", auth::Token{"cached", "Bearer", "", FixedNow() + seconds(60)}));
  http::Request req;
  req.url = "https://api.example/v1/clusters";
  ASSERT_TRUE(handler_.OnRequest(t_.log, req));
  EXPECT_EQ(req.headers.Get("Authorization"), "Bearer cached");
  EXPECT_TRUE(Requests().empty());
}

// Checks both ways in which OnRequest leaves the header alone: the caller has set one, or no token
// could be obtained.
TEST_F(ClientCredentialsTest, OnRequestLeavesExplicitCredentialsAlone) {
  http::Request req;
  req.headers.Set("Authorization", "Basic mine");
  ASSERT_TRUE(handler_.OnRequest(t_.log, req));
  EXPECT_EQ(req.headers.Get("Authorization"), "Basic mine");
  EXPECT_TRUE(Requests().empty());

  // A failed token request fails the API request with that error.
  profile_.erase("token_secret");
  http::Request bare;
  auto st = handler_.OnRequest(t_.log, bare);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "invalid profile");
  // The error must come back before anything is written to the request.
  EXPECT_FALSE(bare.headers.Has("Authorization"));
}

TEST_F(ClientCredentialsTest, ExtraFieldsScopesAndAnswerForms) {
  profile_["token_id"] = "id-extra";
  profile_["audience"] = "api";
  // Two sources of extra fields are combined: audience is copied from the profile by name, and
  // resource is computed by getParamsFunc.
  handler_.Params = {"audience"};
  handler_.getParamsFunc = [](const ProfileRecord& p) {
    return FormFields{{"resource", "r-" + p.at("organization_id")}};
  };
  handler_.Scopes = {"openid", "offline_access"};
  struct Case {
    std::string content_type, body;
    std::string want_error;
    std::optional<TimePoint> want_expiry;
  };
  // In order: a zero lifetime gives no expiry, a numeric string counts as a number, a form body is
  // decoded by its media type, a body without a token is refused, and HTML falls through to the
  // JSON parser.
  const Case cases[] = {
      {"application/json; charset=utf-8", R"({"access_token":"t","expires_in":0})", "", std::nullopt},
      {"application/json", R"({"access_token":"t","expires_in":"90"})", "", FixedNow() + seconds(90)},
      {"application/x-www-form-urlencoded", "access_token=t&token_type=bearer&expires_in=60", "",
       FixedNow() + seconds(60)},
      {"application/json", R"({"token_type":"bearer"})", "oauth2: server response missing access_token", std::nullopt},
      {"text/html", "<html>",
       "oauth2: cannot parse json: invalid character '<' looking for beginning of value at offset 0", std::nullopt},
  };
  for (const Case& c : cases) {
    // Overwrites the expiry cached by the previous case, so that this case asks the server instead
    // of reusing that token.
    t_.cache.Set("profiles.default.expires", doc::Value("0001-01-01T00:00:00Z"));
    server_.On("POST", kTokenPath, standin::Answer{200, c.content_type, c.body, {}});
    auto got = handler_.RefreshToken(t_.log);
    if (!c.want_error.empty()) {
      ASSERT_FALSE(got) << c.body;
      EXPECT_EQ(got.error().text(), c.want_error);
      continue;
    }
    ASSERT_TRUE(got) << c.body << ": " << got.error().text();
    EXPECT_EQ(got->AccessToken, "t");
    EXPECT_EQ(got->Expiry, c.want_expiry) << c.body;
  }
  // The fields are sorted by name, and the space between the two scopes is encoded as "+".
  EXPECT_EQ(Requests().front().body,
            "audience=api&grant_type=client_credentials&resource=r-org-1&scope=openid+offline_access");

  // Our scope cannot be overwritten by an extra field; grant_type can (some servers need their own).
  handler_.Params = {"scope"};
  profile_["scope"] = "mine";
  // The clash is found while the form is built, so the count taken here must not grow.
  size_t sent = Requests().size();
  EXPECT_EQ(ErrorText(handler_.RefreshToken(t_.log)), "oauth2: cannot overwrite parameter \"scope\"");
  EXPECT_EQ(Requests().size(), sent);
}

// The whole string is compared: "bearer " with its trailing space matches nothing and passes
// through unchanged, as does the unlisted "DPoP".
TEST(NormalizeTokenType, CanonicalSchemes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "Bearer"}, {"bearer", "Bearer"}, {"BEARER", "Bearer"}, {"Bearer", "Bearer"}, {"mac", "MAC"},
      {"Mac", "MAC"}, {"basic", "Basic"},   {"BASIC", "Basic"},   {"DPoP", "DPoP"},     {"bearer ", "bearer "},
  };
  for (const auto& [type, want] : cases) EXPECT_EQ(NormalizeTokenType(type), want) << type;
}

}  // namespace
}  // namespace nv::auth
