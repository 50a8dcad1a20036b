// Roff from help texts: what roff would misread (requests at the start of a
// line, backslash escapes, hyphens turned into typographic ones) and the
// Markdown the help texts are written in.
#include <gtest/gtest.h>

#include "manpages/roff.hpp"

namespace nv::manpages {
namespace {

TEST(Roff, EscapesWhatRoffWouldMisread) {
  struct Case {
    std::string_view text, want;
  };
  // In "C:\\path\\n" the last two characters are a backslash and the letter n, not a line break.
  // The case with "first" has real line breaks and shows that each line is guarded, not just the
  // start of the text. Dots and quotes in mid-line stay as they are.
  const Case cases[] = {
      {"--output-format", "\\-\\-output\\-format"},
      {"C:\\path\\n", "C:\\epath\\en"},
      {".hidden file", "\\&.hidden file"},
      {"'quoted' start", "\\&'quoted' start"},
      {"mid. line 'quote'", "mid. line 'quote'"},
      {"first\n.second\n'third", "first\n\\&.second\n\\&'third"},
      {"\\fBnot bold", "\\efBnot bold"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeRoff(c.text), c.want) << c.text;
}

TEST(Roff, RequestArgumentsAreQuotedAndEscaped) {
  // The hyphen and the quotes take different routes: characters are escaped first and quotes
  // replaced after. The other way round, the backslash of \(dq would itself be escaped and the
  // sequence printed as text.
  EXPECT_EQ(RoffArgument("norvane-clusters \"x\""), "\"norvane\\-clusters \\(dqx\\(dq\"");
}

TEST(Roff, MarkdownBecomesParagraphsListsAndVerbatimBlocks) {
  // One text for all blocks, because much of what can go wrong lies in the passage from one block
  // to the next. The indented "# a comment" must stay verbatim, "3.14" lacks the space after its
  // dot and so continues item 10, and a link whose label equals its address is printed once.
  std::string md =
      "Lists the `clusters` of the **organization**.\n"
      "Second line of the paragraph.\n"
      "\n"
      "  # a comment, not a heading\n"
      "  norvane clusters list\n"
      "\n"
      "## Getting started\n"
      "\n"
      "- `norvane auth --help`: set up credentials\n"
      "- See [Clusters](https://docs.example/clusters) and [https://x.example](https://x.example).\n"
      "\n"
      "1. Creates the link\n"
      "10. Updates the file\n"
      "3.14 is no item\n"
      "\n"
      "```sh\n"
      ".dotted -o table \\\n"
      "  'quoted'\n"
      "```\n"
      "\n"
      "Name   | Type\n"
      "------ | ------\n"
      "`raw`  | `bool`\n"
      "After the table.\n";
  // A blank line yields .PP only if text or a verbatim block follows: before the heading and the
  // lists the pending break is dropped, as .SS and .IP start blocks themselves. The line after the
  // table gets its .PP without a blank line in the source. "  'quoted'" needs no guard, since its
  // quote is not the first character.
  EXPECT_EQ(MarkdownToRoff(md),
            "Lists the \\fBclusters\\fR of the \\fBorganization\\fR.\n"
            "Second line of the paragraph.\n"
            ".PP\n"
            ".RS 4\n"
            ".nf\n"
            "# a comment, not a heading\n"
            "norvane clusters list\n"
            ".fi\n"
            ".RE\n"
            ".SS \"Getting started\"\n"
            ".IP \\(bu 2\n"
            "\\fBnorvane auth \\-\\-help\\fR: set up credentials\n"
            ".IP \\(bu 2\n"
            "See Clusters (https://docs.example/clusters) and https://x.example.\n"
            ".IP \"1.\" 4\n"
            "Creates the link\n"
            ".IP \"10.\" 4\n"
            "Updates the file\n"
            "3.14 is no item\n"
            ".PP\n"
            ".RS 4\n"
            ".nf\n"
            "\\&.dotted \\-o table \\e\n"
            "  'quoted'\n"
            ".fi\n"
            ".RE\n"
            ".PP\n"
            ".nf\n"
            "Name   | Type\n"
            "\\-\\-\\-\\-\\-\\- | \\-\\-\\-\\-\\-\\-\n"
            "\\fBraw\\fR  | \\fBbool\\fR\n"
            ".fi\n"
            ".PP\n"
            "After the table.\n");
}

// An opener with no closer is written as an ordinary character and scanning goes on right after
// it. The final newline is added to every text line.
TEST(Roff, UnclosedMarkupStaysText) { EXPECT_EQ(MarkdownToRoff("a `b and **c and [d](e"), "a `b and **c and [d](e\n"); }

}  // namespace
}  // namespace nv::manpages
