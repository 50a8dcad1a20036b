// Man pages of a small tree: which commands get a page, and one page whole,
// because its layout (sections, option lines, escapes) is what man renders.
#include <gtest/gtest.h>

#include "manpages/man_page.hpp"

namespace nv::manpages {
namespace {

// Being given this function is what makes a command of the tree runnable. "topic" goes without it
// and so counts as a help topic.
Status Nothing(cli::Command&, const cli::Args&) { return {}; }

// Holds the command tree by value and keeps plain pointers to two nodes inside it, so those are
// valid only as long as the Tree is.
struct Tree {
  cli::Command root{"demo", "Demo tool for tests"};
  cli::Command* clusters = nullptr;
  cli::Command* list = nullptr;
  ManHeader header{.date = "December 2026", .source = "demo 1.2.3", .manual = "Demo Manual"};

  Tree() {
    root.version = "1.2.3";
    // Added before output-format, yet the expected page lists it second: flags come out by name,
    // not in the order they were added.
    root.PersistentFlags().AddBool("verbose", "", false, "Enable verbose log output");
    root.PersistentFlags().AddString("output-format", "o", "auto", "Output format [auto, json, yaml, table]");
    clusters = &root.AddCommand(std::make_unique<cli::Command>("clusters", "Manage clusters"));
    clusters->long_desc = "The commands in this group let you manage your clusters.";
    // The command's name is just "list". The argument after it shows up in the synopsis, where the
    // use line also adds "[flags]".
    list = &clusters->AddCommand(std::make_unique<cli::Command>("list {region}", "List clusters", Nothing));
    // Deferred like the catalogue's commands: the page must see what set-up adds.
    list->setup = [](cli::Command& c) {
      c.long_desc = "Lists clusters.\n\n```sh\ndemo clusters list -o table\n```";
      // The backquoted word becomes the value name, so the page shows "=rows" in italics instead
      // of a type name, and the backquotes vanish from the help text.
      c.Flags().AddInt("limit", "l", 20, "At most this many `rows`");
      // Hidden flags must leave no trace. The whole-page comparison below would show this one if
      // it slipped through.
      c.Flags().AddString("secret", "", "", "Never shown").MarkHidden();
    };
    // Starts with a dot, which roff would take for a request, so the page has to carry it as
    // "\&.leading dot".
    list->example = ".leading dot";
    // Runnable, so being hidden is the only thing that keeps it off the pages.
    clusters->AddCommand(std::make_unique<cli::Command>("internal", "Internal", Nothing)).hidden = true;
    // Visible, but with neither a function nor children, so it is left out as a help topic rather
    // than as a hidden command.
    root.AddCommand(std::make_unique<cli::Command>("topic", "A help topic"));
    root.AddCommand(std::make_unique<cli::Command>("docker-credential-helper", "", Nothing)).hidden = true;
  }
};

TEST(ManPages, OnePagePerVisibleCommandParentsFirst) {
  Tree t;
  std::vector<std::string> names;
  // Compares the full list in order, so a surplus page fails as surely as a missing or misplaced
  // one.
  for (const ManPage& page : RenderManTree(t.root, t.header)) names.push_back(page.name);
  EXPECT_EQ(names, (std::vector<std::string>{"demo", "demo-clusters", "demo-clusters-list"}));
}

TEST(ManPages, LeafPageHasEverySection) {
  Tree t;
  // The page is rendered straight from a fresh tree, so --limit and the long text can only be
  // there because rendering ran the set-up. The fixture adds no --help, but the page has it. The
  // false default of --verbose is a zero value and is not printed.
  EXPECT_EQ(RenderManPage(*t.list, t.header).text,
            R"(.TH "DEMO\-CLUSTERS\-LIST" 1 "December 2026" "demo 1.2.3" "Demo Manual"
.nh
.ad l
.SH NAME
demo\-clusters\-list \- List clusters
.SH SYNOPSIS
.nf
\fBdemo clusters list\fR {region} [flags]
.fi
.SH DESCRIPTION
Lists clusters.
.PP
.RS 4
.nf
demo clusters list \-o table
.fi
.RE
.SH EXAMPLES
.RS 4
.nf
\&.leading dot
.fi
.RE
.SH OPTIONS
.TP
\fB\-h\fR, \fB\-\-help\fR
help for list
.TP
\fB\-l\fR, \fB\-\-limit\fR=\fIrows\fR
At most this many rows (default 20)
.SH "OPTIONS INHERITED FROM PARENT COMMANDS"
.TP
\fB\-o\fR, \fB\-\-output\-format\fR=\fIstring\fR
Output format [auto, json, yaml, table] (default "auto")
.TP
\fB\-\-verbose\fR
Enable verbose log output
.SH "SEE ALSO"
\fBdemo\-clusters\fR(1)
)");
}

TEST(ManPages, GroupPageListsItsCommandsAndParent) {
  Tree t;
  std::string page = RenderManPage(*t.clusters, t.header).text;
  // The group has subcommands and no function of its own, so its synopsis is the "[command]" form
  // alone, with no "[flags]" line before it.
  EXPECT_NE(page.find(".SH SYNOPSIS\n.nf\n\\fBdemo clusters\\fR [command]\n.fi\n"), std::string::npos) << page;
  // The parent comes first, then the children that have pages.
  EXPECT_NE(page.find(".SH \"SEE ALSO\"\n\\fBdemo\\fR(1), \\fBdemo\\-clusters\\-list\\fR(1)\n"), std::string::npos)
      << page;
  EXPECT_EQ(page.find("internal"), std::string::npos) << page;
}

// Sections the tree cannot say (EXIT STATUS, FILES) go on the root's page only,
// after the options and before SEE ALSO, their Markdown as roff.
TEST(ManPages, ExtraSectionsGoOnTheRootPageBeforeSeeAlso) {
  Tree t;
  std::vector<ManPage> pages = RenderManTree(t.root, t.header, {{"EXIT STATUS", "- **64**: a usage error.\n"}});
  // Stops the test here, because front() on an empty vector is undefined.
  ASSERT_FALSE(pages.empty());
  const std::string& root = pages.front().text;
  const size_t section = root.find(".SH \"EXIT STATUS\"\n");
  ASSERT_NE(section, std::string::npos) << root;
  // The search starts at the heading, so the text has to come after it and not merely somewhere on
  // the page.
  EXPECT_NE(root.find("\\fB64\\fR: a usage error.", section), std::string::npos) << root;
  // If the heading were missing, find would return npos, the largest size_t, and the comparison
  // would fail as well.
  EXPECT_LT(root.find(".SH OPTIONS"), section) << root;
  EXPECT_GT(root.find(".SH \"SEE ALSO\""), section) << root;
  // Starts at 1 because page 0 is the root's, the one page meant to have the section.
  for (size_t i = 1; i < pages.size(); ++i) EXPECT_EQ(pages[i].text.find("EXIT STATUS"), std::string::npos) << pages[i].name;
}

}  // namespace
}  // namespace nv::manpages
