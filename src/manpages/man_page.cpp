/*
 * Renders the commands of a tree as man page sources. RenderManTree does the root, with its extra
 * sections, and then goes depth first through AddTree, so a parent's page comes before those of
 * its children. Each page is built by RenderManPage, which prepares the command before reading it
 * and then appends the sections to one string in a fixed order. One filter, HasPage, decides both
 * which descendants get a page and which children SEE ALSO names, so the two agree.
 */
#include "manpages/man_page.hpp"

#include <algorithm>

#include "manpages/roff.hpp"
#include "result/error.hpp"

namespace nv::manpages {

namespace {

std::string Upper(std::string s) {
  // The parameter is unsigned char because std::toupper is undefined for a negative value other
  // than EOF, which a plain char from a UTF-8 name can be.
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

bool HasPage(const cli::Command& cmd) { return cmd.IsAvailableCommand() && !cmd.IsAdditionalHelpTopicCommand(); }

std::vector<cli::Command*> ChildrenWithPages(const cli::Command& cmd) {
  std::vector<cli::Command*> out;
  for (cli::Command* child : cmd.SortedCommands())
    if (HasPage(*child)) out.push_back(child);
  return out;
}

// Only the text is escaped. The font switches are added afterwards, or their backslashes would be
// printed.
std::string Bold(std::string_view text) { return "\\fB" + EscapeRoff(text) + "\\fR"; }

// "\fB\-o\fR, \fB\-\-output\-format\fR=\fIstring\fR", then the help text and a
// default that is not the zero value, as --help shows them.
void AppendFlags(std::string& page, const std::vector<const cli::Flag*>& flags) {
  for (const cli::Flag* f : flags) {
    if (f->hidden()) continue;
    // A usage of "At most this many `rows`" gives the value name "rows" and the text without
    // backquotes. A boolean such as --verbose gives no name, so no "=" part is written.
    auto [value_name, usage] = cli::UnquoteUsage(*f);
    std::string names = f->shorthand().empty() ? "" : Bold("-" + f->shorthand()) + ", ";
    names += Bold("--" + f->name());
    if (!value_name.empty()) names += "=\\fI" + EscapeRoff(value_name) + "\\fR";
    if (!cli::DefaultIsZero(*f)) {
      // Joined to the usage before escaping, so hyphens in a default are escaped too. Strings are
      // quoted, (default "auto"), and other types are bare, (default 20).
      usage += f->type() == cli::FlagType::String ? " (default " + Quote(f->default_text()) + ")"
                                                  : " (default " + f->default_text() + ")";
    }
    page += ".TP\n" + names + "\n" + EscapeRoff(usage) + "\n";
  }
}

// Has to use the same hidden test as AppendFlags, or a heading could appear with no entries below
// it.
bool AnyVisible(const std::vector<const cli::Flag*>& flags) {
  return std::ranges::any_of(flags, [](const cli::Flag* f) { return !f->hidden(); });
}

// Returns at least one line, and two for a runnable command that also has subcommands.
std::string Synopsis(const cli::Command& cmd) {
  std::string path = cmd.CommandPath();
  std::string lines;
  if (cmd.Runnable() || !cmd.HasAvailableSubCommands()) {
    std::string use = cmd.UseLine();
    // Relies on the use line starting with the command path: "demo clusters list {region} [flags]"
    // loses its first 18 characters and keeps " {region} [flags]". substr throws if the use line
    // is shorter than the path.
    lines += Bold(path) + EscapeRoff(std::string_view(use).substr(path.size())) + "\n";
  }
  if (cmd.HasAvailableSubCommands()) lines += Bold(path) + " [command]\n";
  return lines;
}

// Empty when there is neither a parent nor a child with a page, and the caller then drops the
// section.
std::string SeeAlso(const cli::Command& cmd) {
  std::vector<std::string> refs;
  if (cmd.parent() != nullptr) refs.push_back(Bold(ManPageName(*cmd.parent())) + "(1)");
  for (const cli::Command* child : ChildrenWithPages(cmd)) refs.push_back(Bold(ManPageName(*child)) + "(1)");
  std::string line;
  for (const std::string& ref : refs) line += (line.empty() ? "" : ", ") + ref;
  return line;
}

void AddTree(cli::Command& cmd, const ManHeader& header, std::vector<ManPage>& pages) {
  pages.push_back(RenderManPage(cmd, header));
  for (cli::Command* child : ChildrenWithPages(cmd)) AddTree(*child, header, pages);
}

}  // namespace

std::string ManPageName(const cli::Command& cmd) {
  std::string name = cmd.CommandPath();
  std::ranges::replace(name, ' ', '-');
  return name;
}

ManPage RenderManPage(cli::Command& cmd, const ManHeader& header, const std::vector<ManSection>& sections) {
  // Must come before any other read of the command: deferred set-up may still add flags or replace
  // the long text.
  cmd.Prepare();
  const std::string name = ManPageName(cmd);
  std::string page = ".TH " + RoffArgument(Upper(name)) + " 1 " + RoffArgument(header.date) + " " +
                     RoffArgument(header.source) + " " + RoffArgument(header.manual) + "\n";
  // Neither hyphenated nor justified: command names, flags and addresses must read
  // (and copy) whole, and stretched spaces only make a terminal page harder to read.
  page += ".nh\n.ad l\n";
  // NAME is what whatis and apropos index: "name \- one line".
  std::string summary = cmd.short_desc.empty() ? cmd.name() : cmd.short_desc;
  page += ".SH NAME\n" + EscapeRoff(name) + " \\- " + EscapeRoff(summary) + "\n";
  page += ".SH SYNOPSIS\n.nf\n" + Synopsis(cmd) + ".fi\n";
  page += ".SH DESCRIPTION\n" + MarkdownToRoff(cmd.long_desc.empty() ? cmd.short_desc : cmd.long_desc);
  // EscapeRoff returns no final newline, so one is added here to put .fi on a line of its own.
  if (!cmd.example.empty()) page += ".SH EXAMPLES\n.RS 4\n.nf\n" + EscapeRoff(cmd.example) + "\n.fi\n.RE\n";
  if (auto local = cmd.LocalFlags(); AnyVisible(local)) {
    page += ".SH OPTIONS\n";
    AppendFlags(page, local);
  }
  if (auto inherited = cmd.InheritedFlags(); AnyVisible(inherited)) {
    page += ".SH \"OPTIONS INHERITED FROM PARENT COMMANDS\"\n";
    AppendFlags(page, inherited);
  }
  for (const ManSection& section : sections)
    page += ".SH " + RoffArgument(section.title) + "\n" + MarkdownToRoff(section.markdown);
  if (std::string see_also = SeeAlso(cmd); !see_also.empty()) page += ".SH \"SEE ALSO\"\n" + see_also + "\n";
  return ManPage{.name = name, .text = std::move(page)};
}

std::vector<ManPage> RenderManTree(cli::Command& root, const ManHeader& header,
                                   const std::vector<ManSection>& root_sections) {
  std::vector<ManPage> pages;
  // Kept apart from AddTree, which passes no extra sections. The root gets a page without being
  // put to the HasPage test.
  pages.push_back(RenderManPage(root, header, root_sections));
  for (cli::Command* child : ChildrenWithPages(root)) AddTree(*child, header, pages);
  return pages;
}

}  // namespace nv::manpages
