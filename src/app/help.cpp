/*
 * Serves help for the root and through the `help` command, either as a stored Markdown page or as
 * a command's own help. InstallHelpCommand sets up both routes: the command tries the topic table
 * first and otherwise calls the help function of the command it finds, while the wrapped help
 * function puts the introduction ahead of the root's own help. Both print pages through ShowPage,
 * which fills in tokens before the text is highlighted.
 */
#include "app/help.hpp"

#include <algorithm>
#include <array>

#include "app/help_pages.hpp"
#include "config/init.hpp"
#include "output/highlight.hpp"

namespace nv::app {

namespace {

struct Topic {
  std::string_view name;
  std::string_view (*page)();
  std::string_view summary;  // the completion's description
};
constexpr std::array<Topic, 4> kTopics{{
    {"config", ConfigPage, "Where settings come from"},
    {"input", InputPage, "Request bodies, named flags and full-replace updates"},
    {"automation", AutomationPage, "Output formats, errors, exit codes and authentication for scripts"},
    {"registry", RegistryPage, "Registry authentication for Docker"},
}};

// `help <Tab>`: the commands below the words given, and at the top the topics too.
cli::Completions HelpCandidates(cli::Command& help, const cli::Args& args, std::string_view partial) {
  cli::Completions out;
  out.directive = cli::kCompDirectiveNoFileComp;
  auto found = help.Root()->Find(args);
  if (!found) return out;
  cli::Command* target = found->first;
  // The help command is let through by identity, so it is offered even when IsAvailableCommand is
  // false for it.
  for (cli::Command* sub : target->SortedCommands())
    if ((sub->IsAvailableCommand() || sub == target->help_command()) && sub->name().starts_with(partial))
      out.lines.push_back(sub->name() + "\t" + sub->short_desc);
  // Topics are offered only for the first word, since `help` matches a topic only when it is the
  // sole argument.
  if (args.empty())
    for (const Topic& t : kTopics)
      if (t.name.starts_with(partial)) out.lines.push_back(std::string(t.name) + "\t" + std::string(t.summary));
  return out;
}

std::string PadRight(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty, or the loop would not end.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

constexpr std::string_view kHelpLong =
    R"(Help is available for every command: run "help" followed by the command's name, or add --help to any command.

Four topics explain behaviour that is not tied to one command:

  config       Where settings come from: command options, environment variables and configuration files.
  input        Request bodies, named flags and full-replace updates.
  automation   Output formats, errors, exit codes and authentication for scripts.
  registry     Registry authentication for Docker.)";

}  // namespace

std::string GlobalOptionTable(const cli::Command& root) {
  std::vector<const cli::Flag*> flags;
  for (const cli::Flag* f : root.PersistentFlags().Sorted())
    if (f->name() != "help" && f->name() != "version") flags.push_back(f);
  std::string out = "Name            | Type     | Description\n--------------- | -------- | -----------";
  for (const cli::Flag* f : flags) {
    out += "\n";
    // The width of 15 matches the dashes above: `verbose` with its backquotes takes 9 bytes, so 6
    // spaces follow. A longer name is not cut and pushes its row out.
    out += PadRight("`" + f->name() + "`", 15);
    out += " | `";
    out += PadRight(std::string(f->type_name()) + "`", 7);
    out += " | ";
    out += f->usage();
  }
  return out;
}

void ShowPage(std::string_view page, const config::Store& config, bool color, io::Writer& out,
              const cli::Command* flags_of) {
  std::string text = config::substituteAppTokens(page, config);
  // Runs after token substitution, so a token inside a flag's usage text stays as written.
  if (flags_of != nullptr) ReplaceAll(text, "$flags", GlobalOptionTable(*flags_of));
  out.Write(output::Markdown(text, color));
  out.Write("\n");
}

void InstallHelpCommand(cli::Command& root, const config::Store& config, bool color) {
  auto help = std::make_unique<cli::Command>();
  help->use = "help [command | topic]";
  help->short_desc = "Show help for a command, or a CLI topic (config, input, automation, registry)";
  help->long_desc = std::string(kHelpLong);
  // The store is held by reference and must outlive the command tree.
  help->run = [&config, color](cli::Command& cmd, const cli::Args& args) -> Status {
    cli::Command* root = cmd.Root();
    if (args.size() == 1) {
      for (const Topic& t : kTopics) {
        if (args[0] == t.name) {
          ShowPage(t.page(), config, color, root->Out(), t.name == "config" ? root : nullptr);
          return {};
        }
      }
    }
    cli::Command* target = root;
    // Without a match the root stays the target, so its help is shown and the status is still
    // success.
    if (auto found = root->Find(args); found && found->first != nullptr)
      target = found->first;
    target->GetHelpFunc()(*target, args);
    return {};
  };
  help->complete_args = HelpCandidates;
  root.SetHelpCommand(std::move(help));

  // Taken before SetHelpFunc, so that the wrapper calls the earlier function and not itself.
  cli::Command::HelpFunc layer_help = root.GetHelpFunc();
  root.SetHelpFunc([&config, color, layer_help](cli::Command& cmd, const cli::Args& args) {
    if (cmd.parent() == nullptr) {
      ShowPage(IntroductionPage(), config, color, cmd.Out());
      // Clearing these changes the root command itself, so both texts stay empty for the rest of
      // the run.
      cmd.short_desc.clear();
      cmd.long_desc.clear();
    }
    layer_help(cmd, args);
  });
}

}  // namespace nv::app
