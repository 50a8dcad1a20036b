// Antigravity, Cursor and Kiro driven through stand-in executables.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "archive/tar_fixture_test_support.hpp"
#include "standin/server.hpp"
#include "support/temp_dir.hpp"
#include "agents/agents_test_support.hpp"
#include "agents/providers_each.hpp"

namespace nv::agents {
namespace {

using testing::StandInMachine;
using Lines = std::vector<std::string>;

// The list holds "norvane-x" first, enabled and at version 9. Expecting 0.3.0 and disabled shows
// that the plugin is found by its exact name, not by a prefix or by its place in the list.
TEST(Antigravity, SetupInstallsFromTheRepositoryAddressAndNotesADisabledPlugin) {
  StandInMachine m;
  m.Agent("agy", "case \"$*\" in\n'plugin list --json') echo '[{\"name\":\"norvane-x\",\"version\":\"9\",\"enabled\":true},"
                 "{\"name\":\"norvane\",\"version\":\"0.3.0\",\"enabled\":false}]';;\nesac");
  Env env = m.MakeEnv();
  auto provider = NewAntigravity(env);
  AgentStatus st = provider->Detect(Context{});
  EXPECT_TRUE(st.Installed);
  EXPECT_EQ(st.Version, "0.3.0");
  EXPECT_EQ(st.Enabled, false);
  EXPECT_EQ(st.AutoUpdate, false);

  // An empty Source stands for the published repository, which this agent gets as a full https
  // address.
  auto outcome = provider->Setup(Context{}, st, Source{});
  ASSERT_TRUE(outcome) << outcome.error().text();
  // Call 0 is the listing made by Detect above, so the install is call 1.
  EXPECT_EQ(m.Calls("agy")[1], "plugin install https://github.com/norvanehq/agents");
  // A disabled plugin leads to a note but does not count as a manual step.
  EXPECT_EQ(outcome->Notes,
            (Lines{"Antigravity CLI: the plugin is disabled; enable it with `agy plugin enable norvane`."}));
  EXPECT_FALSE(outcome->Manual);
}

TEST(Antigravity, SetupFailsWhenThePluginIsNotListedAfterwards) {
  StandInMachine m;
  // An install matches no case here, so the script exits with 0 and does nothing, while the list
  // stays empty. Setup must look at the list after installing to notice.
  m.Agent("agy", "case \"$*\" in\n'plugin list --json') echo '[]';;\nesac");
  Env env = m.MakeEnv();
  // The status passed in says the plugin is installed, yet Setup still fails: the listing decides,
  // not the earlier status.
  auto outcome = NewAntigravity(env)->Setup(Context{}, AgentStatus{.Detected = true, .Installed = true}, Source{"/src"});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text(), "agy reported success, but the plugin is not installed");
  EXPECT_EQ(m.Calls("agy")[0], "plugin install /src");

  // Output that can't be parsed must show up as an error, not as a plugin that is missing.
  m.Agent("agy", "echo 'not json'");
  AgentStatus st = NewAntigravity(env)->Detect(Context{});
  EXPECT_TRUE(st.Error.starts_with("could not read `agy plugin list --json`: ")) << st.Error;
}

// Sets access and modification time to the given hour, in UTC, of one fixed day, so that the order
// of cached versions doesn't depend on how fast the test writes them. Months count from 0 in tm,
// so 2 is March.
void SetTime(const std::filesystem::path& p, int hour) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 1;
  tm.tm_hour = hour;
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ::timegm(&tm);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

TEST(Cursor, DetectReadsTheNewestCachedVersion) {
  StandInMachine m;
  m.Agent("cursor-agent", "");
  Env env = m.MakeEnv();
  const std::string cache = ".cursor/plugins/cache/norvane/norvane/";
  std::filesystem::create_directories(m.home() / cache);
  AgentStatus none = NewCursor(env)->Detect(Context{});
  EXPECT_TRUE(none.Detected);
  EXPECT_FALSE(none.Installed) << "a cache without version directories";

  // The two versions keep their manifest in differently named directories, ".cursor-plugin" and
  // ".claude-plugin"; both must be read.
  m.WriteHome(cache + "aaa/.cursor-plugin/plugin.json", R"({"version":"1.0.0"})");
  m.WriteHome(cache + "bbb/.claude-plugin/plugin.json", R"({"version":"1.1.0"})");
  // A plain file beside the version directories must not be taken for a version.
  m.WriteHome(cache + "stray-file", "");
  // The times are set after the files are written, because creating an entry in a directory
  // changes that directory's modification time.
  SetTime(m.home() / (cache + "aaa"), 10);
  SetTime(m.home() / (cache + "bbb"), 11);
  AgentStatus st = NewCursor(env)->Detect(Context{});
  EXPECT_TRUE(st.Installed);
  EXPECT_EQ(st.Version, "1.1.0");
  EXPECT_EQ(st.AutoUpdate, false);

  // Now "aaa" is the newer one at 12 against 11, and 1.0.0 wins over 1.1.0: the directory's time
  // decides, not its name or the version number.
  SetTime(m.home() / (cache + "aaa"), 12);
  EXPECT_EQ(NewCursor(env)->Detect(Context{}).Version, "1.0.0");
}

TEST(Cursor, SetupRegistersTheMarketplaceAndLeavesTheInstallToThePerson) {
  StandInMachine m;
  Env env = m.MakeEnv();
  // In the first row norvane is listed without a matching address, so it is removed and added
  // again. In the second the address differs only by ".git", which counts as the same, so it is
  // refreshed. In the third nothing is listed and an add is enough. The person has a step left
  // where the plugin is not installed yet.
  struct Case {
    std::string list;
    bool installed;
    Lines calls;
    bool manual;
  } cases[] = {
      {"other  github  https://x\nnorvane\n", false,
       {"plugin marketplace list", "plugin marketplace remove norvane",
        "plugin marketplace add https://github.com/norvanehq/agents"},
       true},
      {"norvane  github  https://github.com/norvanehq/agents.git\n", true,
       {"plugin marketplace list", "plugin marketplace update norvane"}, false},
      {"", false, {"plugin marketplace list", "plugin marketplace add https://github.com/norvanehq/agents"}, true},
  };
  for (const auto& c : cases) {
    // The script's calls pile up in this file, so it is deleted to let each row be compared from
    // its first call.
    std::filesystem::remove(m.bin() / "cursor-agent.calls");
    m.Agent("cursor-agent", "case \"$*\" in\n'plugin marketplace list') printf '" + c.list + "';;\nesac");
    auto outcome = NewCursor(env)->Setup(Context{}, AgentStatus{.Detected = true, .Installed = c.installed}, Source{});
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(m.Calls("cursor-agent"), c.calls) << c.list;
    EXPECT_EQ(outcome->Manual, c.manual);
    ASSERT_EQ(outcome->Notes.size(), 1u);
    EXPECT_TRUE(outcome->Notes[0].starts_with(c.installed ? "Cursor: it does not update" : "Cursor: run /plugins"));
  }

  std::filesystem::remove(m.bin() / "cursor-agent.calls");
  // A local path is turned down before cursor-agent is run at all. That is a success with a manual
  // step, not an error.
  auto local = NewCursor(env)->Setup(Context{}, AgentStatus{.Detected = true}, Source{"/src"});
  ASSERT_TRUE(local);
  EXPECT_TRUE(local->Manual);
  EXPECT_EQ(local->Notes, (Lines{"Cursor: cursor-agent cannot add a marketplace from a local path; nothing changed."}));
  EXPECT_TRUE(m.Calls("cursor-agent").empty());
}

// Plays a kiro-cli whose effect on disk can be switched off. Detection and the check after an
// install go by installed.json, so the script has to write that file for a set-up to succeed.
class KiroTest : public ::testing::Test {
 protected:
  // `powers install` records the power as installed unless told not to.
  void Kiro(bool install_records = true) const {
    std::string installed = (m.home() / ".kiro/powers/installed.json").string();
    // The pattern ends in * because the install command carries a path. Without recording, the
    // branch runs "true": it exits with 0 and leaves no trace.
    m.Agent("kiro-cli", std::string("case \"$*\" in\n'powers install'*) ") +
                            (install_records ? "mkdir -p \"$(dirname '" + installed + "')\"; echo '{\"installedPowers\":[{\"name\":\"norvane\"}]}' > '" + installed + "'" : "true") +
                            ";;\nesac");
  }
  // Must be declared before env, which is built from it: members are initialised in the order of
  // declaration.
  StandInMachine m;
  Env env = m.MakeEnv();
};

TEST_F(KiroTest, DetectTellsPowerAndMCPServerApart) {
  Kiro();
  const std::string power = R"({"installedPowers":[{"name":"other"},{"name":"norvane"}]})";
  const std::string mcp = R"({"mcpServers":{"norvane":{"command":"norvane"}}})";
  // Only the power counts as installed; an MCP server alone gives a detail but not the flag. The
  // last row shows that names are compared with case, so "Norvane" is no match, and that a broken
  // mcp.json counts as having no server.
  struct Case {
    std::string installed, mcp;
    bool want_installed;
    std::string detail;
  } cases[] = {
      {power, mcp, true, "power (V3 engine) and MCP server (V2 engine)"},
      {power, "", true, "power only; the V2 engine has no MCP server"},
      {"", mcp, false, "MCP server only; the V3 engine has no power"},
      {R"({"installedPowers":[{"name":"Norvane"}]})", "{broken", false, ""},
  };
  // This manifest stays in place for all rows, yet the version is expected only where
  // installed.json names the power.
  m.WriteHome(".kiro/powers/installed/norvane/plugin.json", R"({"version":"0.5.0"})");
  for (const auto& c : cases) {
    // Empty text means no file, and nothing is written for it below, so what the previous row left
    // has to be deleted first.
    std::filesystem::remove(m.home() / ".kiro/powers/installed.json");
    std::filesystem::remove(m.home() / ".kiro/settings/mcp.json");
    if (!c.installed.empty()) m.WriteHome(".kiro/powers/installed.json", c.installed);
    if (!c.mcp.empty()) m.WriteHome(".kiro/settings/mcp.json", c.mcp);
    AgentStatus st = NewKiro(env)->Detect(Context{});
    EXPECT_EQ(st.Installed, c.want_installed) << c.installed << " " << c.mcp;
    EXPECT_EQ(st.Detail, c.detail);
    EXPECT_EQ(st.Version, c.want_installed ? "0.5.0" : "");
  }
  // Unlike a broken mcp.json, a broken installed.json is reported, since it decides whether the
  // power is installed.
  m.WriteHome(".kiro/powers/installed.json", "[oops");
  AgentStatus st = NewKiro(env)->Detect(Context{});
  EXPECT_TRUE(st.Error.starts_with("could not read Kiro's installed.json: ")) << st.Error;
}

TEST_F(KiroTest, SetupFromACheckoutInstallsThePowerAndRegistersTheMCPServer) {
  Kiro();
  // The server is already registered here; the command is still expected, with "--force".
  m.WriteHome(".kiro/settings/mcp.json", R"({"mcpServers":{"norvane":{}}})");
  auto outcome = NewKiro(env)->Setup(Context{}, AgentStatus{.Detected = true}, Source{"/src/agents"});
  ASSERT_TRUE(outcome) << outcome.error().text();
  // The power comes first, from the ".kiro-power" directory inside the checkout, and the MCP
  // server second.
  EXPECT_EQ(m.Calls("kiro-cli"),
            (Lines{"powers install /src/agents/.kiro-power",
                   "mcp add --name norvane --scope global --command norvane --args mcp --force"}));
  EXPECT_FALSE(outcome->Manual);
  EXPECT_TRUE(outcome->Notes.empty());

  // Installed now: the next set-up replaces the power.
  std::filesystem::remove(m.bin() / "kiro-cli.calls");
  // The status passed in carries Installed, and the uninstall is then expected as the first
  // command.
  ASSERT_TRUE(NewKiro(env)->Setup(Context{}, AgentStatus{.Detected = true, .Installed = true}, Source{"/src/agents"}));
  EXPECT_EQ(m.Calls("kiro-cli")[0], "powers uninstall norvane");
}

// The published source: the power is unpacked from the repository's archive on
// the GitHub host (a loopback server here) into the data directory, and that
// directory is what Kiro installs.
TEST_F(KiroTest, SetupFromThePublishedRepositoryInstallsTheDownloadedPower) {
  Kiro();
  standin::Server github;
  github.On("GET", "/norvanehq/agents/archive/HEAD.tar.gz",
            standin::Answer{200, "application/gzip",
                            archive::testing::MakeTarGz({archive::testing::File("agents-abc/.kiro-power/plugin.json",
                                                                                R"({"version":"2.0.0"})"),
                                                         archive::testing::File("agents-abc/skills/k8s/SKILL.md", "x")}),
                            {}});
  // The replaced host must be in env before NewKiro is called with it.
  env.hosts.github = github.base_url();
  auto outcome = NewKiro(env)->Setup(Context{}, AgentStatus{.Detected = true}, Source{});
  ASSERT_TRUE(outcome) << outcome.error().text();
  // The archive's top directory is dropped and the content of ".kiro-power" moves to the root:
  // "agents-abc/.kiro-power/plugin.json" becomes "kiro/plugin.json", while
  // "agents-abc/skills/k8s/SKILL.md" becomes "kiro/skills/k8s/SKILL.md".
  const std::string power = env.DataDir + "/kiro";
  EXPECT_EQ(m.Calls("kiro-cli")[0], "powers install " + power);
  EXPECT_EQ(nv::testing::ReadFile(power + "/plugin.json"), R"({"version":"2.0.0"})");
  EXPECT_TRUE(std::filesystem::exists(power + "/skills/k8s/SKILL.md"));

  // A download that fails ends the set-up before Kiro is asked for anything.
  github.On("GET", "/norvanehq/agents/archive/HEAD.tar.gz", standin::Answer{404, "text/plain", "Not Found", {}});
  // The first set-up left calls in this file; without deleting it the check for no calls below
  // would fail.
  std::filesystem::remove(m.bin() / "kiro-cli.calls");
  outcome = NewKiro(env)->Setup(Context{}, AgentStatus{.Detected = true}, Source{});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text(),
            "downloading the power: GET " + github.base_url() + "/norvanehq/agents/archive/HEAD.tar.gz: 404 Not Found");
  EXPECT_TRUE(m.Calls("kiro-cli").empty());
  // The failed download must leave the directory of the earlier set-up as it was.
  EXPECT_EQ(nv::testing::ReadFile(power + "/plugin.json"), R"({"version":"2.0.0"})") << "the previous power stays";
}

TEST_F(KiroTest, SetupFailsWhenKiroDidNotRecordThePower) {
  // The command succeeds but installed.json is not written, so the error comes from the check
  // after the install.
  Kiro(false);
  auto outcome = NewKiro(env)->Setup(Context{}, AgentStatus{.Detected = true}, Source{"/src/agents"});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text(), "kiro-cli reported success, but the power is not installed");

  // Here the command itself fails, so the error carries the step and what the script wrote to its
  // error stream instead.
  m.Agent("kiro-cli", "echo 'error: invalid power directory' >&2; exit 1");
  outcome = NewKiro(env)->Setup(Context{}, AgentStatus{.Detected = true}, Source{"/src/agents"});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text(), "installing the power: error: invalid power directory");
}

}  // namespace
}  // namespace nv::agents
