// Writes the man pages of the program's command tree (norvane.1,
// norvane-clusters.1, ...) into a folder; scripts/package.sh runs it when it
// builds the Debian package. A build-time tool rather than a hidden command:
// the shipped program carries no page renderer, and the pages come from the
// very tree the program builds at start.
//
//   norvane-man-pages OUT_DIR DATE
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/help_pages.hpp"
#include "app/main_flow.hpp"
#include "app/manual_sections.hpp"
#include "cli/default_commands.hpp"
#include "config/init.hpp"
#include "manpages/man_page.hpp"
#include "sys/file_io.hpp"

namespace {

// The introduction page (what `norvane --help` shows above the command list),
// without its title, which the page's NAME line says, and without its last
// heading, which introduces the command list that SEE ALSO is here.
std::string RootDescription(const nv::config::Store& config) {
  std::string text = nv::config::substituteAppTokens(nv::app::IntroductionPage(), config);
  if (text.starts_with("# ")) text.erase(0, text.find('\n') + 1);
  if (size_t last = text.rfind("\n## "); last != std::string::npos) {
    size_t end = text.find('\n', last + 1);
    if (end == std::string::npos || end + 1 == text.size()) text.erase(last + 1);
  }
  return text;
}

std::vector<nv::manpages::ManSection> ProgramSections() {
  std::vector<nv::manpages::ManSection> sections;
  for (auto& s : nv::app::ProgramManualSections()) sections.push_back({std::move(s.title), std::move(s.markdown)});
  return sections;
}

// docker-credential-norvane(1): the program started under the helper's name,
// whose verbs are the hidden credential command's; a page of its own, since
// the program's would not say how Docker calls it.
nv::manpages::ManPage HelperPage(nv::cli::Command& root, const nv::manpages::ManHeader& header) {
  nv::cli::Command* group = root.FindChild("docker-credential-helper");
  std::string verbs, commands;
  if (group != nullptr) {
    for (nv::cli::Command* verb : group->SortedCommands()) {
      if (!verb->IsAvailableCommand()) continue;
      verbs += (verbs.empty() ? "" : "|") + verb->name();
      commands += "- `" + verb->name() + "`: " + verb->short_desc + "\n";
    }
  }
  nv::cli::Command helper("docker-credential-norvane " + verbs, "Docker credential helper for Norvane Container Registry",
                          [](nv::cli::Command&, const nv::cli::Args&) -> nv::Status { return {}; });
  helper.long_desc = nv::app::CredentialHelperDescription();
  return nv::manpages::RenderManPage(
      helper, header,
      {{"COMMANDS", commands}, {"SEE ALSO", "**norvane-auth-configure-docker**(1), **norvane**(1)\n"}});
}

nv::Status WritePages(const std::string& out_dir, const std::string& date) {
  // A fixed environment: the pages must not depend on who builds them. HOME as
  // "~" makes the paths the help texts mention read as every user's own.
  nv::sys::MapEnvironment env{{"HOME", "~"}};
  nv::io::StringWriter out, err;
  nv::io::StringReader in("");
  nv::app::App app(nv::app::AppSettings{.cache_enabled = false},
                   nv::app::World{.env = &env, .streams = {.in = &in, .out = &out, .err = &err}});
  if (auto st = nv::app::Start(app, "norvane"); !st) return st;
  nv::cli::Command& root = app.root();
  // Added by the tree itself when it runs a command line; the pages document it too.
  root.AddCommand(nv::cli::NewCompletionCommand(root));
  root.short_desc = "Manage your Norvane organization from the command line";
  root.long_desc = RootDescription(app.config());

  nv::manpages::ManHeader header{
      .date = date, .source = "norvane " + app.settings().version, .manual = "Norvane Manual"};
  if (auto made = nv::sys::MkdirAll(out_dir, 0755); !made) return made;
  std::vector<nv::manpages::ManPage> pages = nv::manpages::RenderManTree(root, header, ProgramSections());
  pages.push_back(HelperPage(root, header));
  for (const auto& page : pages) {
    if (auto st = nv::sys::WriteFileAtomic(out_dir + "/" + page.name + ".1", page.text); !st)
      return nv::Fail(st.error().Wrap("writing the page " + page.name));
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 2) {
    std::string usage = "usage: norvane-man-pages OUT_DIR DATE\n";
    (void)!write(STDERR_FILENO, usage.data(), usage.size());
    return 2;
  }
  if (auto st = WritePages(args[0], args[1]); !st) {
    std::string text = "norvane-man-pages: " + st.error().text() + "\n";
    (void)!write(STDERR_FILENO, text.data(), text.size());
    return 1;
  }
  return 0;
}
