/*
 * Checks the form encoding, the redaction and the URL filling as pure functions, then runs
 * requestToken and RefreshTokenSource against a local HTTP server. The fixture ties these
 * together: a test sets the server's answer, sends a request through the world's config, clock and
 * logger, and then inspects the returned token, the requests the server recorded and the captured
 * log lines. The clock is fixed, so expiry times can be compared exactly. Secrets are checked both
 * in the returned errors and in the log text.
 */
#include "auth/token_request.hpp"

#include <gtest/gtest.h>

#include "auth/token_world_test_support.hpp"
#include "errors/classify.hpp"
#include "standin/server.hpp"

namespace nv::auth {
namespace {

using std::chrono::seconds;
using testing::FixedNow;
using testing::TestWorld;
using Lines = std::vector<std::string>;

TEST(EncodeForm, QueryEscapesNamesAndValuesInTheGivenOrder) {
  // The fields go in unsorted and must come out that way. A space turns into "+", a literal "+"
  // into %2B, the two UTF-8 bytes are escaped one by one, and "~-_." pass through.
  EXPECT_EQ(EncodeForm({{"z", "1"}, {"a b", "x&y=z"}, {"\xc3\xbc", "+/~-_. %"}}),
            "z=1&a+b=x%26y%3Dz&%C3%BC=%2B%2F~-_.+%25");
  EXPECT_EQ(EncodeForm({}), "");
  EXPECT_EQ(EncodeForm({{"empty", ""}}), "empty=");
}

TEST(ParseForm, ReadsWhatEncodeFormWritesAndRefusesBadInput) {
  // The repeated name and the empty value show that a round trip neither merges nor drops fields;
  // "+%" travels as "%2B%25".
  FormFields fields{{"a b", "x&y=z"}, {"k", ""}, {"k", "+%"}};
  EXPECT_EQ(ParseForm(EncodeForm(fields)), fields);
  // The empty piece between the two "&" is skipped, but "=v" is kept as a field with an empty
  // name, and "a" without "=" gets an empty value.
  EXPECT_EQ(ParseForm("a&&b=1&=v"), (FormFields{{"a", ""}, {"b", "1"}, {"", "v"}}));
  // In turn: digits that are not hex, one digit, no digit, and a semicolon. One bad pair refuses
  // the whole form.
  for (std::string_view bad : {"a=%zz", "a=%4", "a=%", "a=1;b=2"}) EXPECT_EQ(ParseForm(bad), std::nullopt) << bad;
}

TEST(ExtraFormFields, ParamsFunctionFirstThenNamedProfileKeys) {
  ProfileRecord profile{{"x", "new"}, {"organization_id", "org"}};
  ParamsFunc func = [](const ProfileRecord& p) {
    return FormFields{{"a", "1"}, {"x", "old"}, {"org", p.at("organization_id")}};
  };
  // The function yields a, x, org. Naming "x" removes its "old" value and appends "new" after org;
  // "y" is not in the profile and is sent empty.
  EXPECT_EQ(ExtraFormFields(func, {"x", "y"}, profile),
            (FormFields{{"a", "1"}, {"org", "org"}, {"x", "new"}, {"y", ""}}));
  // A null function and no names give no fields, even though the profile has entries.
  EXPECT_EQ(ExtraFormFields(nullptr, {}, profile), FormFields{});
}

TEST(Redact, FormHidesSensitiveFieldsAndSortsByName) {
  // Besides sorting, the cases pin that repeated sensitive fields collapse into one, that a bare
  // "password" gains a value, and that a form with a bad escape or a semicolon is hidden entirely.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"grant_type=authorization_code&client_id=clients&code_verifier=v3r1f13r&code=c0de"
       "&redirect_uri=http%3A%2F%2Flocalhost%3A8484%2F",
       "client_id=clients&code=REDACTED&code_verifier=REDACTED&grant_type=authorization_code"
       "&redirect_uri=http%3A%2F%2Flocalhost%3A8484%2F"},
      {"refresh_token=a&refresh_token=b&z=1&client_secret=s&password=p&id_token=i&access_token=t",
       "access_token=REDACTED&client_secret=REDACTED&id_token=REDACTED&password=REDACTED&refresh_token=REDACTED&z=1"},
      {"b=2&a=1&a=0&Code=kept", "Code=kept&a=1&a=0&b=2"},
      {"password", "password=REDACTED"},
      {"x=a+b%21", "x=a+b%21"},
      {"", ""},
      {"code=%zz", "REDACTED"},
      {"code=1;state=2", "REDACTED"},
  };
  for (const auto& [form, want] : cases) EXPECT_EQ(redactForm(form), want) << form;
}

TEST(Redact, JsonHidesTopLevelSensitiveMembersOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"token_type":"Bearer","access_token":"at","expires_in":300,"refresh_token":"rt","id_token":"it","scope":"s"})",
       R"({"access_token":"REDACTED","expires_in":300,"id_token":"REDACTED","refresh_token":"REDACTED","scope":"s","token_type":"Bearer"})"},
      {R"({"outer":{"access_token":"nested stays"},"code":{"x":1}})",
       R"({"code":"REDACTED","outer":{"access_token":"nested stays"}})"},
      {R"({"error":"a<b"})", R"({"error":"a\u003cb"})"},
      {"{}", "{}"},
      {"[1,2]", "REDACTED"},
      {R"("text")", "REDACTED"},
      {"null", "REDACTED"},
      {"<html>oops</html>", "REDACTED"},
      {"", "REDACTED"},
  };
  for (const auto& [body, want] : cases) EXPECT_EQ(redactJSON(body), want) << body;
}

TEST(FillURL, OrganisationThenAuthServerFromProfileOrSetting) {
  TestWorld t;
  // The default is what FillURL falls back to in the second and third checks, where the profile's
  // server is empty or absent.
  t.config.SetDefault("auth_server", "https://auth.default");
  // The organization placeholder appears twice to show that each occurrence is replaced.
  const std::string tmpl = "{auth_server}/realms/{organization_id}/token?o={organization_id}";
  EXPECT_EQ(FillURL(t.world, tmpl, {{"organization_id", "org-1"}, {"auth_server", "https://auth.profile"}}),
            "https://auth.profile/realms/org-1/token?o=org-1");
  EXPECT_EQ(FillURL(t.world, tmpl, {{"organization_id", "org-1"}, {"auth_server", ""}}),
            "https://auth.default/realms/org-1/token?o=org-1");
  // Without a profile the organization becomes empty text, which leaves the double slash in the
  // path.
  EXPECT_EQ(FillURL(t.world, tmpl, {}), "https://auth.default/realms//token?o=");
}

// Gives each test its own world and HTTP server, so recorded requests and log lines start empty.
// Members are initialised in declaration order: `server_` has to stay above `url_`, which reads
// the server's base URL.
class TokenRequestTest : public ::testing::Test {
 protected:
  TestWorld t_;
  standin::Server server_;
  std::string url_ = server_.base_url() + "/realms/org/protocol/openid-connect/token";
  static constexpr const char* kPath = "/realms/org/protocol/openid-connect/token";

  // Can be called again within a test; the newest answer is the one later requests get, which the
  // table-driven tests below rely on.
  void Answer(int status, std::string body, std::string content_type = "application/json") {
    server_.On("POST", kPath, standin::Answer{status, std::move(content_type), std::move(body), {}});
  }
  Result<auth::Token> Request(const std::string& form) { return requestToken(t_.world, url_, form, t_.log); }
};

TEST_F(TokenRequestTest, CodeExchangeIsPostedAsFormAndLoggedRedacted) {
  std::string body =
      R"({"access_token":"at-1","token_type":"bearer","refresh_token":"rt-1","expires_in":300,"scope":"offline_access"})";
  Answer(200, body);
  std::string form = EncodeForm({{"grant_type", "authorization_code"},
                                 {"client_id", "clients"},
                                 {"code_verifier", "secret-verifier"},
                                 {"code", "secret-code"},
                                 {"redirect_uri", "http://localhost:8484/"}});
  auto got = Request(form);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->AccessToken, "at-1");
  EXPECT_EQ(got->TokenType, "bearer");
  EXPECT_EQ(got->RefreshToken, "rt-1");
  // The 300 seconds of `expires_in` are added to the receipt time, which the world's clock fixes
  // at FixedNow().
  EXPECT_EQ(got->Expiry, FixedNow() + seconds(300));

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
  // The token request must go out without a bearer token.
  EXPECT_EQ(requests[0].header("Authorization"), "");
  // The server has to receive the real secrets: redaction applies to the log, never to the form
  // that is sent.
  EXPECT_EQ(requests[0].body, form);

  // The expected lines show the fields by name, payload or body before url, although requestToken
  // adds url first.
  EXPECT_EQ(t_.LogLines(), (Lines{"Fetching token payload=client_id=clients&code=REDACTED&code_verifier=REDACTED"
                                  "&grant_type=authorization_code&redirect_uri=http%3A%2F%2Flocalhost%3A8484%2F url=" +
                                      url_,
                                  "Got response body=" +
                                      Quote(R"({"access_token":"REDACTED","expires_in":300,"refresh_token":"REDACTED",)"
                                            R"("scope":"offline_access","token_type":"bearer"})") +
                                      " url=" + url_}));
  // Both secret form values begin with "secret-", so one search covers the verifier and the code.
  EXPECT_EQ(t_.log_text.text().find("secret-"), std::string::npos);
  EXPECT_EQ(t_.log_text.text().find("at-1"), std::string::npos);
}

TEST_F(TokenRequestTest, ExpiryComesFromTheExpiryMemberElseFromExpiresIn) {
  // In the second case 01:00 at offset +01:00 is midnight UTC, 1893456000 seconds after the epoch,
  // and it beats the 300 seconds given beside it. The last two cases cover member names in other
  // letter cases and a null that must not reset the 60 read before it.
  const std::pair<std::string, std::optional<TimePoint>> cases[] = {
      {R"({"access_token":"a","expires_in":300})", FixedNow() + seconds(300)},
      {R"({"access_token":"a","expires_in":300,"expiry":"2030-01-01T01:00:00+01:00"})", TimePoint(seconds(1893456000))},
      // Neither: due at receipt, so the next run asks again.
      {R"({"access_token":"a"})", FixedNow()},
      {R"({"access_token":"a","EXPIRES_IN":60,"expires_in":null})", FixedNow() + seconds(60)},
      {R"({"Access_Token":"a","Expires_In":60})", FixedNow() + seconds(60)},
  };
  for (const auto& [body, want] : cases) {
    Answer(200, body);
    auto got = Request("grant_type=refresh_token");
    ASSERT_TRUE(got) << body << ": " << got.error().text();
    EXPECT_EQ(got->AccessToken, "a") << body;
    EXPECT_EQ(got->Expiry, want) << body;
  }
}

TEST_F(TokenRequestTest, FailuresCarryTheEndpointsAnswer) {
  // Statuses other than 200 fail even when the body holds a usable token, and show the body
  // redacted only where it has something to hide. The HTML page is not JSON and, read as a form,
  // has no sensitive name, so it is shown unchanged. The cases with status 200 get past that check
  // and fail in decoding instead.
  const std::tuple<int, std::string, std::string> cases[] = {
      {201, R"({"access_token":"a"})", "bad response from token endpoint:\n{\"access_token\":\"REDACTED\"}"},
      {202, R"({"id_token":"i","refresh_token":"r","token_type":"Bearer"})",
       "bad response from token "
       "endpoint:\n{\"id_token\":\"REDACTED\",\"refresh_token\":\"REDACTED\",\"token_type\":\"Bearer\"}"},
      {201, "access_token=a&token_type=bearer",
       "bad response from token endpoint:\naccess_token=REDACTED&token_type=bearer"},
      {503, "<html>down & out</html>", "bad response from token endpoint:\n<html>down & out</html>"},
      {400, R"({"error":"invalid_grant"})", "bad response from token endpoint:\n{\"error\":\"invalid_grant\"}"},
      {200, "<html>maintenance</html>", "invalid character '<' looking for beginning of value at offset 0"},
      {200, R"({"access_token":5})", "cannot unmarshal number into token response field access_token of type string"},
      {200, R"({"access_token":"a","expires_in":"300"})",
       "cannot unmarshal string into token response field expires_in of type integer"},
      {200, R"({"access_token":"a","expiry":"tomorrow"})", "cannot parse expiry \"tomorrow\" as an RFC 3339 time"},
      {200, "[]", "cannot unmarshal array into a token response"},
  };
  for (const auto& [status, body, want] : cases) {
    // Clears the lines of the previous case, so the log checked after the loop belongs to the last
    // one.
    t_.log_text.clear();
    Answer(status, body);
    auto got = Request("grant_type=refresh_token&refresh_token=r");
    ASSERT_FALSE(got) << body;
    EXPECT_EQ(got.error().text(), want) << body;
  }
  // The last answer is not an object: the log shows no part of it.
  EXPECT_EQ(t_.LogLines().back(), "Got response body=REDACTED url=" + url_);
}

TEST_F(TokenRequestTest, UnreachableEndpointIsANetworkError) {
  std::string dead;
  {
    // Lives only in this block: once it is destroyed nothing answers at its address, so the
    // request below cannot connect.
    standin::Server gone;
    dead = gone.base_url() + "/token";
  }
  auto got = requestToken(t_.world, dead, "a=1", t_.log);
  ASSERT_FALSE(got);
  // The error must still be recognisable by kind after passing through requestToken, not merely be
  // some failure.
  EXPECT_TRUE(isNetworkErr(got.error())) << got.error().text();
}

// Stands in for an interactive login: it always succeeds with the same token and counts its calls,
// so a test can tell whether the fallback was used.
class ScriptedLogin final : public TokenSource {
 public:
  int calls = 0;
  Result<auth::Token> Token() override {
    ++calls;
    return auth::Token{"from-login", "Bearer", "login-refresh", FixedNow() + seconds(600)};
  }
};

TEST_F(TokenRequestTest, RefreshGrantSendsOnlyItsThreeFields) {
  Answer(200, R"({"access_token":"refreshed","token_type":"Bearer","expires_in":120})");
  ScriptedLogin login;
  // The audience parameter is given only to show that it stays out of the refresh request. The "&"
  // in the token checks the escaping.
  RefreshTokenSource source(t_.world, "clients", url_, {{"audience", "not-sent"}}, "rt&1", &login, t_.log);
  auto got = source.Token();
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->AccessToken, "refreshed");
  EXPECT_EQ(got->Expiry, FixedNow() + seconds(120));
  // A refresh that succeeds must not trigger a login as well.
  EXPECT_EQ(login.calls, 0);
  ASSERT_EQ(server_.requests().size(), 1u);
  // "rt&1" arrives as "rt%261"; unescaped, the "&" would split it into two fields.
  EXPECT_EQ(server_.requests()[0].body, "client_id=clients&grant_type=refresh_token&refresh_token=rt%261");
  EXPECT_EQ(t_.LogLines().front(), "Trying refresh token to get a new access token");
}

TEST_F(TokenRequestTest, RefusedRefreshFallsBackToLogin) {
  Answer(400, R"({"error":"invalid_grant","error_description":"Token is not active"})");
  ScriptedLogin login;
  RefreshTokenSource source(t_.world, "clients", url_, {}, "expired-refresh", &login, t_.log);
  auto got = source.Token();
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->AccessToken, "from-login");
  EXPECT_EQ(login.calls, 1);
  std::string log = t_.log_text.text();
  // The refusal is not returned to the caller, so the log is the place where the endpoint's reason
  // can be found.
  EXPECT_NE(log.find("Refresh token failed, falling back to login\nbad response from token endpoint:"),
            std::string::npos)
      << log;

  // An endpoint that hands out tokens with the wrong status does not get them logged.
  Answer(201, R"({"access_token":"leaked-access","refresh_token":"leaked-refresh"})");
  RefreshTokenSource odd_status(t_.world, "clients", url_, {}, "some-refresh", &login, t_.log);
  // Status 201 counts as a failed refresh, so this token also comes from the login.
  ASSERT_TRUE(odd_status.Token());
  log = t_.log_text.text();
  EXPECT_NE(log.find("Refresh token failed"), std::string::npos) << log;
  EXPECT_EQ(log.find("leaked-"), std::string::npos) << log;

  // Without a refresh token the login is the only way; nothing is sent.
  RefreshTokenSource no_refresh(t_.world, "clients", url_, {}, "", &login, t_.log);
  EXPECT_EQ(no_refresh.Token()->AccessToken, "from-login");
  // One login each for the refused refresh, the odd status and the missing refresh token.
  EXPECT_EQ(login.calls, 3);
  // Only the first two sources had a refresh token to send.
  EXPECT_EQ(server_.requests().size(), 2u);
}

}  // namespace
}  // namespace nv::auth
