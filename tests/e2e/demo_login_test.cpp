// The demo's authorisation server: the checks a real provider makes at the
// token endpoint (seen through the program's own HTTP client), and a browser
// login of the built program with headless Chromium as the browser.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "auth/login_peers_test_support.hpp"
#include "doc/base64.hpp"
#include "doc/json.hpp"
#include "http/client.hpp"
#include "standin/demo_api.hpp"
#include "standin/server.hpp"
#include "support/shell.hpp"
#include "support/temp_dir.hpp"
#include "support/build_paths.hpp"

namespace {

namespace fs = std::filesystem;
using nv::http::Client;
using nv::http::Request;
using nv::http::Response;
using nv::testing::ShellQuoteForTest;

// Held as a std::string so that the command lines further down can be built with +.
const std::string kBinary = nv::testing::kBinary;

// Only a POST carries the body, with the form content type the token endpoint expects; for another
// method the body argument is ignored. An empty bearer leaves the Authorization header out
// altogether, which is how a test asks without credentials.
Response Send(const std::string& method, const std::string& url, const std::string& body = "",
              const std::string& bearer = "") {
  Client client;
  Request r;
  r.method = method;
  r.url = url;
  if (method == "POST") {
    r.headers.Set("Content-Type", "application/x-www-form-urlencoded");
    r.body = body;
    r.has_body = true;
  }
  if (!bearer.empty()) r.headers.Set("Authorization", "Bearer " + bearer);
  auto resp = client.Do(r);
  // EXPECT and not ASSERT, because ASSERT needs a function that returns void. A request that got
  // no answer is recorded as a failure here, and the caller goes on with a default Response whose
  // fields its own checks then judge.
  EXPECT_TRUE(resp) << resp.error().text();
  return resp ? *resp : Response{};
}

// The S256 method of PKCE: the SHA-256 of the verifier's bytes in base64url. The raw 32-byte
// digest is encoded, not its hex form. The base64url alphabet has no plus sign or slash, so
// ObtainCode can put the result into a query without escaping it.
std::string Challenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  // The length is given explicitly because a digest may contain zero bytes, at which a plain C
  // string would end.
  return nv::doc::Base64URL(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

// Gives an empty string when the text is not JSON, the member is missing or it is not a string, so
// a wrong answer fails the comparison in the test instead of dereferencing null. The string is
// copied out because m points into the parsed value, which ends with this function.
std::string Member(const std::string& json, std::string_view key) {
  auto v = nv::doc::ParseJson(json);
  const nv::doc::Value* m = v ? v->find(key) : nullptr;
  return m != nullptr && m->is_string() ? std::string(m->as_string()) : std::string();
}

// Two servers play the two ends of a login: server_ is the provider and API, callback_ is where
// the provider sends the browser back. A code is obtained through Authorize, read from the
// callback's last query and then traded in with Exchange. GoogleTest builds a new fixture for each
// test, so codes, tokens and recorded requests are not shared between tests.
class DemoAuthorization : public ::testing::Test {
 protected:
  DemoAuthorization() {
    nv::standin::AddDemoApi(server_);
    // The fixed body is what ObtainCode looks for: seeing it proves that the redirect was followed
    // through to the callback.
    callback_.On("GET", "/", nv::standin::Answer{200, "text/plain", "signed in", {}});
  }

  // The realm is the organisation's id, the same one the browser test writes into the profile.
  // That test later looks for this path among the server's requests.
  std::string Realm() const {
    return server_.base_url() + "/realms/" + std::string(nv::standin::kDemoOrganizationId) + "/protocol/openid-connect";
  }

  /// The browser's visit to the authorisation endpoint, redirects followed
  /// (to the callback server, which plays the program's loopback listener).
  Response Authorize(const std::string& query) { return Send("GET", Realm() + "/auth?" + query); }
  // The slash at the end matters: it is the route registered on callback_, and Exchange has to
  // send the same text that was used at the authorisation endpoint.
  std::string Redirect() const { return callback_.base_url() + "/"; }
  /// The query the callback server last received.
  std::string Callback() const { return callback_.requests().empty() ? "" : callback_.requests().back().query; }

  /// A code granted to client "clients", the callback redirect and `verifier`'s challenge.
  std::string ObtainCode(const std::string& verifier) {
    // The state is a fixed word so that the match below can tell that it came back unchanged.
    Response r = Authorize("response_type=code&client_id=clients&code_challenge=" + Challenge(verifier) +
                           "&code_challenge_method=S256&redirect_uri=" + Redirect() + "&scope=offline_access&state=st-1");
    EXPECT_EQ(r.body, "signed in");
    std::smatch m;
    // A named copy, because the match results hold iterators into the string they were made from;
    // m[1] is read after the match and needs that string alive.
    const std::string query = Callback();
    // The whole query must match, so an extra parameter or another order fails. With
    // "code=ab12&state=st-1" the first group is "ab12".
    EXPECT_TRUE(std::regex_match(query, m, std::regex("code=([a-z0-9]+)&state=st-1"))) << query;
    // After a failed match m is empty, and the caller gets an empty code rather than an
    // out-of-range group.
    return m.size() > 1 ? m[1].str() : "";
  }

  // The defaults make the exchange that should succeed: an empty redirect stands for the
  // callback's address and the client is the one ObtainCode used. A test can therefore spoil one
  // field and leave the others right.
  Response Exchange(const std::string& code, const std::string& verifier, const std::string& redirect = "",
                    std::string_view client = "clients") {
    // The values are joined into the form without percent-encoding, so a code or verifier passed
    // in must not contain characters such as an ampersand, a plus or a percent sign.
    return Send("POST", Realm() + "/token",
                "grant_type=authorization_code&client_id=" + std::string(client) + "&code=" + code +
                    "&code_verifier=" + verifier + "&redirect_uri=" + (redirect.empty() ? Redirect() : redirect));
  }

  nv::standin::Server server_;
  nv::standin::Server callback_;
};

TEST_F(DemoAuthorization, CodeExchangeChecksLikeAProvider) {
  // 45 characters of letters, digits and hyphens, within the 43 to 128 that PKCE allows for a
  // verifier.
  const std::string verifier = "verifier-0123456789-0123456789-0123456789-abc";
  struct Case {
    const char* name;
    std::string verifier, redirect, client;
  } refused[] = {
      {"another verifier", "verifier-that-does-not-hash-to-the-challenge-xyz", "", "clients"},
      {"another redirect", verifier, "http://localhost:9999/", "clients"},
      {"another client", verifier, "", "someone-else"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    // Each case needs a code of its own. With a shared one, the second case would be refused
    // because the code was spent, and its changed field would go untested.
    const std::string code = ObtainCode(verifier);
    Response r = Exchange(code, c.verifier, c.redirect, c.client);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(Member(r.body, "error"), "invalid_grant") << r.body;
    // A refused attempt uses the code up, as a provider must (RFC 6749 10.5).
    EXPECT_EQ(Exchange(code, verifier).status, 400);
  }

  const std::string code = ObtainCode(verifier);
  Response ok = Exchange(code, verifier);
  // Stops here on failure, since the checks below all need the tokens from this answer.
  ASSERT_EQ(ok.status, 200) << ok.body;
  const std::string access = Member(ok.body, "access_token");
  const std::string refresh = Member(ok.body, "refresh_token");
  EXPECT_TRUE(access.starts_with("demo-user-")) << ok.body;
  EXPECT_FALSE(refresh.empty());
  EXPECT_EQ(Exchange(code, verifier).status, 400) << "a code is good once";

  // The API takes the token it got and no other.
  EXPECT_EQ(Send("GET", server_.base_url() + "/v1/organization", "", access).status, 200);
  // A wrong token and a missing header are separate cases: this request sends a bearer the server
  // did not give out, the last one sends no Authorization header.
  Response stranger = Send("GET", server_.base_url() + "/v1/organization", "", "forged");
  EXPECT_EQ(stranger.status, 401);
  EXPECT_EQ(Send("GET", server_.base_url() + "/v1/organization").status, 401);

  Response renewed = Send("POST", Realm() + "/token", "grant_type=refresh_token&client_id=clients&refresh_token=" + refresh);
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  // Renewing must issue another access token, and the request after it shows that the API accepts
  // the new one, here on a different route.
  EXPECT_NE(Member(renewed.body, "access_token"), access);
  EXPECT_EQ(Send("GET", server_.base_url() + "/v1/clusters", "", Member(renewed.body, "access_token")).status, 200);
  // An unknown refresh token and an unknown grant type must be told apart by the error code, so
  // the body is checked and not just the status.
  Response bad_refresh = Send("POST", Realm() + "/token", "grant_type=refresh_token&client_id=clients&refresh_token=nope");
  EXPECT_EQ(Member(bad_refresh.body, "error"), "invalid_grant");
  Response grant = Send("POST", Realm() + "/token", "grant_type=password&client_id=clients");
  EXPECT_EQ(Member(grant.body, "error"), "unsupported_grant_type");
}

TEST_F(DemoAuthorization, TheAuthorisationEndpointRedirectsOnlyToLoopback) {
  // A foreign redirect is never followed: the page says why.
  Response foreign = Authorize("response_type=code&client_id=clients&code_challenge=x&code_challenge_method=S256"
                               "&redirect_uri=https://evil.example/&state=s");
  EXPECT_EQ(foreign.status, 400);
  // Checked besides the status, so that a refusal which still names the foreign address in its
  // headers would fail.
  EXPECT_EQ(foreign.headers.Get("Location"), "");
  // Without PKCE the refusal goes back to the program, with its state.
  Authorize("response_type=code&client_id=clients&code_challenge=x&code_challenge_method=plain&redirect_uri=" +
            Redirect() + "&state=s-2");
  // The foreign request above did not go to callback_, so the last query there belongs to this
  // one. Had no redirect arrived, Callback() would be empty and this check would fail.
  EXPECT_TRUE(Callback().starts_with("error=invalid_request&")) << Callback();
  EXPECT_TRUE(Callback().ends_with("&state=s-2")) << Callback();
  EXPECT_EQ(Callback().find("code="), std::string::npos);
}

// A person's first command with a user profile: the browser opens the demo's
// sign-in, which sends it straight back with a code; the program exchanges it
// (PKCE) and the API then takes the token it got.
TEST_F(DemoAuthorization, BrowserLoginOfTheProgram) {
  // Without a usable Chromium the test fails with the reason; it is not skipped.
  auto chromium = nv::auth::testing::RequireChromium();
  ASSERT_TRUE(chromium) << chromium.error().text();
  // A named local, so that it lives until the end of the test and spans the three program runs. An
  // unnamed temporary would be destroyed at the end of its own statement.
  nv::auth::testing::LoginPortLock lock;
  nv::testing::TempDir home;
  // The file sits under config/ because XDG_CONFIG_HOME points there below. A profile of type
  // "user" holds no token, just the organisation and the authorisation server to sign in at.
  home.Write("config/norvane/credentials.json", R"({"profiles":{"default":{"type":"user","organization_id":")" +
                                                    std::string(nv::standin::kDemoOrganizationId) +
                                                    R"(","auth_server":")" + server_.base_url() + R"("}}})");
  const std::string h = home.path().string();
  // These are shell assignments placed before a command, so they apply to that command alone, and
  // the space at the end separates them from it. The paths are not quoted, so the temporary
  // directory's name must not contain spaces.
  const std::string env = "HOME=" + h + " XDG_CONFIG_HOME=" + h + "/config XDG_CACHE_HOME=" + h +
                          "/cache NORVANE_SERVER=" + server_.base_url() + "/v1 BROWSER=" +
                          ShellQuoteForTest(nv::auth::testing::kBrowserScript) + " ";

  // timeout ends a login that hangs; it then exits with a status other than 0, which the next
  // check reports.
  auto login = nv::testing::RunShellLine(env + "timeout 120 " + kBinary + " auth get-token", home.path());
  ASSERT_EQ(login.code, 0) << login.err;
  EXPECT_NE(login.err.find("Successfully logged in"), std::string::npos) << login.err;
  // The command prints a Kubernetes ExecCredential, which keeps the token under status.token.
  // Output of another kind gives an empty token, so the next check fails and shows that output.
  const std::string token = Member(login.out.empty() ? "{}" : login.out, "kind") == "ExecCredential"
                                ? std::string(nv::doc::ParseJson(login.out)->find("status")->find("token")->as_string())
                                : "";
  EXPECT_TRUE(token.starts_with("demo-user-")) << login.out;

  // The browser's visit carried the program's PKCE challenge.
  bool visited = false;
  // The login makes several requests, so the recorded ones are searched for one visit to the
  // authorisation endpoint with an S256 challenge.
  for (const auto& r : server_.requests())
    visited = visited ||
              (r.path == "/realms/" + std::string(nv::standin::kDemoOrganizationId) + "/protocol/openid-connect/auth" &&
               r.query.find("code_challenge_method=S256") != std::string::npos);
  EXPECT_TRUE(visited);

  auto list = nv::testing::RunShellLine(env + kBinary + " clusters list -q '[].name' --raw", home.path());
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out, "production\nstaging\ndevelopment\n");
  // The last request recorded is the list command's API call. It carries the very token that
  // get-token printed, so the second command reused the login instead of making its own.
  EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer " + token);

  // Once the access token has run out, the refresh token the demo gave out gets a
  // new one without a browser (this one would fail the command).
  const fs::path cache = home.path() / "cache" / "norvane" / "cache.json";
  // The cache is edited and not replaced: the access token's expiry is moved to 2001, while the
  // refresh token and the rest stay as the program stored them.
  auto cached = nv::doc::ParseJson(nv::testing::ReadFile(cache));
  // Checks the path that the assignment below walks, and prints the file if its layout is
  // different.
  ASSERT_TRUE(cached.has_value() && cached->find("profiles") && cached->find("profiles")->find("default"))
      << nv::testing::ReadFile(cache);
  (*cached)["profiles"]["default"]["expires"] = nv::doc::Value("2001-01-01T00:00:00Z");
  home.Write("cache/norvane/cache.json", *nv::doc::ToJson(*cached));
  home.Write("no-browser.sh", "#!/bin/sh\nexit 1\n");
  // The script is run as a program, so it needs the execute permission.
  fs::permissions(home.path() / "no-browser.sh", fs::perms::owner_all);
  // env already sets BROWSER. The shell applies assignments from left to right, so this later one
  // wins for this command.
  auto later = nv::testing::RunShellLine(env + "BROWSER=" + ShellQuoteForTest(h + "/no-browser.sh") + " " + kBinary +
                                             " clusters list -q '[].name' --raw",
                                         home.path());
  EXPECT_EQ(later.code, 0) << later.err;
  EXPECT_EQ(later.out, "production\nstaging\ndevelopment\n");
  // Kept in one variable because begin() and end() below must come from the same container.
  const auto requests = server_.requests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const nv::standin::Recorded& r) {
    return r.path.ends_with("/token") && r.body.find("grant_type=refresh_token") != std::string::npos;
  }));
  // The last request is again the API call. A token of the demo's form that differs from the first
  // shows that the renewed one was used.
  const std::string renewed = requests.back().header("Authorization");
  EXPECT_TRUE(renewed.starts_with("Bearer demo-user-")) << renewed;
  EXPECT_NE(renewed, "Bearer " + token);
}

}  // namespace
