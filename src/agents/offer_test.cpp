// The set-up offered after a browser login, run in-process over stand-in
// agents on a search path of the test's own.
#include <gtest/gtest.h>

#include "agents/agents_test_support.hpp"
#include "agents/commands.hpp"
#include "io/reader.hpp"

namespace nv::agents {
namespace {

using Lines = std::vector<std::string>;

// Gives OfferAgentSetup a machine with two agents, of which only Claude Code can be offered: the
// codex script fails on each call, so its state can't be read. Output gathers in out and err
// across calls to Offer until a test clears it.
class OfferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string state = (m.dir().path() / "claude-installed").string();
    // The marker file carries state between runs of the script: the list is "[]" until an install
    // touches the file, and shows version 1.0.0 from then on.
    m.Agent("claude", "case \"$*\" in\n"
                      "'plugin list --json') if [ -e '" + state + "' ]; then echo '[{\"id\":\"norvane@norvane\",\"version\":\"1.0.0\"}]'; else echo '[]'; fi;;\n"
                      "'plugin install norvane@norvane') touch '" + state + "';;\n"
                      "esac");
    m.Agent("codex", "echo 'error: this build has no plugins' >&2; exit 1");
    env.Set("HOME", m.home().string());
    // The system directories stay on the path because the claude script calls touch.
    env.Set("PATH", m.bin().string() + ":/usr/bin:/bin");
    config.Set("config-directory", doc::Value((m.dir().path() / "config").string()));
  }
  void Offer(const std::string& answer, bool terminals = true) {
    io::StringReader in(answer);
    Frame frame{.env = &env,
                .streams = {.in = &in, .out = &out, .err = &err, .in_terminal = terminals, .out_terminal = terminals},
                .config = &config,
                .clock = &sys::SystemClock()};
    OfferAgentSetup(frame);
  }

  testing::StandInMachine m;
  sys::MapEnvironment env;
  config::Store config;
  io::StringWriter out, err;
};

// The caller's text stops at the question mark; " [Y/n] " is added by confirm.
const char kQuestion[] =
    "\nThe Norvane plugin gives coding agents Norvane skills and MCP tools. Install it in Claude Code? [Y/n] ";

TEST_F(OfferTest, NoIsRememberedAsALaterSetup) {
  // After a no, the listing made by detection is the only command claude has received, so no
  // install was tried.
  Offer("no\n");
  EXPECT_EQ(err.text(), std::string(kQuestion) + "Install it later with `norvane agents setup`.\n");
  EXPECT_EQ(m.Calls("claude"), (Lines{"plugin list --json"}));
  EXPECT_EQ(out.text(), "");
}

TEST_F(OfferTest, YesSetsUpTheAgentsThatLackThePlugin) {
  // An empty line takes the default, which is yes.
  Offer("\n");
  EXPECT_TRUE(err.text().starts_with(kQuestion)) << err.text();
  EXPECT_NE(err.text().find("==> Installing the Norvane plugin in Claude Code"), std::string::npos) << err.text();
  EXPECT_TRUE(err.text().ends_with("Claude Code: restart it or run /reload-plugins to load the new version.\n\n"))
      << err.text();
  EXPECT_EQ(err.text().find("Codex"), std::string::npos) << "an agent whose state can't be read is not offered";
  EXPECT_EQ(out.text(), "");

  // Everything installed now: nothing to offer.
  err.clear();
  // The marker file now exists, so detection finds the plugin and the function returns before
  // asking, though an answer is waiting.
  Offer("\n");
  EXPECT_EQ(err.text(), "");
}

TEST_F(OfferTest, OnlyAPersonAtATerminalIsAsked) {
  // Without terminals the function returns before detection, so claude is not even asked for its
  // list.
  Offer("\n", false);
  EXPECT_EQ(err.text(), "");
  EXPECT_TRUE(m.Calls("claude").empty());
  // With CLAUDECODE set, terminals on both sides are not enough to be asked.
  env.Set("CLAUDECODE", "1");
  Offer("\n");
  EXPECT_EQ(err.text(), "");
}

}  // namespace
}  // namespace nv::agents
