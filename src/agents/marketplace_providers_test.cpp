// Claude Code, Codex and Copilot driven through stand-in executables that
// answer like the real ones and record how they were called.
#include <gtest/gtest.h>

#include "agents/agents_test_support.hpp"
#include "agents/json_file.hpp"
#include "agents/providers_each.hpp"

namespace nv::agents {
namespace {

using testing::StandInMachine;
using Lines = std::vector<std::string>;

class ClaudeTest : public ::testing::Test {
 protected:
  // `plugin list` prints $LIST; everything else succeeds.
  void Claude(const std::string& list) const {
    // "$*" joins the arguments with spaces, so a pattern must match the whole command line. The
    // quoted EOF keeps the shell from expanding anything in the JSON, and a case without a match
    // ends with status 0.
    m.Agent("claude", "case \"$*\" in\n'plugin list --json') cat <<'EOF'\n" + list + "\nEOF\n;;\nesac");
  }
  // The tests take an empty string to mean that Setup wrote no settings.
  std::string Settings() const { return m.ReadHome("claude-config/settings.json"); }
  StandInMachine m;
  std::map<std::string, std::string> vars{{"CLAUDE_CONFIG_DIR", (m.home() / "claude-config").string()}};
};

TEST_F(ClaudeTest, DetectReadsThePluginAndItsAutoUpdateState) {
  // The id differs from norvane@norvane in letter case and comes second in the list, and it must
  // still be found.
  Claude(R"([{"id":"other@x","version":"9"},{"id":"Norvane@Norvane","version":"1.2.0","scope":"project","enabled":false}])");
  m.WriteHome("claude-config/settings.json",
              R"({"extraKnownMarketplaces":{"norvane":{"source":{"source":"github","repo":"norvanehq/agents"},"autoUpdate":true}}})");
  struct Case {
    std::map<std::string, std::string> extra;
    // The settings entry is the same in each case, so only the variables decide: DISABLE_UPDATES
    // turns the result to false, and FORCE_AUTOUPDATE_PLUGINS beside it turns it back to true.
    bool auto_update;
  } cases[] = {{{}, true}, {{{"DISABLE_UPDATES", "1"}}, false},
               {{{"DISABLE_UPDATES", "1"}, {"FORCE_AUTOUPDATE_PLUGINS", "1"}}, true}};
  for (const auto& c : cases) {
    // A fresh copy for each round keeps one case's variables out of the next.
    auto v = vars;
    v.insert(c.extra.begin(), c.extra.end());
    Env env = m.MakeEnv(v);
    AgentStatus st = NewClaude(env)->Detect(Context{});
    EXPECT_TRUE(st.Detected);
    EXPECT_EQ(st.Path, (m.bin() / "claude").string());
    EXPECT_TRUE(st.Installed);
    EXPECT_EQ(st.Version, "1.2.0");
    EXPECT_EQ(st.Scope, "project");
    EXPECT_EQ(st.Enabled, false);
    EXPECT_EQ(st.AutoUpdate, c.auto_update);
    EXPECT_EQ(st.Error, "");
  }
}

TEST_F(ClaudeTest, DetectPutsListProblemsIntoTheStatus) {
  // The command succeeds but prints an object where Detect expects an array, so this is reported
  // as a reading problem and not as a failed command.
  Claude(R"({"plugins": []})");
  Env env = m.MakeEnv(vars);
  AgentStatus st = NewClaude(env)->Detect(Context{});
  EXPECT_TRUE(st.Error.starts_with("could not read `claude plugin list --json`: ")) << st.Error;
  EXPECT_FALSE(st.Installed);

  // Two lines go to stderr and only the last one reaches the status.
  m.Agent("claude", "echo 'Unknown command: plugin' >&2; echo 'error: unknown command' >&2; exit 1");
  st = NewClaude(env)->Detect(Context{});
  EXPECT_EQ(st.Error, "could not list plugins (update Claude Code): error: unknown command");

  // A missing executable is an ordinary state, not a problem: Detected turns false and Error stays
  // empty.
  std::filesystem::remove(m.bin() / "claude");
  st = NewClaude(env)->Detect(Context{});
  EXPECT_FALSE(st.Detected);
  EXPECT_EQ(st.Error, "");
}

TEST_F(ClaudeTest, SetupUpdatesAnInstalledPluginInItsScopeAndTurnsOnAutoUpdate) {
  // The list is empty although the status below says the plugin is installed. Setup goes by the
  // status it is handed, which is why it runs an update and no list call is recorded.
  Claude("[]");
  m.WriteHome("claude-config/settings.json", R"({"model": "x", "n": 1.50})");
  auto v = vars;
  // The variable only adds a note. The settings below still get autoUpdate set to true.
  v["DISABLE_UPDATES"] = "1";
  Env env = m.MakeEnv(v);
  AgentStatus st{.Agent = "claude", .Name = "Claude Code", .Detected = true, .Installed = true, .Scope = "project",
                 .Enabled = false};
  auto outcome = NewClaude(env)->Setup(Context{}, st, Source{});
  ASSERT_TRUE(outcome) << outcome.error().text();
  // The marketplace is added and refreshed before the plugin is updated, and the scope comes from
  // the status.
  EXPECT_EQ(m.Calls("claude"), (Lines{"plugin marketplace add norvanehq/agents", "plugin marketplace update norvane",
                                      "plugin update norvane@norvane --scope project"}));
  EXPECT_FALSE(outcome->Manual);
  EXPECT_EQ(outcome->Notes,
            (Lines{"Claude Code: DISABLE_UPDATES turns off plugin auto-updates; re-run `norvane agents setup` to update.",
                   "Claude Code: the plugin is disabled; enable it with `claude plugin enable norvane@norvane`.",
                   "Claude Code: restart it or run /reload-plugins to load the new version."}));
  // Members come out sorted by key: writeMarketplaceEntry sets source before autoUpdate, yet
  // autoUpdate is printed first. The number 1.50 keeps its trailing zero, so numbers the user
  // wrote are not reformatted.
  EXPECT_EQ(Settings(), R"({
  "extraKnownMarketplaces": {
    "norvane": {
      "autoUpdate": true,
      "source": {
        "repo": "norvanehq/agents",
        "source": "github"
      }
    }
  },
  "model": "x",
  "n": 1.50
}
)");
}

// With a path as the source, Setup adds that path as the marketplace, skips the marketplace update
// and does not touch settings.json.
TEST_F(ClaudeTest, SetupFromACheckoutInstallsWithoutScopeAndLeavesTheSettings) {
  Claude("[]");
  Env env = m.MakeEnv(vars);
  auto outcome = NewClaude(env)->Setup(Context{}, AgentStatus{.Detected = true}, Source{"/src/agents"});
  ASSERT_TRUE(outcome) << outcome.error().text();
  EXPECT_EQ(m.Calls("claude"), (Lines{"plugin marketplace add /src/agents", "plugin install norvane@norvane"}));
  EXPECT_EQ(outcome->Notes, (Lines{"Claude Code: restart it or run /reload-plugins to load the new version."}));
  EXPECT_EQ(Settings(), "");

  AgentStatus installed{.Detected = true, .Installed = true};
  ASSERT_TRUE(NewClaude(env)->Setup(Context{}, installed, Source{"/src/agents"}));
  // The status names no scope here, so the update is run without --scope.
  EXPECT_EQ(m.Calls("claude").back(), "plugin update norvane@norvane");
}

TEST_F(ClaudeTest, SetupStopsAtASettingsFileItCannotUseOrAFailingCommand) {
  Claude("[]");
  // A string where an object belongs makes writeMarketplaceEntry fail instead of replacing it.
  m.WriteHome("claude-config/settings.json", R"({"extraKnownMarketplaces": "norvane"})");
  Env env = m.MakeEnv(vars);
  auto outcome = NewClaude(env)->Setup(Context{}, AgentStatus{.Detected = true}, Source{});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text(),
            (m.home() / "claude-config/settings.json").string() + ": extraKnownMarketplaces is not an object");
  // The settings are handled before the first command, so a file that cannot be used leaves the
  // agent as it was.
  EXPECT_TRUE(m.Calls("claude").empty());

  // The star stands outside the quotes, so the pattern matches an install with whatever arguments
  // follow. The leading ✘ is dropped from the reported error.
  m.Agent("claude", "case \"$*\" in\n'plugin install'*) echo '✘ Failed to install plugin: not found' >&2; exit 1;;\nesac");
  // A path as the source leaves the settings alone, so the broken file from above does not get in
  // the way and Setup reaches the install command.
  outcome = NewClaude(env)->Setup(Context{}, AgentStatus{.Detected = true}, Source{"/src"});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text(), "installing the plugin: Failed to install plugin: not found");
}

// Codex keeps its state in files next to the stand-in: `plugin add` installs.
class CodexTest : public ::testing::Test {
 protected:
  // The state file links the calls: `plugin add` creates it and `plugin list` looks for it. With
  // add_installs false the add still succeeds but leaves no trace. The marketplaces text is placed
  // between single quotes in the script, so it must not contain one itself.
  void Codex(const std::string& marketplaces, bool add_installs = true) const {
    std::string state = (m.dir().path() / "codex-installed").string();
    m.Agent("codex", "case \"$*\" in\n"
                     "'plugin list --json') if [ -e '" + state + "' ]; then echo '{\"installed\":[{\"pluginId\":\"norvane@norvane\",\"version\":\"2.0.0\",\"enabled\":false}]}'; else echo '{\"installed\":[]}'; fi;;\n"
                     "'plugin marketplace list --json') echo '" + marketplaces + "';;\n"
                     "'plugin add norvane@norvane --json') " + (add_installs ? "touch '" + state + "'" : "true") + ";;\n"
                     "esac");
  }
  // Creates the state file directly, for tests that need an installed plugin without running
  // Setup.
  void Install() const { m.dir().Write("codex-installed", ""); }
  StandInMachine m;
  // Must stay below m, since members are initialized in the order they are declared and this one
  // is built from m.
  Env env = m.MakeEnv();
};

TEST_F(CodexTest, DetectTakesAutoUpdateFromTheMarketplaceType) {
  Install();
  struct Case {
    std::string marketplaces;
    // Git gives true and an unknown type gives false. A local marketplace, or none named norvane,
    // leaves the state undecided.
    std::optional<bool> auto_update;
  } cases[] = {
      {R"({"marketplaces":[{"name":"norvane","marketplaceSource":{"sourceType":"git","source":"x"}}]})", true},
      {R"({"marketplaces":[{"name":"norvane","marketplaceSource":{"sourceType":"local","source":"/s"}}]})", std::nullopt},
      {R"({"marketplaces":[{"name":"norvane","marketplaceSource":{"sourceType":"other","source":"/s"}}]})", false},
      {R"({"marketplaces":[{"name":"else"}]})", std::nullopt},
  };
  for (const auto& c : cases) {
    Codex(c.marketplaces);
    AgentStatus st = NewCodex(env)->Detect(Context{});
    EXPECT_TRUE(st.Installed);
    EXPECT_EQ(st.Version, "2.0.0");
    EXPECT_EQ(st.Enabled, false);
    EXPECT_EQ(st.AutoUpdate, c.auto_update) << c.marketplaces;
  }
}

TEST_F(CodexTest, SetupOnlyUpgradesAMarketplaceOfTheSameRepository) {
  // Both addresses count as norvanehq/agents: a .git suffix, a trailing slash and the letter case
  // make no difference.
  for (const char* url : {"https://github.com/norvanehq/agents.git", "https://github.com/NorvaneHQ/agents/"}) {
    // The call log grows with each run, so it is removed to let the second round compare its own
    // calls alone.
    std::filesystem::remove(m.bin() / "codex.calls");
    Codex(std::string(R"({"marketplaces":[{"name":"norvane","marketplaceSource":{"sourceType":"git","source":")") + url +
          R"("}}]})");
    auto outcome = NewCodex(env)->Setup(Context{}, AgentStatus{.Detected = true}, Source{});
    ASSERT_TRUE(outcome) << outcome.error().text();
    // The closing list call confirms the install. It also supplies the disabled state for the
    // note, because the status passed in does not set Enabled.
    EXPECT_EQ(m.Calls("codex"), (Lines{"plugin marketplace list --json", "plugin marketplace upgrade norvane",
                                       "plugin add norvane@norvane --json", "plugin list --json"}));
    EXPECT_EQ(outcome->Notes,
              (Lines{"Codex: the plugin is disabled; enable it in /plugins.",
                     "Codex: on next launch it asks you to trust the Norvane hooks (/hooks), and again after each update."}));
  }
}

TEST_F(CodexTest, SetupReplacesALocalMarketplaceForThePublishedOne) {
  // The name matches but the source is a local path, so an upgrade would not lead to the published
  // repository. The old marketplace is removed first and the new one added under the same name.
  Codex(R"({"marketplaces":[{"name":"norvane","marketplaceSource":{"sourceType":"local","source":"/src"}}]})");
  ASSERT_TRUE(NewCodex(env)->Setup(Context{}, AgentStatus{.Detected = true}, Source{}));
  EXPECT_EQ(m.Calls("codex"), (Lines{"plugin marketplace list --json", "plugin marketplace remove norvane",
                                     "plugin marketplace add norvanehq/agents", "plugin add norvane@norvane --json",
                                     "plugin list --json"}));
}

TEST_F(CodexTest, SetupFailsWhenTheAddedPluginIsNotListed) {
  // The add command exits with success but creates no state file, so the list stays empty and
  // Setup must not take the exit status as proof.
  Codex(R"({"marketplaces":[]})", false);
  auto outcome = NewCodex(env)->Setup(Context{}, AgentStatus{.Detected = true}, Source{"/src"});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text(),
            "codex reported success, but the plugin is not installed; run `codex plugin add norvane@norvane` to see why");
  // No marketplace is listed, so there is nothing to remove and the add directly follows the list
  // call at index 0.
  EXPECT_EQ(m.Calls("codex")[1], "plugin marketplace add /src");
}

class CopilotTest : public ::testing::Test {
 protected:
  // Both texts are echoed between single quotes, so neither may contain one. Other commands match
  // no pattern and succeed silently.
  void Copilot(const std::string& plugins, const std::string& marketplaces) const {
    m.Agent("copilot", "case \"$*\" in\n'plugin list --json') echo '" + plugins +
                           "';;\n'plugin marketplace list --json') echo '" + marketplaces + "';;\nesac");
  }
  StandInMachine m;
  std::map<std::string, std::string> vars{{"COPILOT_HOME", (m.home() / "copilot").string()}};
};

TEST_F(CopilotTest, DetectShowsALivePluginWithoutAutoUpdate) {
  // The name alone is not enough: with an empty marketplace, the plugin does not count as
  // installed.
  Copilot(R"([{"name":"norvane","marketplace":"","version":"0.1","enabled":true,"source":"live","installedFrom":"/src/x"}])",
          "[]");
  Env env = m.MakeEnv(vars);
  EXPECT_FALSE(NewCopilot(env)->Detect(Context{}).Installed) << "no marketplace: not ours";

  Copilot(R"([{"name":"norvane","marketplace":"norvane","version":"0.1","enabled":true,"source":"live","installedFrom":"/src/x"}])",
          "[]");
  AgentStatus st = NewCopilot(env)->Detect(Context{});
  EXPECT_TRUE(st.Installed);
  EXPECT_EQ(st.Detail, "loaded live from /src/x");
  // A plugin loaded live from a directory has no auto-update state, which is different from having
  // it turned off.
  EXPECT_EQ(st.AutoUpdate, std::nullopt);

  Copilot(R"([{"name":"norvane","marketplace":"norvane","version":"0.2","enabled":true,"source":"marketplace"}])", "[]");
  m.WriteHome("copilot/settings.json",
              R"({"autoUpdate": false, "extraKnownMarketplaces":{"norvane":{"source":{"repo":"norvanehq/agents"},"autoUpdate":true}}})");
  // The entry alone would give true, but the autoUpdate false at the top level of the file
  // overrides it.
  EXPECT_EQ(NewCopilot(env)->Detect(Context{}).AutoUpdate, false);
}

TEST_F(CopilotTest, SetupUpdatesFromTheSameMarketplaceAndNamesWhatBlocksAutoUpdate) {
  Copilot(R"([{"name":"norvane","marketplace":"norvane","version":"0.2","enabled":false}])",
          R"([{"name":"norvane","source":"GitHub: someone/else"},{"name":"norvane","source":"GitHub:  NorvaneHQ/Agents "}])");
  auto v = vars;
  // Blocks auto-update through the environment, which Setup reports in a note while it still
  // writes the settings entry checked below.
  v["COPILOT_AUTO_UPDATE"] = "false";
  Env env = m.MakeEnv(v);
  auto outcome = NewCopilot(env)->Setup(Context{}, AgentStatus{.Detected = true, .Installed = true}, Source{});
  ASSERT_TRUE(outcome) << outcome.error().text();
  EXPECT_EQ(m.Calls("copilot"), (Lines{"plugin marketplace list --json", "plugin marketplace update norvane",
                                       "plugin update norvane@norvane", "plugin list --json"}));
  // The disabled note comes from the list call made after the update, as the status passed in does
  // not set Enabled.
  EXPECT_EQ(outcome->Notes,
            (Lines{"Copilot CLI: COPILOT_AUTO_UPDATE=false turns off plugin auto-updates; re-run `norvane agents setup` "
                   "to update.",
                   "Copilot CLI: the plugin is disabled; enable it with `copilot plugin enable norvane@norvane`."}));
  auto entry = readJSONObject((m.home() / "copilot/settings.json").string());
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->contains("extraKnownMarketplaces"));
}

TEST_F(CopilotTest, SetupInstallsAfterAddingTheMarketplaceAndChecksTheResult) {
  Copilot(R"([{"name":"norvane","marketplace":"norvane","version":"0.2","enabled":true}])",
          R"([{"name":"norvane","source":"Local: /old"}])");
  Env env = m.MakeEnv(vars);
  // The status says the plugin is installed, but its marketplace comes from /old and not /src.
  // Once the marketplace has been replaced, Setup runs an install and not an update.
  auto outcome = NewCopilot(env)->Setup(Context{}, AgentStatus{.Detected = true, .Installed = true}, Source{"/src"});
  ASSERT_TRUE(outcome) << outcome.error().text();
  EXPECT_EQ(m.Calls("copilot"),
            (Lines{"plugin marketplace list --json", "plugin marketplace remove norvane --force",
                   "plugin marketplace add /src", "plugin install norvane@norvane", "plugin list --json"}));
  EXPECT_TRUE(outcome->Notes.empty());
  EXPECT_EQ(m.ReadHome("copilot/settings.json"), "") << "a checkout leaves the settings alone";

  // Each command succeeds, yet the final list is empty, so Setup reports a failure.
  Copilot("[]", "[]");
  outcome = NewCopilot(env)->Setup(Context{}, AgentStatus{.Detected = true}, Source{});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text(), "copilot reported success, but the plugin is not installed");
}

}  // namespace
}  // namespace nv::agents
