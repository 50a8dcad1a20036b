// Command execution: argument rules, required flags, unknown commands, group
// help, --version, hook order, help command and help function replacement.
#include <gtest/gtest.h>

#include "cli/command.hpp"

namespace nv::cli {
namespace {

// demo
//   clusters (group, persistent pre-run)
//     describe {cluster-id}   exactly one argument, required --region
//     list
//     internal (hidden)
//   ping                      no arguments
struct Tree {
  Command root{"demo", "Demo tool"};
  // These three are borrowed pointers. AddCommand takes ownership of each command and returns a
  // reference to it, so they stay usable as long as root lives.
  Command* clusters = nullptr;
  Command* describe = nullptr;
  Command* ping = nullptr;
  // SetOut points the root at this writer, and what subcommands print lands here too, so one
  // buffer is enough to check the whole tree.
  io::StringWriter out;
  // One entry per recorded hook or run, in the order they happened.
  std::vector<std::string> trace;

  // Builds an action that logs its label, the name of the command it is handed and the arguments.
  // That command is the one being executed, not the one the hook was set on, so the hook of
  // clusters logs "clusters-ppr:describe abc" during a describe. The action captures this, so a
  // Tree has to stay where it was built and must not be copied or moved.
  RunFunc Record(std::string what) {
    return [this, what](Command& c, const Args& a) -> Status {
      std::string line = what + ":" + c.name();
      for (const auto& x : a) line += " " + x;
      trace.push_back(line);
      return {};
    };
  }

  Tree() {
    root.SetOut(&out);
    // A non-empty version is what gives the root its --version flag; VersionFlagOnTheRootOnly
    // clears it and gets an unknown flag error.
    root.version = "1.2.3";
    // Visible in the trace for ping, but not below clusters, which sets a persistent pre-run of
    // its own.
    root.persistent_pre_run = Record("root-ppr");
    // Persistent, so subcommands accept it as well. It takes a value, which lets the tests check
    // that "json" in "--output json" is not mistaken for a command word.
    root.PersistentFlags().AddString("output", "o", "auto", "Output format");
    clusters = &root.AddCommand(std::make_unique<Command>("clusters", "Manage clusters"));
    clusters->persistent_pre_run = Record("clusters-ppr");
    describe = &clusters->AddCommand(std::make_unique<Command>("describe {cluster-id}", "Describe a cluster"));
    describe->args = ExactArgs(1);
    describe->pre_run = Record("pre");
    describe->run = Record("run");
    // Two required flags, so that the error can be tested both with a list ("region", "zone") and
    // with a single name left over.
    describe->Flags().AddString("region", "", "", "Region").MarkRequired();
    describe->Flags().AddString("zone", "", "", "Zone").MarkRequired();
    clusters->AddCommand(std::make_unique<Command>("list", "List clusters", Record("run")));
    auto& internal = clusters->AddCommand(std::make_unique<Command>("internal", "Internal", Record("run")));
    internal.hidden = true;
    ping = &root.AddCommand(std::make_unique<Command>("ping", "Ping", Record("run")));
    ping->args = NoArgs();
  }
};

TEST(ArgsRules, MessagesAreCobras) {
  Command root("demo");
  // The rule is given a child command because the NoArgs message quotes the full path, "demo sub",
  // and not just the command's own name.
  Command& sub = root.AddCommand(std::make_unique<Command>("sub"));
  struct Case {
    ArgsRule rule;
    Args args;
    std::string message;  // empty: accepted
  };
  std::vector<Case> cases = {
      {NoArgs(), {}, ""},
      {NoArgs(), {"x", "y"}, R"(unknown command "x" for "demo sub")"},
      {ArbitraryArgs(), {"a", "b", "c"}, ""},
      {ExactArgs(1), {"a"}, ""},
      {ExactArgs(1), {}, "accepts 1 arg(s), received 0"},
      {ExactArgs(2), {"a", "b", "c"}, "accepts 2 arg(s), received 3"},
      {MinimumNArgs(2), {"a", "b", "c"}, ""},
      {MinimumNArgs(2), {"a"}, "requires at least 2 arg(s), only received 1"},
      {MaximumNArgs(1), {}, ""},
      {MaximumNArgs(1), {"a", "b"}, "accepts at most 1 arg(s), received 2"},
      {RangeArgs(1, 2), {"a", "b"}, ""},
      {RangeArgs(1, 2), {}, "accepts between 1 and 2 arg(s), received 0"},
      {RangeArgs(1, 2), {"a", "b", "c"}, "accepts between 1 and 2 arg(s), received 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message + " " + testing::PrintToString(c.args));
    // The rule is called directly, without Execute, so nothing but the rule itself can produce the
    // message.
    Status st = c.rule(sub, c.args);
    if (c.message.empty()) {
      EXPECT_TRUE(st);
    } else {
      // ASSERT and not EXPECT, because the next line reads error(), which exists only when the
      // rule refused the arguments.
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().text(), c.message);
    }
  }
}

TEST(Execute, HooksRunNearestPersistentPreRunThenPreRunThenRun) {
  struct Case {
    Args argv;
    // Compared for failing cases too. It shows how far execution got: a missing required flag
    // leaves both pre-run entries but no "run" entry, while a wrong argument count leaves nothing.
    std::vector<std::string> trace;
    std::string error;  // empty: success
  };
  std::vector<Case> cases = {
      // Only the nearest persistent pre-run runs: clusters' hides the root's.
      {{"clusters", "describe", "abc", "--region", "eu", "--zone", "a"},
       {"clusters-ppr:describe abc", "pre:describe abc", "run:describe abc"}, ""},
      {{"clusters", "list"}, {"clusters-ppr:list", "run:list"}, ""},
      {{"ping"}, {"root-ppr:ping", "run:ping"}, ""},
      // Nothing runs for help, version, groups and rejected command lines.
      {{"clusters", "describe", "--help"}, {}, ""},
      {{"--version"}, {}, ""},
      {{"clusters"}, {}, ""},
      {{"clusters", "describe"}, {}, "accepts 1 arg(s), received 0"},
      {{"ping", "x"}, {}, R"(unknown command "x" for "demo ping")"},
      {{"clusters", "describe", "abc", "--bogus"}, {}, "unknown flag: --bogus"},
      // Required flags are checked after the pre-runs, just before the run (cobra's order).
      {{"clusters", "describe", "abc"}, {"clusters-ppr:describe abc", "pre:describe abc"},
       R"(required flag(s) "region", "zone" not set)"},
      {{"clusters", "describe", "abc", "--zone", "a"}, {"clusters-ppr:describe abc", "pre:describe abc"},
       R"(required flag(s) "region" not set)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    // A new tree for each case, since the trace keeps growing and flags given in one run must not
    // count as given in the next.
    Tree t;
    Status st = t.root.Execute(c.argv);
    if (c.error.empty()) {
      // The streamed text is evaluated only if the expectation fails, so error() is not touched on
      // success.
      EXPECT_TRUE(st) << st.error().text();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().text(), c.error);
    }
    EXPECT_EQ(t.trace, c.trace);
  }
}

TEST(Execute, HookErrorStopsTheRest) {
  Tree t;
  // Replaces the recording hook with one that fails. The list command still has its recording run,
  // so an empty trace proves that the run was skipped.
  t.clusters->persistent_pre_run = [](Command&, const Args&) -> Status { return Fail("not logged in"); };
  Status st = t.root.Execute({"clusters", "list"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "not logged in");
  EXPECT_TRUE(t.trace.empty());
}

TEST(Execute, UsageIsPrintedForRejectedLinesButNotOnceTheCommandRuns) {
  {
    Tree t;
    ASSERT_FALSE(t.root.Execute({"clusters", "describe"}));
    // The usage shown is that of the command whose arguments were refused, not the root's. The
    // exact comparison also shows that the error text itself is not written to this output.
    EXPECT_EQ(t.out.text(), t.describe->UsageString() + "\n");
  }
  {
    // A run action that silences usage before failing prints nothing.
    Tree t;
    t.ping->run = [](Command& c, const Args&) -> Status {
      // Set during the run and still honoured, so the flag has to be read after the action
      // returns, not before it starts.
      c.silence_usage = true;
      return Fail("server said no");
    };
    ASSERT_FALSE(t.root.Execute({"ping"}));
    EXPECT_EQ(t.out.text(), "");
  }
  {
    // Without silencing, cobra prints the usage for a failed run too.
    Tree t;
    t.ping->run = [](Command&, const Args&) -> Status { return Fail("plain failure"); };
    ASSERT_FALSE(t.root.Execute({"ping"}));
    EXPECT_EQ(t.out.text(), t.ping->UsageString() + "\n");
  }
  {
    // silence_usage on the root silences the whole tree.
    Tree t;
    t.root.silence_usage = true;
    // Two kinds of rejection share one tree: a bad argument count deep in the tree and an unknown
    // word at the root. The output must still be empty after both.
    ASSERT_FALSE(t.root.Execute({"clusters", "describe"}));
    ASSERT_FALSE(t.root.Execute({"nope"}));
    EXPECT_EQ(t.out.text(), "");
  }
}

TEST(Execute, UnknownWordBelowRootOrAGroupIsAnErrorWithSuggestions) {
  struct Case {
    std::string word, message;
    // Empty by default, so the cases for the root can leave it out.
    std::string group = "";  // the group the word follows; none: the root
  };
  std::vector<Case> cases = {
      {"clusterz", "unknown command \"clusterz\" for \"demo\"\n\nDid you mean this?\n\tclusters\n"},
      {"clu", "unknown command \"clu\" for \"demo\"\n\nDid you mean this?\n\tclusters\n"},
      {"PING", "unknown command \"PING\" for \"demo\"\n\nDid you mean this?\n\tping\n"},
      {"pin", "unknown command \"pin\" for \"demo\"\n\nDid you mean this?\n\tping\n"},
      // The help command is not suggested, hidden commands neither.
      {"hlp", R"(unknown command "hlp" for "demo")"},
      {"secre", R"(unknown command "secre" for "demo")"},
      {"xyzzy", R"(unknown command "xyzzy" for "demo")"},
      {"lst", "unknown command \"lst\" for \"demo clusters\"\n\nDid you mean this?\n\tlist\n", "clusters"},
      {"bogus", R"(unknown command "bogus" for "demo clusters")", "clusters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    Tree t;
    // Without this hidden command "secre" would resemble nothing, and its case would pass even if
    // hidden commands were suggested. "secre" is a prefix of "secret", just as "clu" is of
    // "clusters".
    t.root.AddCommand(std::make_unique<Command>("secret", "", [](Command&, const Args&) { return Status{}; }))
        .hidden = true;
    // The flag and its value come before the word, and another word follows it. The error must
    // name c.word, not "json" or "more".
    Args argv = {"--output", "json", c.word, "more"};
    // The group goes in front of the flag, giving "clusters --output json lst more".
    if (!c.group.empty()) argv.insert(argv.begin(), c.group);
    Status st = t.root.Execute(argv);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), c.message);
    // The usage belongs to the level where the word was not found: the group's if one was given,
    // otherwise the root's.
    EXPECT_EQ(t.out.text(), (c.group.empty() ? t.root : *t.clusters).UsageString() + "\n");
    EXPECT_TRUE(t.trace.empty());
  }
}

TEST(Execute, GroupBelowRootShowsHelpForNoWord) {
  // The second line has a flag value after the group. It must not count as a word, or the group
  // would report an unknown command instead of showing help.
  for (Args argv : {Args{"clusters"}, Args{"clusters", "--output", "json"}}) {
    SCOPED_TRACE(testing::PrintToString(argv));
    Tree t;
    ASSERT_TRUE(t.root.Execute(argv));
    // Asking for a bare group succeeds and prints the help text, unlike a rejected line, which
    // fails and prints the usage.
    EXPECT_EQ(t.out.text(), t.clusters->HelpString());
  }
  Tree t;
  ASSERT_TRUE(t.root.Execute({}));
  EXPECT_EQ(t.out.text(), t.root.HelpString());
}

TEST(Execute, HiddenCommandsRunButAreNotListed) {
  Tree t;
  // Hiding affects listings alone: the command is still found by name, and the group's persistent
  // pre-run still applies to it.
  ASSERT_TRUE(t.root.Execute({"clusters", "internal"}));
  EXPECT_EQ(t.trace, (std::vector<std::string>{"clusters-ppr:internal", "run:internal"}));
  EXPECT_EQ(t.clusters->UsageString().find("internal"), std::string::npos);
}

TEST(Execute, VersionFlagOnTheRootOnly) {
  {
    Tree t;
    ASSERT_TRUE(t.root.Execute({"--version"}));
    EXPECT_EQ(t.out.text(), "demo version 1.2.3\n");
  }
  {
    Tree t;
    ASSERT_TRUE(t.root.Execute({"-v"}));
    EXPECT_EQ(t.out.text(), "demo version 1.2.3\n");
  }
  {
    Tree t;
    // The version flag is not inherited, so below the root it is an ordinary unknown flag.
    Status st = t.root.Execute({"ping", "--version"});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "unknown flag: --version");
  }
  {
    // A taken -v keeps its meaning; --version loses its shorthand.
    Tree t;
    // Added before Execute, so -v is already taken when the version flag gets its shorthand. Help
    // is unaffected and keeps -h, as checked below.
    t.root.PersistentFlags().AddBool("verbose", "v", false, "Verbose");
    ASSERT_TRUE(t.root.Execute({"--version"}));
    EXPECT_EQ(t.out.text(), "demo version 1.2.3\n");
    EXPECT_EQ(t.root.Flags().Lookup("version")->shorthand(), "");
    EXPECT_EQ(t.root.Flags().Lookup("help")->shorthand(), "h");
  }
  {
    Tree t;
    t.root.version.clear();
    Status st = t.root.Execute({"--version"});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "unknown flag: --version");
  }
}

TEST(Execute, HelpFlagAndHelpCommandShowTheSameHelp) {
  // Two trees keep the two outputs in separate buffers, so they can be compared with each other.
  Tree a, b;
  ASSERT_TRUE(a.root.Execute({"clusters", "describe", "-h"}));
  ASSERT_TRUE(b.root.Execute({"help", "clusters", "describe"}));
  EXPECT_EQ(a.out.text(), a.describe->HelpString());
  EXPECT_EQ(b.out.text(), a.out.text());
  EXPECT_TRUE(a.trace.empty());
}

TEST(Execute, DefaultHelpCommandReportsUnknownTopics) {
  Tree t;
  ASSERT_TRUE(t.root.Execute({"help", "nope", "it`s"}));
  // An unknown topic is not a failure: Execute succeeds and the root's usage follows the message.
  // Topics are quoted with backquotes, except that one containing a backquote gets double quotes,
  // as "it`s" shows.
  EXPECT_EQ(t.out.text(), "Unknown help topic [`nope` \"it`s\"]\n" + t.root.UsageString());
}

TEST(Execute, ReplacedHelpCommandAndWrappedHelpFunction) {
  Tree t;
  auto help = std::make_unique<Command>("help [command | topic]", "Show help for a command or a topic");
  // The action captures t by reference to add to its trace, which works because the tree outlives
  // the runs below.
  help->run = [&t](Command& c, const Args& a) -> Status {
    if (a.size() == 1 && a[0] == "config") {
      c.Out().Write("CONFIG TOPIC\n");
      return {};
    }
    // The root is the fallback. If Find rejects the words, the help shown is the root's.
    Command* target = c.Root();
    if (auto found = c.Root()->Find(a); found) target = found->first;
    // The function is looked up on the target but was set on the root, so this depends on commands
    // inheriting it. The target is passed as well, so that the wrapper prints its name.
    target->GetHelpFunc()(*target, a);
    t.trace.push_back("help-run");
    return {};
  };
  t.root.SetHelpCommand(std::move(help));
  // Taken before SetHelpFunc, so that the wrapper calls the default function. Fetching it inside
  // the wrapper would return the wrapper itself and recurse without end.
  Command::HelpFunc base = t.root.GetHelpFunc();
  t.root.SetHelpFunc([base](Command& c, const Args& a) {
    c.Out().Write("[wrapped " + c.name() + "]\n");
    base(c, a);
  });

  ASSERT_TRUE(t.root.Execute({"help", "config"}));
  EXPECT_EQ(t.out.text(), "CONFIG TOPIC\n");

  // The tree is reused between runs, so the writer must be emptied before each exact comparison.
  t.out.clear();
  ASSERT_TRUE(t.root.Execute({"help", "clusters", "list"}));
  Command* list = t.clusters->FindChild("list");
  EXPECT_EQ(t.out.text(), "[wrapped list]\n" + list->HelpString());

  // The wrapper reaches every command: --help and group help go through it.
  t.out.clear();
  ASSERT_TRUE(t.root.Execute({"clusters"}));
  EXPECT_EQ(t.out.text(), "[wrapped clusters]\n" + t.clusters->HelpString());

  // The replacement is the one listed, and only one help command exists.
  std::string usage = t.root.UsageString();
  EXPECT_NE(usage.find("  help        Show help for a command or a topic\n"), std::string::npos) << usage;
  EXPECT_EQ(usage.find("Help about any command"), std::string::npos);
  int helps = 0;
  // The comparison yields true or false and adds 1 or 0, so this counts the root's direct children
  // named "help".
  for (const auto& c : t.root.commands()) helps += c->name() == "help";
  EXPECT_EQ(helps, 1);
}

TEST(Find, WalksCommandWordsSkippingFlagValues) {
  Tree t;
  struct Case {
    Args argv;
    // Compared by address, so a different command with the same name would not pass.
    Command* want;
    // What remains once the command words are taken out. Flags and their values stay, in their
    // original order, ready for the flag parser. "--" also stays and ends the search, so
    // "describe" after it is an argument and not a command.
    Args rest;
  };
  std::vector<Case> cases = {
      {{"clusters", "describe", "x"}, t.describe, {"x"}},
      {{"-o", "clusters", "ping"}, t.ping, {"-o", "clusters"}},  // "clusters" is -o's value
      {{"--output=json", "clusters", "-o", "yaml", "list", "a"}, t.clusters->FindChild("list"),
       {"--output=json", "-o", "yaml", "a"}},
      {{"clusters", "--", "describe"}, t.clusters, {"--", "describe"}},
      {{}, &t.root, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    auto found = t.root.Find(c.argv);
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(found->first, c.want);
    EXPECT_EQ(found->second, c.rest);
  }
  EXPECT_FALSE(t.root.Find({"nope"}));
  EXPECT_FALSE(t.clusters->Find({"nope"}));  // a group rejects them as the root does
}

// Deferred children are built once, on the first look at them (a run below
// them, help, a suggestion), after the children added directly, and a run of
// another command never builds them.
TEST(DeferredChildren, BuiltOnceOnTheFirstLookAndOnlyThen) {
  Tree t;
  Command* logs = &t.root.AddCommand(std::make_unique<Command>("logs", "Query logs"));
  // Counts calls of the first deferred builder alone; the second one is checked through the list
  // of names.
  int built = 0;
  logs->AddCommand(std::make_unique<Command>("tail", "Follow logs", t.Record("run")));
  logs->DeferChildren([&](Command& c) {
    ++built;
    c.AddCommand(std::make_unique<Command>("query", "Query logs", t.Record("run")));
  });
  // A second builder on the same command adds to the first and does not replace it. The expected
  // names below show that they run in the order they were registered.
  logs->DeferChildren([&](Command& c) { c.AddCommand(std::make_unique<Command>("stats", "Stats", t.Record("run"))); });

  ASSERT_TRUE(t.root.Execute({"ping"}).has_value());
  EXPECT_EQ(built, 0) << "a run of another command built them";

  ASSERT_TRUE(t.root.Execute({"logs", "query", "x"}).has_value());
  // The last entry is checked because the trace also holds the ping run and the hooks.
  EXPECT_EQ(t.trace.back(), "run:query x");
  std::vector<std::string> names;
  for (const auto& c : logs->commands()) names.push_back(c->name());
  EXPECT_EQ(names, (std::vector<std::string>{"tail", "query", "stats"}));
  ASSERT_TRUE(t.root.Execute({"logs", "--help"}).has_value());
  EXPECT_NE(t.out.text().find("stats"), std::string::npos) << t.out.text();
  // By now the children have been looked at by a run, by commands() and by help. A count of 1
  // shows that the result was kept.
  EXPECT_EQ(built, 1);

  // A const look (help listing a group as available) builds them too.
  Command* metrics = &t.root.AddCommand(std::make_unique<Command>("metrics", "Query metrics"));
  metrics->DeferChildren([&](Command& c) { c.AddCommand(std::make_unique<Command>("query", "Q", t.Record("run"))); });
  // metrics has neither a run action nor a directly added child, so the deferred one is what can
  // make it available. The const reference makes sure that the look is a const one.
  const Command& seen = *metrics;
  EXPECT_TRUE(seen.IsAvailableCommand());
}

}  // namespace
}  // namespace nv::cli
