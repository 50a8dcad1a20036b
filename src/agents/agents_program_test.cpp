// The built program's agents commands with stand-in agents on PATH: through
// pipes (JSON, notices, failures) and on a real pseudo-terminal inside tmux
// (the question, the live display, the update notice).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "agents/agents_test_support.hpp"
#include "standin/server.hpp"
#include "support/shell.hpp"
#include "support/terminal_test_support.hpp"
#include "support/build_paths.hpp"

namespace nv::agents {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
const std::string kBinary = nv::testing::kBinary;

// Quotes a word for the shell. Within single quotes only the quote itself is special, so it closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty word
// becomes '' and so remains an argument.
std::string Q(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Stand-ins that install for real: `claude plugin install` and `codex plugin
// add` leave a file that their plugin list then reports.
class ProgramTest : public ::testing::Test {
 protected:
  // The script matches its arguments joined by spaces; a command it does not know prints nothing
  // and succeeds. `install` replaces the touch that records an installation, so with a failing
  // command the list goes on reporting no plugin.
  void Claude(const std::string& install = "") const {
    std::string state = (m.dir().path() / "claude-installed").string();
    m.Agent("claude", "case \"$*\" in\n"
                      "'plugin list --json') if [ -e '" + state + "' ]; then echo '[{\"id\":\"norvane@norvane\",\"version\":\"1.0.0\",\"scope\":\"user\",\"enabled\":true}]'; else echo '[]'; fi;;\n"
                      "'plugin install norvane@norvane') " + (install.empty() ? "touch '" + state + "'" : install) + ";;\n"
                      "esac");
  }
  void Codex() const {
    std::string state = (m.dir().path() / "codex-installed").string();
    m.Agent("codex", "case \"$*\" in\n"
                     "'plugin list --json') if [ -e '" + state + "' ]; then echo '{\"installed\":[{\"pluginId\":\"norvane@norvane\",\"version\":\"1.0.0\",\"enabled\":true}]}'; else echo '{\"installed\":[]}'; fi;;\n"
                     "'plugin marketplace list --json') echo '{\"marketplaces\":[]}';;\n"
                     "'plugin add norvane@norvane --json') touch '" + state + "';;\n"
                     "esac");
  }
  // Makes the state file that the script from Claude() looks for, so the plugin counts as
  // installed without an install call in the log. The file name must stay the same in both.
  void ClaudeInstalled() const { m.dir().Write("claude-installed", ""); }

  /// `env -i` and the machine's variables: nothing of the test's own environment
  /// (an agent running the tests, CI) reaches the program.
  std::string Environment(const std::vector<std::string>& extra) const {
    std::string line = "env -i HOME=" + Q(m.home().string()) + " PATH=" + Q(m.bin().string() + ":/usr/bin:/bin") +
                       " XDG_CONFIG_HOME=" + Q((m.dir().path() / "config").string()) +
                       " XDG_CACHE_HOME=" + Q((m.dir().path() / "cache").string());
    // The assignment is quoted as a whole: the shell strips the quotes and env still sees
    // NAME=value. These come last, so an extra can override one of the variables above.
    for (const std::string& e : extra) line += " " + Q(e);
    return line;
  }
  // Quoting each argument keeps the shell from expanding it, as it might the brackets in
  // agents[?installed].agent.
  std::string CommandLine(const Lines& args) const {
    std::string line = Q(kBinary);
    for (const std::string& a : args) line += " " + Q(a);
    return line;
  }
  nv::testing::ShellOutcome Run(const Lines& args, const std::vector<std::string>& vars = {}) const {
    return nv::testing::RunShellLine(Environment(vars) + " " + CommandLine(args), m.dir().path());
  }

  // GoogleTest builds a new fixture for each test, so installed plugins and logged calls do not
  // carry over between tests. They do between the runs within one test.
  testing::StandInMachine m;
};

TEST_F(ProgramTest, NoAgentIsNoFailure) {
  auto json = Run({"agents", "setup", "--json"});
  EXPECT_EQ(json.code, 0) << json.err;
  // Even with nothing to set up, JSON mode prints a complete document that a script can parse,
  // while the plain form leaves standard output empty and explains itself on standard error.
  EXPECT_EQ(json.out, "{\n  \"agents\": []\n}\n");

  auto text = Run({"agents", "setup"});
  EXPECT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err,
            "No supported coding agent found on PATH. Supported agents: Claude Code, Codex, GitHub Copilot CLI, "
            "Antigravity CLI, Cursor CLI, Kiro CLI.\n");
}

TEST_F(ProgramTest, InsideCodexOnlyCodexIsSetUpUnlessAClientIsNamed) {
  Claude();
  Codex();
  auto inside = Run({"agents", "setup"}, {"CODEX_THREAD_ID=t1"});
  EXPECT_EQ(inside.code, 0) << inside.err;
  EXPECT_EQ(inside.out, "") << "people's text goes to standard error";
  EXPECT_NE(inside.err.find("Running inside Codex, so setting up only Codex. Pass --client to set up another agent.\n"),
            std::string::npos)
      << inside.err;
  EXPECT_NE(inside.err.find("Codex: on next launch it asks you to trust the Norvane hooks"), std::string::npos);
  EXPECT_EQ(m.Calls("claude"), (Lines{"plugin list --json"})) << "detected, never set up";

  auto named = Run({"agents", "setup", "--client", "claude", "--json"}, {"CODEX_THREAD_ID=t1"});
  EXPECT_EQ(named.code, 0) << named.err;
  EXPECT_EQ(named.err, "");
  EXPECT_NE(named.out.find("\"agent\": \"claude\",\n      \"name\": \"Claude Code\",\n      \"action\": \"installed\",\n"
                           "      \"version\": \"1.0.0\""),
            std::string::npos)
      << named.out;
  EXPECT_EQ(named.out.find("\"codex\""), std::string::npos) << named.out;
}

TEST_F(ProgramTest, FailuresAreCountedAfterEveryAgentWasTried) {
  // The two failing agents report in different places, this one on standard error and copilot on
  // standard output, and both texts must reach the user.
  Claude("echo 'Error: network unreachable' >&2; exit 1");
  Codex();
  m.Agent("copilot", "case \"$*\" in\n'plugin list --json') echo '[]';;\n"
                     "'plugin marketplace list --json') echo '[]';;\n"
                     "'plugin install'*) echo 'failed: no such marketplace' ; exit 1;;\nesac");
  auto got = Run({"agents", "setup", "--yes"});
  EXPECT_EQ(got.code, 1) << got.err;
  // Both lines are sought as one string, so the failures must stand next to each other in this
  // order although Codex was set up successfully too.
  EXPECT_NE(got.err.find("Claude Code: installing the plugin: Error: network unreachable\n"
                         "GitHub Copilot CLI: installing the plugin: failed: no such marketplace\n"),
            std::string::npos)
      << got.err;
  EXPECT_NE(got.err.find("setup failed in 2 of 3 agents"), std::string::npos) << got.err;
  EXPECT_NE(got.err.find("Codex: on next launch"), std::string::npos) << "the agent between the failures was set up";
}

TEST_F(ProgramTest, StatusPrintsTheTableOrJSONToStandardOutput) {
  Claude();
  ClaudeInstalled();
  // An agent that cannot list its plugins becomes a row of the table with its error. The command
  // itself still succeeds and writes nothing to standard error.
  m.Agent("codex", "echo 'Error: unknown subcommand plugin' >&2; exit 2");
  auto table = Run({"agents", "status"});
  EXPECT_EQ(table.code, 0) << table.err;
  EXPECT_EQ(table.err, "");
  EXPECT_EQ(table.out,
            "  Claude Code          1.0.0             auto-update off\n"
            "  Codex                unknown           could not list plugins (update Codex): Error: unknown subcommand plugin\n"
            "  GitHub Copilot CLI   agent not found\n"
            "  Antigravity CLI      agent not found\n"
            "  Cursor CLI           agent not found\n"
            "  Kiro CLI             agent not found\n");

  auto json = Run({"agents", "status", "--json"});
  EXPECT_EQ(json.code, 0) << json.err;
  EXPECT_TRUE(json.out.starts_with("{\n  \"agents\": [\n    {\n      \"agent\": \"claude\",")) << json.out;
  EXPECT_NE(json.out.find("\"auto_update\": false"), std::string::npos);

  // The global output settings take the same document, as for every other result.
  // (in their usual form: members sorted, as the API's results are printed).
  auto global = Run({"agents", "status", "-o", "json"});
  EXPECT_EQ(global.code, 0) << global.err;
  EXPECT_TRUE(
      global.out.starts_with("{\n  \"agents\": [\n    {\n      \"agent\": \"claude\",\n      \"auto_update\": false,"))
      << global.out;
  // The two forms order their members differently, so the texts cannot be compared. Equal line
  // counts show that neither has more lines than the other.
  EXPECT_EQ(std::count(global.out.begin(), global.out.end(), '\n'), std::count(json.out.begin(), json.out.end(), '\n'));
  auto yaml = Run({"agents", "status", "-o", "yaml"});
  EXPECT_EQ(yaml.code, 0) << yaml.err;
  EXPECT_TRUE(yaml.out.starts_with("agents:\n- agent: claude\n  auto_update: false\n")) << yaml.out;
  // The filter keeps the entries whose installed member is true. Codex, whose state is unknown,
  // and the agents not found drop out, which leaves claude.
  auto query = Run({"agents", "status", "-q", "agents[?installed].agent"});
  EXPECT_EQ(query.code, 0) << query.err;
  EXPECT_EQ(query.out, "[\n  \"claude\"\n]\n");
}

TEST_F(ProgramTest, ASourceMustBeACheckout) {
  // The home directory exists but holds no checkout. The exit code 64 sets this refusal apart from
  // the 1 that failed installs give.
  auto got = Run({"agents", "setup", "--source", m.home().string()});
  EXPECT_EQ(got.code, 64);
  EXPECT_NE(got.err.find(m.home().string() + " is not a checkout of norvanehq/agents"), std::string::npos) << got.err;
}

class TerminalTest : public ProgramTest {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test's body from running, so missing tools show up as
    // this message and not as a string of timeouts.
    ASSERT_TRUE(nv::testing::HaveTerminalTools()) << "tmux and script(1) are needed (scripts/setup.sh installs them)";
    Claude();
    Codex();
  }
  void Start(const Lines& args, const std::vector<std::string>& vars = {}) {
    // A fatal assertion leaves only this helper, not the test that called it; the test goes on to
    // its next wait.
    ASSERT_TRUE(term.Start(OnTerminal(vars, args)));
  }
  /// The command line with the environment `env -i` gives it, as a terminal's shell runs it.
  std::string OnTerminal(const std::vector<std::string>& vars, const Lines& args) const {
    // TERM has to be given again because env -i drops it, and it must come before the program's
    // path, or env would pass it on as an argument.
    return Environment(vars) + " TERM=xterm-256color " + CommandLine(args);
  }
  nv::testing::TerminalSession term;
};

TEST_F(TerminalTest, AskingFirstAndAnsweringNoChangesNothing) {
  Start({"agents", "setup"});
  ASSERT_TRUE(term.WaitForText("[Y/n]", 60s)) << term.ScreenText("-J");
  // Kept from the moment of asking, since the screen changes once the answer is typed.
  const std::string asked = term.ScreenText("-J");
  EXPECT_NE(asked.find("Found:\n  Claude Code   not installed\n  Codex         not installed\n"), std::string::npos)
      << asked;
  EXPECT_NE(asked.find("Install or update the Norvane plugin in Claude Code and Codex? [Y/n]"), std::string::npos);
  term.SendKeys("n Enter");
  ASSERT_TRUE(term.WaitForExit(60s).has_value()) << term.ScreenText("-J");
  EXPECT_EQ(term.Status(), 0);
  EXPECT_NE(term.ScreenText("-J").find("Nothing changed."), std::string::npos) << term.ScreenText("-J");
  // The listing that found the agents is the one call each of them got, so the answer no stopped
  // the setup before any marketplace or install command.
  EXPECT_EQ(m.Calls("claude"), (Lines{"plugin list --json"}));
  EXPECT_EQ(m.Calls("codex"), (Lines{"plugin list --json"}));
}

TEST_F(TerminalTest, EnterMeansYesAndTheStepsShowTicked) {
  Start({"agents", "setup"});
  ASSERT_TRUE(term.WaitForText("[Y/n]", 60s)) << term.ScreenText("-J");
  // Enter alone must take the default, the capital Y of the prompt.
  term.SendKeys("Enter");
  ASSERT_TRUE(term.WaitForExit(60s).has_value()) << term.ScreenText("-J");
  const std::string screen = term.ScreenText("-J");
  EXPECT_EQ(term.Status(), 0) << screen;
  EXPECT_NE(screen.find("✔ Installing the Norvane plugin in Claude Code"), std::string::npos) << screen;
  EXPECT_NE(screen.find("✔ Installing the Norvane plugin in Codex"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Claude Code: restart it or run /reload-plugins to load the new version."), std::string::npos);
  EXPECT_NE(std::find(m.Calls("claude").begin(), m.Calls("claude").end(), "plugin install norvane@norvane"),
            m.Calls("claude").end());
}

TEST_F(TerminalTest, YesSkipsTheQuestion) {
  // No key is sent in this test, so a question would hold the program until the wait for its exit
  // gives up.
  Start({"agents", "setup", "--yes"});
  ASSERT_TRUE(term.WaitForExit(60s).has_value()) << term.ScreenText("-J");
  EXPECT_EQ(term.Status(), 0);
  EXPECT_EQ(term.ScreenText("-J").find("[Y/n]"), std::string::npos) << term.ScreenText("-J");
  EXPECT_NE(term.ScreenText("-J").find("✔ Installing the Norvane plugin in Codex"), std::string::npos) << term.ScreenText("-J");
}

TEST_F(TerminalTest, NeitherTheStatusCommandNorCIChecksForUpdates) {
  ClaudeInstalled();
  standin::Server raw;
  raw.On("GET", "/norvanehq/agents/HEAD/.claude-plugin/marketplace.json",
         standin::Answer{200, "application/json", R"({"plugins":[{"name":"norvane","version":"1.1.0"}]})"});
  Start({"agents", "status"}, {"NORVANE_AGENTS_RAW_URL=" + raw.base_url()});
  ASSERT_TRUE(term.WaitForExit(60s).has_value()) << term.ScreenText("-J");
  EXPECT_TRUE(raw.requests().empty()) << "the status command never checks";

  // Nor does any command in CI, terminal or not.
  nv::testing::TerminalSession ci;
  // The next test runs this same command without CI=true and expects a request, so it is the
  // variable that must hold the check back here.
  ASSERT_TRUE(ci.Start(OnTerminal({"NORVANE_AGENTS_RAW_URL=" + raw.base_url(), "CI=true"}, {"auth", "list-profiles"})));
  ASSERT_TRUE(ci.WaitForExit(60s).has_value()) << ci.ScreenText("-J");
  EXPECT_EQ(ci.Status(), 0);
  EXPECT_TRUE(raw.requests().empty()) << "CI never checks";
}

TEST_F(TerminalTest, TheUpdateNoticeFollowsASuccessfulCommand) {
  ClaudeInstalled();
  standin::Server raw;
  raw.On("GET", "/norvanehq/agents/HEAD/.claude-plugin/marketplace.json",
         standin::Answer{200, "application/json", R"({"plugins":[{"name":"norvane","version":"1.1.0"}]})"});
  Start({"auth", "list-profiles"}, {"NORVANE_AGENTS_RAW_URL=" + raw.base_url()});
  ASSERT_TRUE(term.WaitForExit(60s).has_value()) << term.ScreenText("-J");
  EXPECT_EQ(term.Status(), 0);
  EXPECT_EQ(raw.requests().size(), 1u);
  EXPECT_NE(term.ScreenText("-J").find("\nNorvane plugin 1.1.0 is available for Claude Code (1.0.0). Update with `norvane agents setup`."),
            std::string::npos)
      << term.ScreenText("-J");
}

// A shell line that waits while the directory `dir` is there, for half a minute at most.
std::string WaitWhile(const std::filesystem::path& dir) {
  // 300 rounds of 0.1 seconds make the half minute. The loop ends sooner once the directory is
  // removed, so the shell need not linger after the test.
  return "for i in $(seq 300); do [ -d " + Q(dir.string()) + " ] || break; sleep 0.1; done";
}

// The check's agent commands (and what they started) end with the program,
// whether the command succeeded or failed while detection still ran.
TEST_F(TerminalTest, TheUpdateChecksCommandsEndWithTheProgram) {
  standin::Server raw;
  raw.On("GET", "/norvanehq/agents/HEAD/.claude-plugin/marketplace.json",
         standin::Answer{200, "application/json", R"({"plugins":[{"name":"norvane","version":"1.1.0"}]})"});
  // The token request fails only once the check's agent command runs.
  std::filesystem::path waiting_for;
  // The handler holds a reference to `waiting_for`. Locals are destroyed in reverse order, so
  // declaring the path first lets it outlive the server that reads it.
  standin::Server auth;
  auth.On("POST", "/realms/org-1/protocol/openid-connect/token", [&waiting_for](const standin::Recorded&) {
    // The helper's pid file shows that the agent's command is under way. After 20 seconds the
    // refusal is sent regardless, and the pid checks below then report what is missing.
    testing::PidWrittenTo(waiting_for, 20s);
    return standin::Answer{401, "application/json", R"({"error":"invalid_client"})"};
  });
  struct Case {
    std::string name;
    Lines args;
    // Whether a nonzero exit code is expected. Listing clusters needs the token that the auth
    // server refuses.
    bool fails;
  } cases[] = {
      {"success", {"auth", "list-profiles"}, false},
      {"failure", {"clusters", "list"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory for each case keeps the second from reading the pid files and exit code that the
    // first left behind.
    const std::filesystem::path pids = m.dir().path() / c.name;
    std::filesystem::create_directories(pids);
    // Due again: the program's configuration directory is "norvane" in XDG_CONFIG_HOME.
    std::filesystem::remove(m.dir().path() / "config" / "norvane" / "agents" / "update-check.json");
    // Replaces the claude script from SetUp: listing plugins now runs the launcher for this case,
    // and the two pid files are looked for in its directory.
    m.Agent("claude", "case \"$*\" in\n'plugin list --json') " + testing::LauncherBody(pids) + ";;\nesac");
    // Set before the session starts, because the token handler may read it from then on.
    waiting_for = pids / "helper";
    // As at a person's shell, which runs each command as a job of its own and
    // stays: no hang-up of the terminal ends what the program left behind.
    const std::filesystem::path status = pids / "status";
    nv::testing::TerminalSession session;
    // The line is quoted once more as a whole, so that $? is expanded by the inner bash. It must
    // be saved right after the program, before the waiting loop changes it.
    ASSERT_TRUE(session.Start("bash -mc " +
                              Q(OnTerminal({"NORVANE_AGENTS_RAW_URL=" + raw.base_url(), "NORVANE_ACCESS_TOKEN_ID=id",
                                            "NORVANE_ACCESS_TOKEN_SECRET=secret", "NORVANE_ORGANIZATION_ID=org-1",
                                            "NORVANE_AUTH_SERVER=" + auth.base_url()},
                                           c.args) +
                                "; echo $? > " + Q(status.string()) + "; " + WaitWhile(pids))));
    std::string code;
    // The session's shell stays on after the program, so its exit says nothing; the status file
    // does. The shell creates that file before echo writes to it, so an empty read means trying
    // again.
    for (auto until = std::chrono::steady_clock::now() + 60s; code.empty() && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(50ms))
      std::getline(std::ifstream(status), code);
    ASSERT_FALSE(code.empty()) << session.ScreenText("-J");
    EXPECT_EQ(code != "0", c.fails) << session.ScreenText("-J");
    const pid_t launcher = testing::PidWrittenTo(pids / "launcher", 1s);
    const pid_t helper = testing::PidWrittenTo(pids / "helper", 1s);
    // Both processes must have existed, or the checks below would pass without proving anything.
    ASSERT_GT(launcher, 0) << "the check never ran the agent\n" << session.ScreenText("-J");
    ASSERT_GT(helper, 0);
    // Launcher and helper are checked separately, since ending a process does not by itself end
    // its children. The five seconds allow for processes that are still on their way out.
    EXPECT_TRUE(testing::EndsWithin(launcher, 5s)) << "the agent's command outlived the program";
    EXPECT_TRUE(testing::EndsWithin(helper, 5s)) << "what the agent's command started outlived the program";
  }
}

}  // namespace
}  // namespace nv::agents
