// The built program's add-node command as a person sees it on a terminal: the
// norvane executable runs inside tmux (a terminal 120 columns wide) under
// script(1), which keeps the raw bytes it wrote, against a real machine
// (SshNode), the stand-in service in this process and the download server of
// the node agent's repository. Standard output and standard error are the same
// terminal, so the summary has to land below a display that is done redrawing.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "provision/fake_host_test_support.hpp"
#include "standin/node_cluster.hpp"
#include "standin/server.hpp"
#include "support/shell.hpp"
#include "support/terminal_test_support.hpp"
#include "support/ssh_node_test_support.hpp"
#include "support/temp_dir.hpp"
#include "ui/steps_model.hpp"
#include "support/build_paths.hpp"

namespace nv::nodes {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kClusterID[] = "5d0c3a9e-8f41-4b7a-9c2e-1f6a7b8c9d0e";
const fs::path kRepo = nv::testing::kNodeRepo;
const std::string kBinary = nv::testing::kBinary;
// An elapsed time as the display writes it: 0s, 42s, 1m5s.
const std::string kElapsed = "([0-9]+m)?[0-9]+s";

std::string Quote(const std::string& s) { return testing::ShellQuoteForTest(s); }

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class AddNodeTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kRepo / ".complete")) << "the node_repo fixture did not build " << kRepo;
    ASSERT_TRUE(testing::HaveTerminalTools()) << "tmux and script(1) are needed (scripts/setup.sh installs them)";
    ASSERT_TRUE(node.Start());
    downloads.OnPrefix("GET", "/", [](const standin::Recorded& r) {
      fs::path file = kRepo / r.path.substr(1);
      if (r.path.find("..") != std::string::npos || !fs::is_regular_file(file))
        return standin::Answer{404, "text/plain", "not found\n", {}};
      return standin::Answer{200, "application/octet-stream", testing::ReadFile(file), {}};
    });
    // Where the agent on the machine reports the node to (tests/node/nrvk-node-agent).
    fs::create_directories(node.root() / "etc/nrvk-test");
    // The cluster's API is https; the agent reports on a plain door of its own.
    cluster.ServeRegistrationOn(registrations);
    std::ofstream(node.root() / "etc/nrvk-test/standin") << "127.0.0.1 " << registrations.port() << "\n";
    std::ofstream(term.dir() / "authorities.pem") << api.ca_pem();
    api.OnPrefix("POST", "/realms/", [](const standin::Recorded&) {
      return standin::Answer{200, "application/json",
                             R"({"access_token":"tok-1","token_type":"bearer","expires_in":3600})", {}};
    });
  }

  /// Runs the command for the machine on the terminal with `port` as the SSH
  /// port and returns once the program has ended (a hang guard, not a timing).
  void RunToEnd(int port) {
    Start(port);
    ASSERT_TRUE(term.WaitForExit(180s).has_value()) << term.ScreenText();
  }

  void Start(int port) {
    const fs::path home = term.dir();
    std::string command = Quote(kBinary);
    for (const std::string& arg :
         {std::string("clusters"), std::string("add-self-managed-node"), std::string(kClusterID), std::string("--host"),
          node.host(), std::string("--ssh-port"), std::to_string(port), std::string("--ssh-key"),
          node.client_key().string(), std::string("--region"), std::string("eu-central"), std::string("--zone"),
          std::string("eu-central-1a"), std::string("--wait-timeout"), std::string("60s")})
      command += " " + Quote(arg);
    ASSERT_TRUE(term.Start(command, {{"HOME", (home / "home").string()},
                                     {"XDG_CONFIG_HOME", (home / "config").string()},
                                     {"XDG_CACHE_HOME", (home / "cache").string()},
                                     {"TERM", "xterm-256color"},
                                     {"SSL_CERT_FILE", (home / "authorities.pem").string()},
                                     {"NORVANE_SERVER", api.base_url() + "/v1"},
                                     {"NORVANE_DOWNLOAD_BASE_URL", downloads.base_url()},
                                     // The daily plugin check finds no manifest there and stays quiet.
                                     {"NORVANE_AGENTS_RAW_URL", downloads.base_url()},
                                     {"NORVANE_AUTH_SERVER", api.base_url()},
                                     {"NORVANE_ACCESS_TOKEN_ID", "ci-client"},
                                     {"NORVANE_ACCESS_TOKEN_SECRET", "ci-secret"},
                                     {"NORVANE_ORGANIZATION_ID", "org-1"}}));
  }

  // Members in this order: the terminal (and the program in it) ends before the
  // servers it talks to.
  testing::SshNode node;
  standin::Server api{standin::ServerOptions{.tls = true}};
  standin::NodeCluster cluster{api, kClusterID};
  standin::Server registrations;
  standin::Server downloads;
  testing::TerminalSession term;
};

void ExpectLines(const std::vector<std::string>& lines, const std::vector<std::string>& patterns,
                 const std::string& screen) {
  ASSERT_GE(lines.size(), patterns.size()) << screen;
  for (size_t i = 0; i < patterns.size(); ++i)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i]))) << "line " << i << ": " << lines[i] << "\n"
                                                                     << screen;
}

void ExpectNoSpinner(const std::string& screen) {
  for (std::string_view frame : ui::kSpinnerFrames)
    EXPECT_EQ(screen.find(frame.substr(0, frame.size() - 1)), std::string::npos) << "spinner left: " << screen;
}

TEST_F(AddNodeTerminal, StepsEndTickedWithTheSummaryBelowAndTheCursorShown) {
  RunToEnd(node.port());
  const std::string screen = term.ScreenText();
  ASSERT_EQ(term.Status(), 0) << screen;
  const std::string name = testing::kNodeHostName;

  // One line per step, each ticked with its time; the summary follows them.
  const std::vector<std::string> lines = term.Screen();
  ExpectLines(lines,
              {"✔ Connecting to 127\\.0\\.0\\.1  Debian GNU/Linux 12 \\(bookworm\\) · " + kElapsed,
               "✔ Preparing the machine  (.* · )?" + kElapsed, "✔ Configuring the node  (.* · )?" + kElapsed,
               "✔ Waiting for node " + name + " to register  (.* · )?" + kElapsed,
               "✔ Waiting for node " + name + " to become Ready  (.* · )?" + kElapsed},
              screen);
  ASSERT_GT(lines.size(), 5u) << "no summary after the steps:\n" << screen;
  const std::string summary = [&] {
    std::string s;
    for (size_t i = 5; i < lines.size(); ++i) s += lines[i] + "\n";
    return s;
  }();
  // The table starts on the line right below the last step, not over it.
  EXPECT_TRUE(std::regex_match(lines[5], std::regex("NAME +" + name))) << screen;
  EXPECT_TRUE(std::regex_search(summary, std::regex("\nSTATUS +Ready\n"))) << screen;
  EXPECT_TRUE(std::regex_search(summary, std::regex("\nZONE +eu-central-1a\n"))) << screen;
  // Redraws left no trace: no spinner, no step drawn twice.
  ExpectNoSpinner(screen);
  for (const char* title :
       {"Connecting to", "Preparing the machine", "Configuring the node", " to register", " to become Ready"})
    EXPECT_EQ(Count(screen, title), 1u) << title << "\n" << screen;
  // The display painted its marks (colour reaches the terminal).
  EXPECT_TRUE(std::regex_search(term.ScreenText("-e"), std::regex("\x1b\\[32m(\x1b\\[[0-9;]*m)*✔")))
      << term.ScreenText("-e");

  EXPECT_TRUE(term.CursorVisible());
  const std::string raw = term.Raw();
  EXPECT_TRUE(raw.starts_with("\x1b[?25l")) << raw;
  EXPECT_EQ(Count(raw, "\x1b[?25h"), 1u) << raw;
  const size_t shown = raw.rfind("\x1b[?25h");
  ASSERT_NE(shown, std::string::npos) << raw;
  EXPECT_GT(shown, raw.rfind("\x1b[2K")) << "the cursor is shown before the last rendering";
  EXPECT_NE(raw.find(name, shown), std::string::npos) << "the summary comes after the display";
}

// Ctrl-C while apt-get runs on the machine: the command there ends with the
// program instead of running on unseen, the running step is marked, and the
// status is the shell's for SIGINT.
TEST_F(AddNodeTerminal, CtrlCStopsTheCommandOnTheMachineAndMarksTheStep) {
  const std::string hang = "sleep 613";  // a command line nothing else on this host runs
  node.PutCommand("apt-get", ": >/var/lib/apt-get.started\n" + hang + "\n: >/var/lib/apt-get.survived\n");
  Start(node.port());
  const fs::path started = node.root() / "var/lib/apt-get.started";
  for (int i = 0; i < 1200 && !fs::exists(started); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(started)) << "apt-get never ran:\n" << term.ScreenText();
  ASSERT_TRUE(testing::SshNode::HostRunsProcess(hang));
  term.SendKeys("C-c");
  ASSERT_TRUE(term.WaitForExit(60s).has_value()) << term.ScreenText();

  const std::string screen = term.ScreenText("-J");
  EXPECT_EQ(term.Status(), 130) << screen;
  const std::vector<std::string> lines = term.Screen("-J");
  ASSERT_GE(lines.size(), 2u) << screen;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("✔ Connecting to 127\\.0\\.0\\.1  .*"))) << screen;
  // Below it the terminal may echo the "^C" it was typed.
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("✖ Preparing the machine  interrupted · " + kElapsed))) << screen;
  EXPECT_EQ(screen.find("Error:"), std::string::npos) << "the step says it; nothing more to report:\n" << screen;
  ExpectNoSpinner(screen);
  EXPECT_TRUE(term.CursorVisible());
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i, std::this_thread::sleep_for(100ms))
    gone = !testing::SshNode::HostRunsProcess(hang);
  EXPECT_TRUE(gone) << "the command on the machine outlived the program";
  EXPECT_FALSE(fs::exists(node.root() / "var/lib/apt-get.survived"));
}

TEST_F(AddNodeTerminal, AnUnreachableMachineCrossesTheFirstStepAndTheErrorFollowsOnce) {
  const int port = provision::testing::ClosedLoopbackPort();
  ASSERT_GT(port, 0);
  RunToEnd(port);
  const std::string screen = term.ScreenText("-J");
  ASSERT_NE(term.Status(), 0) << screen;

  const std::vector<std::string> lines = term.Screen("-J");
  ExpectLines(lines, {"✖ Connecting to 127\\.0\\.0\\.1  (.* · )?" + kElapsed}, screen);
  ASSERT_GE(lines.size(), 2u) << "no error after the display:\n" << screen;
  // The first line after the display is the error, written once and never redrawn.
  const std::string error = lines[1];
  EXPECT_TRUE(error.starts_with("Error: nothing is listening for SSH on 127.0.0.1")) << screen;
  EXPECT_EQ(Count(screen, error), 1u) << screen;
  EXPECT_EQ(Count(term.Raw(), error), 1u) << term.Raw();
  EXPECT_EQ(Count(screen, "Preparing the machine"), 0u) << screen;
  ExpectNoSpinner(screen);

  EXPECT_TRUE(term.CursorVisible());
  const std::string raw = term.Raw();
  const size_t shown = raw.rfind("\x1b[?25h");
  ASSERT_NE(shown, std::string::npos) << raw;
  EXPECT_GT(shown, raw.rfind("\x1b[2K"));
  EXPECT_NE(raw.find(error, shown), std::string::npos) << "the error comes after the display: " << raw;
}

}  // namespace
}  // namespace nv::nodes
