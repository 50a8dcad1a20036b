/*
 * Runs whole command lines in-process and checks the exit code, standard output and standard error
 * of each. A harness holds the environment, the terminal flag and the directories; what a test
 * sets there stays in force for its later runs, so tests that need a fresh start build a new
 * harness for each case. Many runs add two demo commands to the clusters group, to have something
 * small to succeed or fail. The profile, argument-rewriting and flag-registration tests call their
 * functions directly instead.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "config/flags.hpp"
#include "app/main_flow.hpp"
#include "support/app_harness.hpp"

namespace nv::app {
namespace {

using nv::testing::AppHarness;
using nv::testing::RunResult;

// Two test commands in the clusters group: one prints chosen settings, one fails plainly.
void AddDemoCommands(App& app) {
  // The group must already be in the command tree when this runs, as the lookup is dereferenced
  // unchecked.
  cli::Command& clusters = *app.root().FindChild("clusters");

  auto show = std::make_unique<cli::Command>();
  show->use = "show";
  show->short_desc = "Print settings";
  // Makes "clusters show x" a usage error, which the tests of layer errors rely on.
  show->args = cli::NoArgs();
  // Capturing the app by reference works because the command ends up in the root command, which
  // the app owns, so it cannot outlive the app.
  show->run = [&app](cli::Command&, const cli::Args&) -> Status {
    app.out().Write("output-format=" + app.config().GetString("output-format") + "\n");
    app.out().Write("server=" + app.config().GetString("server") + "\n");
    return {};
  };
  clusters.AddCommand(std::move(show));

  auto fail = std::make_unique<cli::Command>();
  fail->use = "fail";
  fail->short_desc = "Fail with a plain error";
  fail->run = [](cli::Command& cmd, const cli::Args&) -> Status {
    // Without this the usage text would go to standard output, which the test of plain errors
    // expects to be empty.
    cmd.silence_usage = true;
    return Fail("something plain went wrong");
  };
  clusters.AddCommand(std::move(fail));
}

TEST(Frame, VersionPrintsNameAndVersionWithoutPreRun) {
  AppHarness h;
  // An invalid format would fail any pre-run; --version must not run it.
  h.env.Set("NORVANE_OUTPUT_FORMAT", "bogus");
  for (const char* flag : {"--version", "-v", "version"}) {
    RunResult r = h.Run({flag});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "norvane version 1.13.0\n");
    EXPECT_EQ(r.err, "");
  }
  // Unlike the runs above, a superfluous word after the command is refused, with the exit code of
  // usage errors.
  EXPECT_EQ(h.Run({"version", "extra"}).code, 64);
}

TEST(Frame, RootHelpShowsIntroductionThenCommandListWithoutShortDescription) {
  AppHarness h;
  // No words, the flag and the help command must all give the same page. The first element spells
  // out its type so that the braced lists after it are read as vectors of strings too.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"--help"}, {"help"}}) {
    RunResult r = h.Run(args, AddDemoCommands);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.starts_with("# Norvane CLI\n")) << r.out;
    size_t reference = r.out.find("## CLI reference\n\nUsage:\n  norvane [command]\n");
    EXPECT_NE(reference, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("`norvane clusters list`"), std::string::npos);
    EXPECT_EQ(r.out.find("Norvane API"), std::string::npos);
    // The pattern accepts any number of spaces, since the column width depends on the other
    // command names.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n  clusters +Manage clusters\n"))) << r.out;
  }
}

TEST(Frame, HelpTopicsAndCommandHelp) {
  AppHarness h;
  RunResult input = h.Run({"help", "input"}, AddDemoCommands);
  EXPECT_EQ(input.code, 0);
  EXPECT_TRUE(input.out.starts_with("# CLI Request Input\n"));
  EXPECT_NE(input.out.find("cat input.json | norvane command -f -"), std::string::npos);
  // Pins the end of the page exactly: the text, its own line break and one more.
  EXPECT_TRUE(input.out.ends_with("-f -`.\n\n")) << "page, then one line break";
  // An escape byte would mean that terminal styling had got into the page.
  EXPECT_EQ(input.out.find('\x1b'), std::string::npos);

  RunResult config = h.Run({"help", "config"}, AddDemoCommands);
  // Rows are sorted by name, not by order of registration: Init adds "verbose" first, yet it comes
  // last here. Each column is as wide as its longest cell, so `output-format` with its backticks
  // gives 15 dashes.
  EXPECT_NE(config.out.find("Name            | Type     | Description\n"
                            "--------------- | -------- | -----------\n"
                            "`output-format` | `string` | Output format [auto, json, yaml, table]\n"
                            "`profile`       | `string` | Credentials profile to use for authentication\n"
                            "`query`         | `string` | Filter / project results using JMESPath\n"
                            "`raw`           | `bool`   | Output result as raw rather than pretty JSON\n"
                            "`verbose`       | `bool`   | Enable verbose log output\n"),
            std::string::npos)
      << config.out;
  EXPECT_NE(config.out.find("NORVANE_VERBOSE=1"), std::string::npos);
  EXPECT_NE(config.out.find((h.config_dir()).string()), std::string::npos);

  // Topic names are case-sensitive. A word that matches no topic falls back to the root page and
  // still succeeds.
  RunResult wrong_case = h.Run({"help", "Config"}, AddDemoCommands);
  EXPECT_EQ(wrong_case.code, 0);
  EXPECT_TRUE(wrong_case.out.starts_with("# Norvane CLI\n"));

  // Several words after "help" are followed as a path down the command tree.
  RunResult cmd = h.Run({"help", "clusters", "show"}, AddDemoCommands);
  EXPECT_EQ(cmd.code, 0);
  EXPECT_TRUE(cmd.out.starts_with("Print settings\n\nUsage:\n  norvane clusters show")) << cmd.out;

  // The program name has to be filled in everywhere, so neither spelling of the placeholder may be
  // left in the text.
  for (const char* topic : {"automation", "registry"}) {
    RunResult t = h.Run({"help", topic}, AddDemoCommands);
    EXPECT_EQ(t.code, 0);
    EXPECT_EQ(t.out.find("$app"), std::string::npos);
    EXPECT_EQ(t.out.find("$APP"), std::string::npos);
  }
}

// The bad value also influences how its own error is printed. "JSON" fails validation because of
// its case, yet still gets a JSON error even on a terminal. "xml" names no usable form, so the
// terminal decides: text with one, JSON without. The third case takes the value from the
// environment, showing that validation covers settings and not just flags.
TEST(Frame, InvalidOutputFormatIsAUsageErrorInTheChosenForm) {
  struct Case {
    std::vector<std::string> args;
    std::string env_format;
    bool terminal;
    std::string err;
  } cases[] = {
      {{"clusters", "show", "-o", "JSON"}, "", true,
       "{\n  \"error\": {\n    \"kind\": \"usage\",\n    \"message\": \"invalid output format \\\"JSON\\\"\",\n"
       "    \"hint\": \"Valid formats are: auto, json, yaml, table.\"\n  }\n}\n"},
      {{"clusters", "show", "-o", "xml"}, "", true,
       "Error: invalid output format \"xml\"\n\nValid formats are: auto, json, yaml, table.\n"},
      {{"clusters", "show"}, "xml", false,
       "{\n  \"error\": {\n    \"kind\": \"usage\",\n    \"message\": \"invalid output format \\\"xml\\\"\",\n"
       "    \"hint\": \"Valid formats are: auto, json, yaml, table.\"\n  }\n}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    // A new harness for each case keeps one case's environment variable and terminal flag out of
    // the next.
    AppHarness h;
    h.terminal = c.terminal;
    if (!c.env_format.empty()) h.env.Set("NORVANE_OUTPUT_FORMAT", c.env_format);
    RunResult r = h.Run(c.args, AddDemoCommands);
    EXPECT_EQ(r.code, 64);
    // The command has not started running, so the layer shows its usage on stdout.
    EXPECT_TRUE(r.out.starts_with("Usage:\n  norvane clusters show")) << r.out;
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Frame, LayerErrorsPrintUsageOnStdoutAndOneUsageError) {
  AppHarness h;
  RunResult unknown_flag = h.Run({"clusters", "show", "--bogus"}, AddDemoCommands);
  EXPECT_EQ(unknown_flag.code, 64);
  EXPECT_TRUE(unknown_flag.out.starts_with("Usage:\n  norvane clusters show")) << unknown_flag.out;
  EXPECT_NE(unknown_flag.err.find("unknown flag: --bogus"), std::string::npos);

  // With no terminal and no format asked for, the error is JSON. That is why the quotes in the
  // expected messages below carry backslashes, and why line breaks and tabs appear as escape
  // sequences.
  RunResult extra_arg = h.Run({"clusters", "show", "x"}, AddDemoCommands);
  EXPECT_EQ(extra_arg.code, 64);
  EXPECT_NE(extra_arg.err.find("unknown command \\\"x\\\" for \\\"norvane clusters show\\\""), std::string::npos)
      << extra_arg.err;

  // The suggestion is part of the message itself, so scripts reading the JSON get it too.
  RunResult typo = h.Run({"clustres"}, AddDemoCommands);
  EXPECT_EQ(typo.code, 64);
  EXPECT_NE(typo.err.find("unknown command \\\"clustres\\\" for \\\"norvane\\\"\\n\\nDid you mean this?\\n\\tclusters\\n"),
            std::string::npos)
      << typo.err;

  // Below a group too: a script must tell a typo from success.
  RunResult group_typo = h.Run({"clusters", "shwo"}, AddDemoCommands);
  EXPECT_EQ(group_typo.code, 64);
  EXPECT_TRUE(group_typo.out.starts_with("Usage:\n  norvane clusters")) << group_typo.out;
  EXPECT_NE(group_typo.err.find(
                "unknown command \\\"shwo\\\" for \\\"norvane clusters\\\"\\n\\nDid you mean this?\\n\\tshow\\n"),
            std::string::npos)
      << group_typo.err;
}

TEST(Frame, ErrorsBeforeFlagParsingStillTakeTheAskedForm) {
  // Only the start of each error is compared: enough to tell the three forms apart without
  // repeating the whole message.
  const std::string json_head = "{\n  \"error\": {\n    \"kind\": \"usage\",\n";
  const std::string yaml_head = "error:\n  kind: usage\n";
  const std::string text_head = "Error: unknown command \"clustres\"";
  // The cases cover each spelling of the flag, before and after the mistyped command. With two
  // formats the last wins, and words after "--" do not count. In "-q -ojson" the query takes
  // "-ojson" as its value, so no format was asked for. In "--query -o json" it takes "-o", which
  // leaves "json" as the first command word and so the one reported.
  struct Case {
    std::vector<std::string> args;
    std::string head;
  } cases[] = {
      {{"-o", "json", "clustres"}, json_head},
      {{"clustres", "-o", "yaml"}, yaml_head},
      {{"-ojson", "clustres"}, json_head},
      {{"-o=json", "clustres"}, json_head},
      {{"clustres", "--output-format=yaml"}, yaml_head},
      {{"--output-format", "json", "clustres"}, json_head},
      {{"-o", "yaml", "clustres", "-o", "json"}, json_head},
      {{"clustres"}, text_head},
      {{"clustres", "--", "-o", "json"}, text_head},
      {{"clusters", "show", "--bogus", "-o", "json"}, json_head},
      // A flag's value that looks like -o is no output format.
      {{"-q", "-ojson", "clustres"}, text_head},
      {{"--query", "-o", "json", "clustres"}, "Error: unknown command \"json\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    AppHarness h;
    // On a terminal the default form is text, so JSON or YAML can only come from the words of the
    // command line.
    h.terminal = true;
    RunResult r = h.Run(c.args, AddDemoCommands);
    EXPECT_EQ(r.code, 64);
    EXPECT_TRUE(r.err.starts_with(c.head)) << r.err;
  }
}

// A group without a subcommand is a request for help, not a mistake: it exits with 0, whereas an
// unknown word below the group exits with 64.
TEST(Frame, GroupAlonePrintsHelpAndSucceeds) {
  AppHarness h;
  RunResult r = h.Run({"clusters"}, AddDemoCommands);
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(
      r.out.starts_with("The commands in this group let you manage your clusters.\n\nUsage:\n"
                        "  norvane clusters [command]\n"))
      << r.out;
  EXPECT_EQ(r.err, "");
}

TEST(Frame, PlainErrorsFromCommandsExitWithUsageCode) {
  AppHarness h;
  h.terminal = true;
  RunResult r = h.Run({"clusters", "fail"}, AddDemoCommands);
  // The command returns an error without naming a kind, and that ends in the same exit code as a
  // usage error.
  EXPECT_EQ(r.code, 64);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: something plain went wrong\n");
}

// A flag beats the environment, which beats the default. The format variable stays set for the
// later runs, so the second run shows the flag winning over it, and the last "show" run shows it
// back in force once the flag is gone.
TEST(Frame, SettingsPrecedenceReachesCommands) {
  AppHarness h;
  h.env.Set("NORVANE_OUTPUT_FORMAT", "yaml");
  EXPECT_EQ(h.Run({"clusters", "show"}, AddDemoCommands).out,
            "output-format=yaml\nserver=https://api.norvane.cloud/v1\n");
  EXPECT_EQ(h.Run({"clusters", "show", "--output-format", "json"}, AddDemoCommands).out,
            "output-format=json\nserver=https://api.norvane.cloud/v1\n");
  h.env.Set("NORVANE_SERVER", "");  // empty counts as unset
  // The help page checked below must still name norvane in its examples, whatever this variable
  // says.
  h.env.Set("NORVANE_APP_NAME", "other");
  EXPECT_EQ(h.Run({"clusters", "show"}, AddDemoCommands).out,
            "output-format=yaml\nserver=https://api.norvane.cloud/v1\n");
  RunResult help = h.Run({"help", "input"}, AddDemoCommands);
  EXPECT_NE(help.out.find("norvane tickets create-ticket"), std::string::npos) << "app-name stays explicit";
}

// Works on a bare store, without a command line. Profile keys are written with underscores and can
// differ from the setting they feed: "api_server" supplies "server".
TEST(Frame, ProfileDefaultsLoseToFlags) {
  config::Store store;
  // The profile's value has to replace this earlier default, not just fill a gap.
  store.SetDefault("output-format", doc::Value("auto"));
  ApplyProfileDefaults(store, Profile{{"output_format", "yaml"}, {"api_server", ""}});
  EXPECT_EQ(store.GetString("output-format"), "yaml");
  EXPECT_EQ(store.GetString("server"), "") << "a present key wins even when empty";
  // The profile names no registry servers, so these three entries come from somewhere other than
  // the profile.
  EXPECT_EQ(store.GetStringSlice("registry_servers").size(), 3u);
  // A setting that the profile lacks can also stay unset, so that callers can tell it was not
  // given.
  EXPECT_FALSE(store.IsSet("observability-server"));
  // An explicitly set value ranks above defaults even though the profile was applied first.
  store.Set("output-format", doc::Value("json"));
  EXPECT_EQ(store.GetString("output-format"), "json");
}

TEST(Frame, VerboseLogsConfigurationWithSecretsHidden) {
  AppHarness h;
  std::filesystem::create_directories(h.config_dir());
  // Two secrets sit at the top level and one inside a nested table, so masking only the outer
  // members would fail the test. The temporary stream closes at the end of the statement, so the
  // file is complete before the run.
  std::ofstream(h.config_dir() / "config.json")
      << R"({"access-token-secret": "s3cr3t", "my-password": "pw", "db": {"password": "deep-pw"}})";
  // Turned on through the environment, which shows that the dump follows the setting and not only
  // the --verbose flag.
  h.env.Set("NORVANE_VERBOSE", "1");
  RunResult r = h.Run({"clusters", "show"}, AddDemoCommands);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("INFO ")) << r.err;
  EXPECT_NE(r.err.find("Configuration"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("access-token-secret=**HIDDEN**"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("my-password=**HIDDEN**"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("s3cr3t"), std::string::npos);
  // The equals sign ties the search to a logged value, as the log writes key=value; the bare
  // letters could turn up elsewhere.
  EXPECT_EQ(r.err.find("=pw"), std::string::npos);
  EXPECT_EQ(r.err.find("deep-pw"), std::string::npos) << "secrets are hidden at every depth";
  // The nested table is logged as JSON, so its masked password is followed by a closing quote and
  // brace.
  EXPECT_NE(r.err.find("**HIDDEN**\"}"), std::string::npos) << r.err;
}

// A settings file that does not decode is ignored, as it always was, but the
// person is told once which file and why; the command itself runs.
TEST(Frame, ABrokenSettingsFileIsIgnoredWithOneWarning) {
  AppHarness h;
  std::filesystem::create_directories(h.config_dir());
  // The text breaks off after a comma, so it does not decode. Its "yaml" is readable all the same,
  // which lets the test notice if part of the file is used: the format must stay "auto".
  std::ofstream(h.config_dir() / "config.json") << R"({"output-format": "yaml",)";
  // Stops at the colon before the reason, leaving the decoder's wording open.
  const std::string warning = "The settings file is ignored: " + (h.config_dir() / "config.json").string() + ": ";
  // Init logs the warning while the level is still Warn, before the pre-run can lower it to Debug.
  // It must therefore appear without --verbose, and come before the configuration dump with it.
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(verbose);
    std::vector<std::string> args = {"clusters", "show"};
    if (verbose) args.emplace_back("--verbose");
    RunResult r = h.Run(args, AddDemoCommands);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("output-format=auto\n"), std::string::npos) << "the broken file's value was taken: " << r.out;
    const size_t at = r.err.find(warning);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_TRUE(r.err.starts_with("WARN ")) << r.err;
    // Searching again from one character further on finds a second copy, if there is one.
    EXPECT_EQ(r.err.find(warning, at + 1), std::string::npos) << "said more than once: " << r.err;
  }
}

// A directory cannot be created beneath a regular file, so setting up the cache fails. Init
// returns that error before any command runs, which is why even --version fails.
TEST(Frame, StartStopsWhenTheCacheCannotBeCreated) {
  AppHarness h;
  // Opening a file for writing does not create its parent directories, so the home directory has
  // to exist first.
  std::filesystem::create_directories(h.home.path());
  std::ofstream(h.home.path() / "blocker") << "a file, not a directory";
  h.env.Set("XDG_CACHE_HOME", (h.home.path() / "blocker").string());
  RunResult r = h.Run({"--version"});
  EXPECT_NE(r.code, 0);
  EXPECT_FALSE(r.err.empty());
}

TEST(Frame, FirstRunCreatesCacheFileAndLaterRunsKeepIt) {
  AppHarness h;
  ASSERT_EQ(h.Run({"--version"}).code, 0);
  auto cache = h.cache_dir() / "cache.json";
  // The new file holds an empty JSON object, so later runs have something valid to read.
  EXPECT_EQ(nv::testing::ReadFile(cache), "{}");
  struct stat st {};
  ASSERT_EQ(stat(cache.c_str(), &st), 0);
  // The mask drops the file-type bits that stat also reports. What remains must be read and write
  // for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Replaces the content with something recognisable: if the next run created the file afresh,
  // this would be gone.
  std::ofstream(cache) << R"({"kept": true})";
  ASSERT_EQ(h.Run({"--version"}).code, 0);
  EXPECT_EQ(nv::testing::ReadFile(cache), R"({"kept": true})");
}

// When the last component of the program path starts with "docker-credential-", the helper command
// is inserted right after it, even with no further words. The last case has the prefix only in a
// directory name, so its arguments stay as they are.
TEST(Frame, DockerCredentialStartRewritesArguments) {
  using V = std::vector<std::string>;
  EXPECT_EQ(RewriteDockerCredentialArgs(V{"/usr/local/bin/docker-credential-norvane", "get"}),
            (V{"/usr/local/bin/docker-credential-norvane", "docker-credential-helper", "get"}));
  EXPECT_EQ(RewriteDockerCredentialArgs(V{"docker-credential-x"}), (V{"docker-credential-x", "docker-credential-helper"}));
  EXPECT_EQ(RewriteDockerCredentialArgs(V{"/opt/norvane", "get"}), (V{"/opt/norvane", "get"}));
  EXPECT_EQ(RewriteDockerCredentialArgs(V{"/x/docker-credential-/norvane", "get"}), (V{"/x/docker-credential-/norvane", "get"}));
}

TEST(Frame, CommandPathSkipsTheRoot) {
  cli::Command root;
  root.use = "norvane";
  auto c = std::make_unique<cli::Command>();
  c->use = "clusters";
  // The pointer has been moved from by now, so the returned reference is the way to reach the
  // command.
  cli::Command& clusters = root.AddCommand(std::move(c));
  auto k = std::make_unique<cli::Command>();
  k->use = "kubeconfig {id}";
  cli::Command& kube = clusters.AddCommand(std::move(k));
  // Only the first word of the usage counts: "{id}" is dropped. The root adds nothing, so its own
  // path is empty.
  EXPECT_EQ(config::commandPath(kube), "clusters kubeconfig");
  EXPECT_EQ(config::commandPath(root), "");

  // The key must equal the command's path as computed above. The type of a flag follows from its
  // default value: 0.5 makes a float and 3 an integer.
  config::FlagRegistry registry{{"clusters kubeconfig", {config::flagDef{"ratio", "", "a ratio", doc::Value(0.5)},
                                                  config::flagDef{"count", "c", "a count", doc::Value(3)}}}};
  config::SetCustomFlags(registry, kube);
  // Fatal, since the next line dereferences the same lookup.
  ASSERT_NE(kube.Flags().Lookup("ratio"), nullptr);
  EXPECT_EQ(kube.Flags().Lookup("ratio")->type(), cli::FlagType::Float);
  EXPECT_EQ(kube.Flags().Lookup("count")->type(), cli::FlagType::Int);
  // The path "clusters" is only the beginning of the registered key, not a match, so the parent
  // group gets no flags.
  config::SetCustomFlags(registry, clusters);
  EXPECT_EQ(clusters.Flags().Lookup("ratio"), nullptr);
}

}  // namespace
}  // namespace nv::app
