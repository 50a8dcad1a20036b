// Help and usage texts of a small tree, compared whole: the layout (sections,
// padding, flag columns, defaults) is what users read and what cobra prints.
#include <gtest/gtest.h>

#include "cli/command.hpp"

namespace nv::cli {
namespace {

using namespace std::chrono_literals;

// Having a run function is what makes a command runnable; "topic" below is built without one and
// lands among the help topics.
Status Nothing(Command&, const Args&) { return {}; }

// The root keeps the address of `out`, so a Tree has to stay where it was built. `clusters` does
// not own its command: the root does.
struct Tree {
  Command root{"demo", "Demo tool for tests"};
  Command* clusters = nullptr;
  io::StringWriter out;

  Tree() {
    root.SetOut(&out);
    // Setting a version is what brings the -v, --version row into the root's help.
    root.version = "1.2.3";
    // Persistent flags appear under "Flags" for the root and under "Global Flags" for the commands
    // below it.
    root.PersistentFlags().AddBool("verbose", "", false, "Enable verbose log output");
    root.PersistentFlags().AddString("output-format", "o", "auto", "Output format [auto, json, yaml, table]");

    clusters = &root.AddCommand(std::make_unique<Command>("clusters", "Manage clusters"));
    // The trailing line breaks are there to be trimmed; the group help test expects just one blank
    // line after this text.
    clusters->long_desc = "The commands in this group let you manage your clusters.\n\n";
    // Only the first word becomes the name. The braces part shows up in the use line.
    auto& describe =
        clusters->AddCommand(std::make_unique<Command>("describe {cluster-id}", "Describe a cluster", Nothing));
    describe.aliases = {"show"};
    describe.example = "  demo clusters describe abc";
    describe.args = ExactArgs(1);
    describe.Flags().AddDuration("wait-timeout", "", 3min, "How long to wait");
    // The back-quoted word becomes the value name in the flag table, and the quotes vanish from
    // the description.
    describe.Flags().AddStringList("attachments", "", {}, "Path to a file to upload as `attachments` (repeatable)",
                                   true);
    describe.Flags().AddString("filename", "f", "", "Read the body from a file");
    // The line break checks that the second line is indented to the description column.
    describe.Flags().AddInt("count", "", 5, "How many\nat most");
    describe.Flags().AddFloat("ratio", "", 0.25, "Share");
    // The last argument changes the type shown: false gives "stringArray" here, while true gives
    // "strings" in the flag table test.
    describe.Flags().AddStringList("label", "", {"a=b", "c d"}, "Labels", false);
    describe.Flags().AddString("secret", "", "", "Never shown").MarkHidden();
    clusters->AddCommand(std::make_unique<Command>("list", "List clusters", Nothing));
    clusters->AddCommand(std::make_unique<Command>("internal", "Internal", Nothing)).hidden = true;

    // Hidden, yet its long name widens the command column (cobra measures every child).
    root.AddCommand(std::make_unique<Command>("docker-credential-helper", "", Nothing)).hidden = true;
    root.AddCommand(std::make_unique<Command>("topic", "A help topic"));
  }
};

// The hidden 24-letter command sets both widths. Names are padded to 24, and topic paths to 29,
// which is "demo " plus that name. The completion and help commands and the -h flag are not added
// by Tree; they come with Execute.
TEST(Help, RootHelpMatchesCobraLayout) {
  Tree t;
  ASSERT_TRUE(t.root.Execute({"--help"}));
  EXPECT_EQ(t.out.text(), R"(Demo tool for tests

Usage:
  demo [command]

Available Commands:
  clusters                 Manage clusters
  completion               Generate the autocompletion script for the specified shell
  help                     Help about any command

Flags:
  -h, --help                   help for demo
  -o, --output-format string   Output format [auto, json, yaml, table] (default "auto")
      --verbose                Enable verbose log output
  -v, --version                version for demo

Additional help topics:
  demo topic                    A help topic

Use "demo [command] --help" for more information about a command.
)");
}

// "show" finds the command, but the use line prints its real name. No cluster id is given, so
// --help also has to win over ExactArgs(1).
TEST(Help, LeafHelpShowsAliasesExamplesLocalAndGlobalFlags) {
  Tree t;
  ASSERT_TRUE(t.root.Execute({"clusters", "show", "--help"}));
  EXPECT_EQ(t.out.text(), R"(Describe a cluster

Usage:
  demo clusters describe {cluster-id} [flags]

Aliases:
  describe, show

Examples:
  demo clusters describe abc

Flags:
      --attachments attachments   Path to a file to upload as attachments (repeatable)
      --count int                 How many
                                  at most (default 5)
  -f, --filename string           Read the body from a file
  -h, --help                      help for describe
      --label stringArray         Labels (default [a=b,c d])
      --ratio float               Share (default 0.25)
      --wait-timeout duration     How long to wait (default 3m0s)

Global Flags:
  -o, --output-format string   Output format [auto, json, yaml, table] (default "auto")
      --verbose                Enable verbose log output
)");
}

// A group without a run function prints its help and succeeds. The longest child name, "describe",
// is under the minimum width, so the column falls back to 11, and the hidden "internal" is not
// listed.
TEST(Help, GroupHelpUsesTheTrimmedLongDescription) {
  Tree t;
  ASSERT_TRUE(t.root.Execute({"clusters"}));
  EXPECT_EQ(t.out.text(), R"(The commands in this group let you manage your clusters.

Usage:
  demo clusters [command]

Available Commands:
  describe    Describe a cluster
  list        List clusters

Flags:
  -h, --help   help for clusters

Global Flags:
  -o, --output-format string   Output format [auto, json, yaml, table] (default "auto")
      --verbose                Enable verbose log output

Use "demo clusters [command] --help" for more information about a command.
)");
}

TEST(Help, UsageOnErrorEndsWithABlankLine) {
  Tree t;
  Status st = t.root.Execute({"clusters", "list", "--nope"});
  ASSERT_FALSE(st);
  EXPECT_EQ(t.out.text(), R"(Usage:
  demo clusters list [flags]

Flags:
  -h, --help   help for list

Global Flags:
  -o, --output-format string   Output format [auto, json, yaml, table] (default "auto")
      --verbose                Enable verbose log output

)");
}

// false, 0, a zero duration and an empty list show no default. Rows come out in name order, not in
// the order added, and a flag without a short form is indented so that the long names line up.
TEST(Help, FlagTableKeepsDefaultsOutWhenZero) {
  FlagSet f;
  f.AddBool("on", "", true, "Bool that defaults to true");
  f.AddBool("off", "", false, "Bool that defaults to false");
  f.AddInt("zero", "z", 0, "Zero int");
  f.AddDuration("never", "", std::chrono::nanoseconds(0), "Zero duration");
  f.AddString("quoted", "", "a \"b\"", "String default");
  f.AddStringList("empty", "", {}, "Empty list", true);
  EXPECT_EQ(FlagUsages(f),
            "      --empty strings    Empty list\n"
            "      --never duration   Zero duration\n"
            "      --off              Bool that defaults to false\n"
            "      --on               Bool that defaults to true (default true)\n"
            "      --quoted string    String default (default \"a \\\"b\\\"\")\n"
            "  -z, --zero int         Zero int\n");
}

// The help flag is not there before Execute, which is why `bare` has no "[flags]" at first, while
// `describe` has flags of its own.
TEST(Help, UseLineAndNamesWithoutExecute) {
  Tree t;
  Command* describe = t.clusters->FindChild("show");
  ASSERT_NE(describe, nullptr);
  EXPECT_EQ(describe->name(), "describe");
  EXPECT_EQ(describe->CommandPath(), "demo clusters describe");
  EXPECT_EQ(describe->UseLine(), "demo clusters describe {cluster-id} [flags]");
  Command bare("bare");
  EXPECT_EQ(bare.UseLine(), "bare");  // no flags, no "[flags]"
  // A flag is added next, so from here on only this switch keeps "[flags]" away.
  bare.disable_flags_in_use_line = true;
  bare.Flags().AddBool("x", "", false, "");
  EXPECT_EQ(bare.UseLine(), "bare");
}

}  // namespace
}  // namespace nv::cli
