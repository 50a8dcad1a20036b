// The browser login end to end: a real OAuth 2.0 provider (oidc-provider on
// Node, tests/oauth) and headless Chromium as the browser, so PKCE, the
// provider's redirect to our loopback callback and the code exchange all
// happen for real. Two-process cases fork: the child plays the other norvane.
#include "auth/login.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

#include "auth/client_credentials.hpp"
#include "auth/login_peers_test_support.hpp"
#include "auth/token_cache.hpp"
#include "output/console_writer.hpp"

namespace nv::auth {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::kBrowserScript;
using testing::kOrg;

constexpr char kAuthorizeTemplate[] = "{auth_server}/realms/{organization_id}/protocol/openid-connect/auth";
constexpr char kTokenTemplate[] = "{auth_server}/realms/{organization_id}/protocol/openid-connect/token";
constexpr char kWaitingLine[] =
    "Another norvane process is performing browser authentication. Waiting for it to complete...\n";

int FreePort() {
  auto listener = http::Listener::Listen(0);
  return listener ? listener->port() : 0;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

void WriteScript(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

/// One norvane process's side of a login: settings, the cache file in
/// `cache_dir` (shared between processes), streams, a debug log, and the
/// "user" handler as the program registers it, on `port`.
struct LoginWorld {
  LoginWorld(const fs::path& cache_dir, int port) {
    fs::create_directories(cache_dir);
    if (!fs::exists(cache_dir / "cache.json")) std::ofstream(cache_dir / "cache.json") << "{}";
    cache.ReadConfigFile(cache_dir, "cache");
    config.SetDefault("profile", "default");
    env.Set("BROWSER", kBrowserScript);
    world.config = &config;
    world.cache = &cache;
    world.cache_file = cache_dir / "cache.json";
    world.config_dir = cache_dir / "config";
    world.env = &env;
    world.streams = &streams;
    world.logger = &log;
    handler.ClientID = "clients";
    handler.AuthorizeURL = kAuthorizeTemplate;
    handler.TokenURL = kTokenTemplate;
    handler.Keys = {"organization_id"};
    handler.Scopes = {"offline_access"};
    handler.AfterLogin = [this] { ++after_login_calls; };
    handler.options.port = port;
    // A broken peer fails the test in a minute, not in the program's five.
    handler.options.leader_wait = 60s;
  }

  void UseServer(const std::string& auth_server) {
    profile = {{"type", "user"}, {"organization_id", kOrg}, {"auth_server", auth_server}};
  }
  /// The entry under the profile's prefix as the cache file now holds it.
  auth::Token Cached() {
    ReloadCache(world);
    return tokenFromCache(world, "profiles.default");
  }

  sys::MapEnvironment env;
  config::Store config{&env};
  config::Store cache;
  io::StringWriter out;
  testing::WatchedWriter err;
  io::StringWriter log_text;
  output::ConsoleSink sink{output::ConsoleWriter{&log_text, /*NoColor=*/true}};
  output::Logger log{&sink};
  Profile profile;
  io::Streams streams{.out = &out, .err = &err};
  AuthWorld world;
  AuthCodeHandler handler{world, [this] { return profile; }};
  int after_login_calls = 0;
};

/// What the forked follower reports back through a file.
struct FollowerResult {
  bool ok = false;
  std::string token_or_error;
  std::string err;
};

class LoginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    port_ = FreePort();
    server_ = new testing::OidcServer();
    if (auto ok = testing::RequireChromium(); !ok) peer_error_ = ok.error().text();
    else if (auto started = server_->Start({.redirect_ports = {port_}}); !started) peer_error_ = started.error().text();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(peer_error_, "") << "the login tests' real peers are missing"; }

  const std::string& base() const { return server_->base(); }

  /// Forks the other norvane: it waits until `go` exists, asks for a token and
  /// writes what it got to `report`.
  pid_t StartFollower(const fs::path& cache_dir, const fs::path& go, const fs::path& report) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    auto until = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(go) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    LoginWorld w(cache_dir, port_);
    w.UseServer(base());
    w.handler.options.follower_wait = 60s;
    auto token = w.handler.RefreshToken(w.log);
    std::ofstream(report) << (token ? "ok\n" + token->AccessToken : "error\n" + token.error().text()) << "\n"
                          << w.err.text();
    _exit(0);  // no test teardown in the child: the parent owns the provider
  }

  static FollowerResult Wait(pid_t pid, const fs::path& report) {
    waitpid(pid, nullptr, 0);
    std::ifstream in(report);
    FollowerResult r;
    std::string status;
    std::getline(in, status);
    r.ok = status == "ok";
    std::getline(in, r.token_or_error);
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    return r;
  }

  static inline testing::OidcServer* server_ = nullptr;
  static inline int port_ = 0;
  static inline std::string peer_error_;
  nv::testing::TempDir dir_;
};

std::string RegexEscape(const std::string& s) { return std::regex_replace(s, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"); }

TEST_F(LoginTest, BrowserLoginStoresTheTokenAndItsRefreshTokenServesTheNextRunWithoutBrowser) {
  LoginWorld first(dir_.path() / "cache", port_);
  first.UseServer(base());
  fs::path dom = dir_.path() / "dom.html";
  setenv("NV_TEST_BROWSER_DOM", dom.c_str(), 1);  // what the browser showed in the end
  auto token = first.handler.RefreshToken(first.log);
  ASSERT_TRUE(token.has_value()) << token.error().text() << "\n" << first.err.text() << first.log_text.text();
  EXPECT_FALSE(token->AccessToken.empty());
  EXPECT_FALSE(token->RefreshToken.empty());
  EXPECT_EQ(token->TokenType, "Bearer");

  auto lines = Lines(first.err.text());
  ASSERT_EQ(lines.size(), 3u) << first.err.text();
  EXPECT_EQ(lines[0], "Open your browser to log in using the URL:");
  std::string port = std::to_string(port_);
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(RegexEscape(base()) + "/realms/test-org/protocol/openid-connect/auth"
                                                    "\\?response_type=code&code_challenge=[A-Za-z0-9_-]{43}"
                                                    "&code_challenge_method=S256&client_id=clients"
                                                    "&redirect_uri=http://localhost:" + port + "/&scope=offline_access"
                                                    "&state=[A-Za-z0-9_-]{43}")))
      << lines[1];
  EXPECT_EQ(lines[2], "Successfully logged in");
  EXPECT_EQ(first.out.text(), "");
  unsetenv("NV_TEST_BROWSER_DOM");
  // The login does not wait for the browser; the page arrives when Chromium ends.
  for (auto until = std::chrono::steady_clock::now() + 30s;
       nv::testing::ReadFile(dom).find("</html>") == std::string::npos && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(50ms);
  EXPECT_NE(nv::testing::ReadFile(dom).find("<title>Login Successful</title>"), std::string::npos);
  EXPECT_EQ(first.after_login_calls, 1);

  auth::Token cached = first.Cached();
  EXPECT_EQ(cached.AccessToken, token->AccessToken);
  EXPECT_EQ(cached.RefreshToken, token->RefreshToken);
  EXPECT_EQ(cached.TokenType, "Bearer");
  EXPECT_TRUE(cached.Expiry.has_value());
  // The exchange is logged with its secrets hidden and everything else in clear.
  EXPECT_NE(first.log_text.text().find("payload=client_id=clients&code=REDACTED&code_verifier=REDACTED"
                                       "&grant_type=authorization_code&redirect_uri=http%3A%2F%2Flocalhost%3A" +
                                       port + "%2F"),
            std::string::npos)
      << first.log_text.text();

  // The next run finds the access token expired but the refresh token good: a
  // new token without a browser and without touching the port (held here, so
  // a login would turn follower and time out).
  {
    LoginWorld setup(dir_.path() / "cache", port_);
    auth::Token expired = *token;
    expired.Expiry = Clock::now() - 1h;
    ASSERT_TRUE(persistTokenToCache(setup.world, "profiles.default", expired).has_value());
  }
  LoginWorld next(dir_.path() / "cache", port_);
  next.UseServer(base());
  WriteScript(dir_.path() / "no-browser.sh", "touch '" + (dir_.path() / "browser-ran").string() + "'\nexit 1\n");
  next.env.Set("BROWSER", (dir_.path() / "no-browser.sh").string());
  next.handler.options.follower_wait = 2s;
  auto held = http::Listener::Listen(port_);
  ASSERT_TRUE(held.has_value());
  auto refreshed = next.handler.RefreshToken(next.log);
  ASSERT_TRUE(refreshed.has_value()) << refreshed.error().text() << "\n" << next.log_text.text();
  EXPECT_NE(refreshed->AccessToken, token->AccessToken);
  EXPECT_NE(refreshed->RefreshToken, token->RefreshToken);  // the provider rotates them
  EXPECT_EQ(next.err.text(), "");
  EXPECT_FALSE(fs::exists(dir_.path() / "browser-ran"));
  EXPECT_EQ(next.after_login_calls, 0);
  EXPECT_EQ(next.Cached().AccessToken, refreshed->AccessToken);
  EXPECT_EQ(next.Cached().RefreshToken, refreshed->RefreshToken);
}

TEST_F(LoginTest, SecondProcessFollowsAndReturnsTheLeadersToken) {
  fs::path cache = dir_.path() / "cache", go = dir_.path() / "leading", report = dir_.path() / "follower";
  pid_t follower = StartFollower(cache, go, report);
  ASSERT_GT(follower, 0);
  // The leader's browser first lets the follower start; it then finds the port taken.
  WriteScript(dir_.path() / "browser.sh", "touch '" + go.string() + "'\nsleep 1\nexec '" + kBrowserScript + "' \"$1\"\n");
  LoginWorld leader(cache, port_);
  leader.UseServer(base());
  leader.env.Set("BROWSER", (dir_.path() / "browser.sh").string());
  auto token = leader.handler.RefreshToken(leader.log);
  FollowerResult other = Wait(follower, report);

  ASSERT_TRUE(token.has_value()) << token.error().text() << "\n" << leader.err.text();
  EXPECT_TRUE(leader.err.text().ends_with("\nSuccessfully logged in\n")) << leader.err.text();
  ASSERT_TRUE(other.ok) << other.token_or_error;
  EXPECT_EQ(other.token_or_error, token->AccessToken);
  EXPECT_EQ(other.err, kWaitingLine);
}

TEST_F(LoginTest, OtherRequestsToTheLoginPortAreNotTheCallback) {
  // Before the real redirect, the "browser" asks for the favicon, as browsers
  // do, and a page elsewhere forges a callback with a code of its own (over
  // ::1, where a browser may resolve "localhost" to first). Each keeps the
  // answer's status line.
  struct Knock {
    std::string name, host, target;
  } knocks[] = {{"favicon", "127.0.0.1", "/favicon.ico"}, {"forged", "::1", "/?code=forged&state=forged"}};
  std::string script;
  for (const Knock& k : knocks)
    script += "bash -c 'exec 3<>/dev/tcp/" + k.host + "/" + std::to_string(port_) + "; printf \"GET " + k.target +
              " HTTP/1.0\\r\\nHost: localhost\\r\\n\\r\\n\" >&3; head -n 1 <&3' >'" +
              (dir_.path() / k.name).string() + "'\n";
  WriteScript(dir_.path() / "browser.sh", script + "exec '" + kBrowserScript + "' \"$1\"\n");
  LoginWorld w(dir_.path() / "cache", port_);
  w.UseServer(base());
  w.env.Set("BROWSER", (dir_.path() / "browser.sh").string());
  auto token = w.handler.RefreshToken(w.log);
  ASSERT_TRUE(token.has_value()) << token.error().text() << "\n" << w.err.text();
  EXPECT_TRUE(w.err.text().ends_with(
      "\nIgnored a login callback that did not come from this login attempt (its state did not match).\n"
      "Successfully logged in\n"))
      << w.err.text();
  auto status_line = [&](const std::string& name) {
    std::ifstream in(dir_.path() / name);
    std::string line;
    std::getline(in, line);
    return line;
  };
  EXPECT_TRUE(status_line("favicon").starts_with("HTTP/1.1 404")) << status_line("favicon");
  EXPECT_TRUE(status_line("forged").starts_with("HTTP/1.1 400")) << status_line("forged");
}

TEST_F(LoginTest, RefusalAtTheProviderEndsTheLoginAtOnce) {
  LoginWorld w(dir_.path() / "cache", port_);
  w.UseServer(base());
  fs::path dom = dir_.path() / "dom.html";
  setenv("NV_TEST_BROWSER_DOM", dom.c_str(), 1);
  // The test provider refuses a login whose login_hint is "deny", as a person pressing "Deny" would.
  w.handler.Params = {"organization_id"};
  w.handler.getParamsFunc = [](const ProfileRecord&) { return FormFields{{"login_hint", "deny"}}; };
  auto started = std::chrono::steady_clock::now();
  auto token = w.handler.RefreshToken(w.log);
  unsetenv("NV_TEST_BROWSER_DOM");
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().text(), "the authorization server refused the login: access_denied: The person refused the <sign-in>");
  // A hang guard: without the refusal the leader waits for its full minute.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 45s);
  EXPECT_EQ(Lines(w.err.text()).size(), 2u) << w.err.text();
  EXPECT_EQ(w.Cached().AccessToken, "");
  EXPECT_EQ(w.after_login_calls, 0);
  for (auto until = std::chrono::steady_clock::now() + 30s;
       nv::testing::ReadFile(dom).find("</html>") == std::string::npos && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(50ms);
  std::string page = nv::testing::ReadFile(dom);
  EXPECT_NE(page.find("<title>Login Failed</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("access_denied: The person refused the &lt;sign-in&gt;"), std::string::npos) << page;
}

TEST_F(LoginTest, FollowerFailsWhenTheLeaderCannotFinish) {
  fs::path cache = dir_.path() / "cache", go = dir_.path() / "leading", report = dir_.path() / "follower";
  pid_t follower = StartFollower(cache, go, report);
  ASSERT_GT(follower, 0);
  WriteScript(dir_.path() / "browser.sh", "touch '" + go.string() + "'\nsleep 1\nexec '" + kBrowserScript + "' \"$1\"\n");
  LoginWorld leader(cache, port_);
  leader.UseServer(base());
  leader.env.Set("BROWSER", (dir_.path() / "browser.sh").string());
  // The provider issues a code, but the exchange goes to a port nobody serves.
  leader.handler.TokenURL = "http://127.0.0.1:" + std::to_string(FreePort()) + "/token";
  auto token = leader.handler.RefreshToken(leader.log);
  FollowerResult other = Wait(follower, report);

  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(leader.Cached().AccessToken, "");
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.token_or_error,
            "another norvane process attempted browser authentication but did not complete it; please run the "
            "command again to retry");
  EXPECT_EQ(other.err, kWaitingLine);
}

TEST_F(LoginTest, UnopenableBrowserLeavesTheUrlToOpenByHand) {
  // A launcher that cannot start, and one that gives up after a while, as
  // xdg-open does on a machine without a desktop.
  WriteScript(dir_.path() / "xdg-open", "sleep 1\nexit 3\n");
  // The way in from another machine names the SSH session's address when there is one.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  const std::string p = std::to_string(port_);
  struct Case {
    std::string name, browser, why, ssh_connection, forward;
  } cases[] = {
      {"cannot start", "/nonexistent", "fork/exec /nonexistent: no such file or directory", "",
       "  ssh -L " + p + ":127.0.0.1:" + p + " " + host},
      {"fails after trying", (dir_.path() / "xdg-open").string(), "exit status 3", "203.0.113.9 50022 198.51.100.4 2222",
       "  ssh -L " + p + ":127.0.0.1:" + p + " -p 2222 198.51.100.4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoginWorld w(dir_.path() / c.name, port_);
    w.UseServer(base());
    w.env.Set("BROWSER", c.browser);
    if (!c.ssh_connection.empty()) w.env.Set("SSH_CONNECTION", c.ssh_connection);
    // Extra parameters travel on the authorisation URL, sorted by name.
    w.handler.Params = {"organization_id"};
    w.handler.getParamsFunc = [](const ProfileRecord&) { return FormFields{{"ui_locales", "en"}}; };
    std::optional<Result<auth::Token>> result;
    std::thread login([&] { result = w.handler.RefreshToken(w.log); });

    auto lines = Lines(w.err.WaitForLines(6, 30s));
    int browser_status = -1;
    if (lines.size() >= 2) browser_status = testing::RunProgram({kBrowserScript, lines[1]});  // the person's browser
    login.join();

    ASSERT_EQ(lines.size(), 6u) << w.err.text();
    EXPECT_EQ(lines[0], "Open your browser to log in using the URL:");
    EXPECT_TRUE(std::regex_search(lines[1], std::regex("&scope=offline_access&state=[A-Za-z0-9_-]{43}"
                                                       "&organization_id=test-org&ui_locales=en$")))
        << lines[1];
    EXPECT_EQ(lines[2], "Could not open a browser automatically: " + c.why);
    EXPECT_EQ(lines[3], "Open the URL above manually to complete authentication.");
    // Standard input is no terminal here, so forwarding the port is the only way offered.
    EXPECT_EQ(lines[4],
              "If your browser is on another machine, forward the login port from it to this one and open the URL "
              "there:");
    EXPECT_EQ(lines[5], c.forward);
    EXPECT_EQ(browser_status, 0);
    ASSERT_TRUE(result->has_value()) << (*result).error().text();
    EXPECT_TRUE(w.err.text().ends_with(c.forward + "\nSuccessfully logged in\n")) << w.err.text();
    EXPECT_EQ(w.Cached().AccessToken, (*result)->AccessToken);
  }
}

// Both grants of the "token" handler's client-credentials flow against the
// provider, once with a server that takes only HTTP Basic and once with one
// that takes only form fields (reached after Basic is refused).
TEST_F(LoginTest, ClientCredentialsGrantWithBasicOrFormSecrets) {
  for (std::string mode : {"basic", "post"}) {
    SCOPED_TRACE(mode);
    testing::OidcServer server;
    auto started = server.Start({.client_auth = mode});
    ASSERT_TRUE(started.has_value()) << started.error().text();
    LoginWorld w(dir_.path() / mode, port_);
    Profile profile = {{"type", "token"},        {"organization_id", kOrg},    {"token_id", "ci-client"},
                            {"token_secret", "ci-secret"}, {"auth_server", server.base()}};
    ClientCredentialsHandler handler(w.world, [&] { return profile; });
    handler.TokenURL = kTokenTemplate;
    handler.Keys = {"organization_id", "token-id", "token-secret"};
    handler.Scopes = {"offline_access"};
    auto token = handler.RefreshToken(w.log);
    ASSERT_TRUE(token.has_value()) << token.error().text();
    EXPECT_FALSE(token->AccessToken.empty());
    EXPECT_EQ(token->TokenType, "Bearer");
    ASSERT_TRUE(token->Expiry.has_value());
    EXPECT_GT(*token->Expiry, Clock::now() + 3500s);
    EXPECT_EQ(w.Cached().AccessToken, token->AccessToken);

    profile["token_secret"] = "wrong";
    LoginWorld other(dir_.path() / (mode + "-wrong"), port_);
    ClientCredentialsHandler refused(other.world, [&] { return profile; });
    refused.TokenURL = kTokenTemplate;
    refused.Scopes = {"offline_access"};
    EXPECT_FALSE(refused.RefreshToken(other.log).has_value());
  }
}

// Cases without a provider: limits, a busy port, the URL's form.
class LoginLimitsTest : public ::testing::Test {
 protected:
  LoginLimitsTest() : w(dir_.path() / "cache", FreePort()) {
    w.UseServer("http://127.0.0.1:9");  // never reached
    WriteScript(dir_.path() / "browser.sh", "touch '" + (dir_.path() / "browser-ran").string() + "'\n");
    w.env.Set("BROWSER", (dir_.path() / "browser.sh").string());
  }
  nv::testing::TempDir dir_;
  LoginWorld w;
};

TEST_F(LoginLimitsTest, LeaderGivesUpAfterItsConfiguredWait) {
  w.handler.options.leader_wait = 1s;
  auto token = w.handler.RefreshToken(w.log);
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().text(), "timed out waiting for browser authentication after 1s");
  EXPECT_TRUE(fs::exists(dir_.path() / "browser-ran"));
  EXPECT_EQ(Lines(w.err.text()).size(), 2u) << w.err.text();
  EXPECT_TRUE(http::Listener::Listen(w.handler.options.port).has_value()) << "the leader kept the port";
}

TEST_F(LoginLimitsTest, PortHeldByAnotherProgramMakesAFollowerThatTimesOut) {
  auto held = http::Listener::Listen(w.handler.options.port);
  ASSERT_TRUE(held.has_value());
  w.handler.options.follower_wait = 1500ms;
  auto token = w.handler.RefreshToken(w.log);
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().text(),
            "timed out after 1.5s waiting for another norvane process to complete browser authentication");
  EXPECT_EQ(w.err.text(), kWaitingLine);
  EXPECT_FALSE(fs::exists(dir_.path() / "browser-ran"));
}

TEST_F(LoginLimitsTest, FollowerTakesATokenThatAppearsInTheCacheFile) {
  auto held = http::Listener::Listen(w.handler.options.port);
  ASSERT_TRUE(held.has_value());
  w.handler.options.follower_wait = 20s;
  std::thread leader([&] {
    std::this_thread::sleep_for(600ms);
    LoginWorld other(dir_.path() / "cache", 0);
    (void)persistTokenToCache(other.world, "profiles.default", auth::Token{"from-leader", "bearer", "r1", Clock::now() + 1h});
  });
  auto token = w.handler.RefreshToken(w.log);
  leader.join();
  ASSERT_TRUE(token.has_value()) << token.error().text();
  EXPECT_EQ(token->AccessToken, "from-leader");
  EXPECT_EQ(token->TokenType, "Bearer");
  EXPECT_EQ(token->RefreshToken, "r1");
}

TEST_F(LoginLimitsTest, EmptyProfileAsksForOne) {
  w.profile.clear();
  auto token = w.handler.RefreshToken(w.log);
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().text(),
            "this command requires authentication. Please run `norvane auth add-profile` to set up a profile or set "
            "NORVANE_ACCESS_TOKEN_ID, NORVANE_ACCESS_TOKEN_SECRET, and NORVANE_ORGANIZATION_ID environment variables");
  EXPECT_EQ(w.err.text(), "");
}

TEST(AuthorizationURLTest, FixedOrderThenSortedExtraFields) {
  AuthWorld world;
  output::Logger log;
  AuthorizationCodeTokenSource source(world, "clients", "https://auth.example/realms/o/auth", "unused",
                                      {{"z", "1"}, {"a", "x y&"}}, {"offline_access", "openid"}, {}, log);
  EXPECT_EQ(source.AuthorizationURL("CH", "ST"),
            "https://auth.example/realms/o/auth?response_type=code&code_challenge=CH&code_challenge_method=S256"
            "&client_id=clients&redirect_uri=http://localhost:8484/&scope=offline_access%20openid&state=ST"
            "&a=x+y%26&z=1");
  AuthorizationCodeTokenSource plain(world, "clients", "A", "unused", {}, {"offline_access"}, {}, log);
  EXPECT_EQ(plain.AuthorizationURL("CH", "ST"),
            "A?response_type=code&code_challenge=CH&code_challenge_method=S256&client_id=clients"
            "&redirect_uri=http://localhost:8484/&scope=offline_access&state=ST");
}

TEST(IsAddrInUseTest, KnowsEveryPlatformsWording) {
  struct Case {
    std::string text;
    bool want;
  } cases[] = {
      {"listen tcp 127.0.0.1:8484: bind: address already in use", true},
      {"listen tcp 127.0.0.1:8484: bind: Only one usage of each socket address (protocol/network address/port) is "
       "normally permitted.",
       true},
      {"listen tcp 127.0.0.1:8484: bind: permission denied", true},
      {"listen tcp 127.0.0.1:8484: socket: too many open files", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isAddrInUse(Error::New(c.text)), c.want);
    EXPECT_EQ(isAddrInUse(Error::New(c.text).Wrap("outer")), c.want);
  }
  EXPECT_TRUE(isAddrInUse(http::ListenError{EADDRINUSE, Error::New("bind failed")}));
}

}  // namespace
}  // namespace nv::auth
