// Man pages of a command tree, one per command a user can run or browse, as
// the generated-command clients ship them: name(1), name-group(1),
// name-group-command(1), each with NAME, SYNOPSIS, DESCRIPTION (the long help),
// EXAMPLES, OPTIONS, the options inherited from parent commands and SEE ALSO
// (the parent and the children).
#pragma once

#include <string>
#include <vector>

#include "cli/command.hpp"

namespace nv::manpages {

/// What the .TH line says besides the title: the date, where the program comes
/// from ("norvane 1.13.0") and the manual's name.
struct ManHeader {
  std::string date;
  std::string source;
  std::string manual;
};

struct ManPage {
  std::string name;  // "norvane-clusters-list": the file is name + ".1"
  std::string text;  // the roff source
};

/// A section of a page beyond what the command tree says (EXIT STATUS, FILES):
/// its title and its text in the help texts' Markdown.
struct ManSection {
  std::string title;
  std::string markdown;
};

/// "norvane-clusters-list" for `norvane clusters list`.
std::string ManPageName(const cli::Command& cmd);

/// The page of one command. Prepares it first: flags and long texts may be
/// deferred. `sections` come after the options, before SEE ALSO.
ManPage RenderManPage(cli::Command& cmd, const ManHeader& header, const std::vector<ManSection>& sections = {});

/// The pages of `root` and every descendant that help lists (hidden commands,
/// the help command and help topics left out), parents before children.
/// `root_sections` go on the root's page.
std::vector<ManPage> RenderManTree(cli::Command& root, const ManHeader& header,
                                   const std::vector<ManSection>& root_sections = {});

}  // namespace nv::manpages
