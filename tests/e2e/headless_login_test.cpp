// The browser login on a machine without a browser (a server reached over SSH):
// the program runs at a terminal in a network namespace of the test's own, as on
// another machine; the OAuth provider (tests/oauth) and headless Chromium run
// outside it, where the person's laptop would be. The program reaches the
// provider's token endpoint through a relay, as a server reaches the internet;
// the browser's redirect to localhost reaches the program only the two ways the
// program offers: a forwarded port (the relay plays `ssh -L`), or the address
// the browser ended on, pasted at the terminal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include "auth/login_peers_test_support.hpp"
#include "doc/json.hpp"
#include "standin/server.hpp"
#include "support/shell.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal_test_support.hpp"
#include "support/build_paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nv::testing::ShellQuoteForTest;

const std::string kBinary = nv::testing::kBinary;
constexpr int kLoginPort = 8484;  // the program's fixed callback port

/// A socat relay from 127.0.0.1:`port` in the network namespace of `listen_pid`
/// to 127.0.0.1:`port` in that of `connect_pid`; stopped with the object.
class Relay {
 public:
  Relay(pid_t listen_pid, pid_t connect_pid, int port) : port_(std::to_string(port)) {
    const std::string& p = port_;
    const std::string connect = "nsenter --net=/proc/" + std::to_string(connect_pid) +
                                "/ns/net socat STDIO TCP\\:127.0.0.1\\:" + p;
    pid_ = fork();
    if (pid_ == 0) {
      // A group of its own: socat forks per connection, and each child holds
      // the listening socket too; the relay ends when the whole group does.
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      execlp("nsenter", "nsenter", ("--net=/proc/" + std::to_string(listen_pid) + "/ns/net").c_str(), "socat",
             ("TCP-LISTEN:" + p + ",bind=127.0.0.1,reuseaddr,fork").c_str(), ("EXEC:" + connect).c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Relay() {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      // The forked children are not ours to reap; wait until the port is free again.
      for (int i = 0; i < 100 && !nv::testing::RunShellLine("ss -Hltn 'sport = :" + port_ + "'", scratch_.path()).out.empty(); ++i)
        usleep(50'000);
    }
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

 private:
  std::string port_;
  nv::testing::TempDir scratch_;
  pid_t pid_ = -1;
};

class HeadlessLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nv::testing::HaveTerminalTools()) << "tmux and script(1) are needed (scripts/setup.sh installs them)";
    for (const char* tool : {"socat", "nsenter", "unshare", "ip"})
      ASSERT_EQ(nv::testing::RunShellLine(std::string("command -v ") + tool, home_.path()).code, 0)
          << tool << " is needed (scripts/setup.sh installs it)";
    auto chromium = nv::auth::testing::RequireChromium();
    ASSERT_TRUE(chromium) << chromium.error().text();
    auto started = oauth_.Start({});
    ASSERT_TRUE(started) << started.error().text();
    home_.Write("config/norvane/credentials.json",
                R"({"profiles":{"default":{"type":"user","organization_id":")" + nv::auth::testing::kOrg +
                    R"(","auth_server":")" + oauth_.base() + R"("}}})");
  }

  /// Starts `norvane auth get-token` at the terminal, in a network namespace of
  /// its own with a relay out to the provider, and waits for its login prompt.
  void StartProgram() {
    const std::string oauth_port = oauth_.base().substr(oauth_.base().rfind(':') + 1);
    const std::string dir = term_.dir().string();
    const std::string relay_out = "nsenter --net=/proc/" + std::to_string(getpid()) +
                                  "/ns/net socat STDIO TCP\\:127.0.0.1\\:" + oauth_port;
    home_.Write("machine.sh",
                "ip link set lo up\n"
                "echo $$ >" + ShellQuoteForTest(dir + "/machine.pid") + "\n" +
                "socat TCP-LISTEN:" + oauth_port + ",bind=127.0.0.1,reuseaddr,fork " +
                ShellQuoteForTest("EXEC:" + relay_out) + " &\n" +
                "relay=$!\n" +
                ShellQuoteForTest(kBinary) + " auth get-token >" + ShellQuoteForTest(dir + "/token.json") + "\n" +
                "status=$?\n"
                "kill $relay\n"
                "exit $status\n");
    const std::string h = home_.path().string();
    ASSERT_TRUE(term_.Start("unshare --net sh " + ShellQuoteForTest(h + "/machine.sh"),
                            {{"HOME", h + "/home"}, {"XDG_CONFIG_HOME", h + "/config"}, {"XDG_CACHE_HOME", h + "/cache"},
                             {"BROWSER", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SSH_CONNECTION", ""}},
                            {.columns = 200, .rows = 50}));
    ASSERT_TRUE(term_.WaitForText("ssh -L 8484:127.0.0.1:8484", 30s)) << term_.ScreenText("-J");
    machine_pid_ = std::stoi(nv::testing::ReadFile(term_.dir() / "machine.pid"));
  }

  /// The authorisation URL the program printed.
  std::string PrintedURL() const {
    const std::string screen = term_.ScreenText("-J");
    std::smatch m;
    if (!std::regex_search(screen, m, std::regex("Open your browser to log in using the URL:\n(\\S+)\n"))) return "";
    return m[1];
  }

  /// The person's browser (outside the program's namespace): loads `url` and
  /// follows the provider's redirects to the callback address on localhost.
  int Browse(const std::string& url) {
    return nv::testing::RunShellLine(ShellQuoteForTest(nv::auth::testing::kBrowserScript) + " " + ShellQuoteForTest(url),
                                     home_.path())
        .code;
  }

  /// The program's end: its status, a token on standard output, the success line.
  void ExpectLoggedIn() {
    auto status = term_.WaitForExit(60s);
    const std::string screen = term_.ScreenText("-J");
    ASSERT_EQ(status, 0) << screen;
    EXPECT_NE(screen.find("Successfully logged in"), std::string::npos) << screen;
    auto credential = nv::doc::ParseJson(nv::testing::ReadFile(term_.dir() / "token.json"));
    ASSERT_TRUE(credential.has_value()) << nv::testing::ReadFile(term_.dir() / "token.json");
    const nv::doc::Value* token = (*credential)["status"].find("token");
    ASSERT_NE(token, nullptr);
    EXPECT_FALSE(token->as_string().empty());
  }

  nv::auth::testing::LoginPortLock port_lock_;
  nv::testing::TempDir home_;
  nv::auth::testing::OidcServer oauth_;
  nv::testing::TerminalSession term_;
  pid_t machine_pid_ = -1;
};

TEST_F(HeadlessLogin, ThroughAForwardedPort) {
  StartProgram();
  ASSERT_FALSE(HasFatalFailure());
  const std::string url = PrintedURL();
  ASSERT_FALSE(url.empty()) << term_.ScreenText("-J");
  Relay forwarded(getpid(), machine_pid_, kLoginPort);  // what `ssh -L 8484:127.0.0.1:8484 server` sets up
  // The browser goes once the forward listens (ssh -L, too, listens before the person opens the URL).
  for (int i = 0; i < 100 && nv::testing::RunShellLine("ss -Hltn 'sport = :8484'", home_.path()).out.empty(); ++i)
    usleep(50'000);
  EXPECT_EQ(Browse(url), 0);
  ExpectLoggedIn();
}

TEST_F(HeadlessLogin, ByPastingTheAddressTheBrowserEndedOn) {
  // Nothing of the program's listens on the laptop: the browser ends on an
  // address that does not load, which a person copies from the address bar.
  nv::standin::Server laptop(nv::standin::ServerOptions{.port = kLoginPort});
  laptop.OnPrefix("GET", "/", [](const nv::standin::Recorded&) {
    return nv::standin::Answer{502, "text/plain", "This site can't be reached\n", {}};
  });
  StartProgram();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(term_.WaitForText("paste here the address the browser ends on", 5s)) << term_.ScreenText("-J");
  const std::string url = PrintedURL();
  ASSERT_FALSE(url.empty()) << term_.ScreenText("-J");

  // A stale address (another attempt's state) is refused and the program keeps waiting.
  term_.Type("http://localhost:8484/?code=stale&state=not-this-attempt");
  term_.SendKeys("Enter");
  ASSERT_TRUE(term_.WaitForText("That address belongs to another login attempt", 10s)) << term_.ScreenText("-J");

  EXPECT_EQ(Browse(url), 0);
  std::string ended_on;
  for (const auto& r : laptop.requests())
    if (r.path == "/" && r.query.find("code=") != std::string::npos) ended_on = "http://localhost:8484/?" + r.query;
  ASSERT_FALSE(ended_on.empty()) << "the browser never reached the callback address";
  term_.Type(ended_on);
  term_.SendKeys("Enter");
  ExpectLoggedIn();
}

}  // namespace
