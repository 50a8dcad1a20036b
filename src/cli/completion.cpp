// Shell completion: the `completion` command that prints the scripts, and the
// hidden request commands the scripts call back with the partial command line.
// The program answers with candidate lines and a directive, as cobra's
// `__complete` protocol does, so the scripts stay tiny and never go stale.
#include <algorithm>
#include <optional>
#include <string>

#include "cli/default_commands.hpp"
#include "cli/flag_parser.hpp"

namespace nv::cli {
namespace {

// The two request names differ in whether descriptions are printed after the candidates.
constexpr std::string_view kRequest = "__complete";
constexpr std::string_view kRequestNoDesc = "__completeNoDesc";

// Flag names for a partial word starting with '-': "--name" and, when the partial
// allows it, "-s". Flags already given are left out unless they repeat (lists).
void AddFlagCandidates(const Flag& f, std::string_view partial, std::vector<std::string>& lines) {
  if (f.hidden()) return;
  // Candidates have the form word, tab, description. CleanLine relies on that tab to cut the
  // description off.
  if (std::string name = "--" + f.name(); name.starts_with(partial)) lines.push_back(name + "\t" + f.usage());
  // The check for an empty shorthand matters: without one, s would be a bare "-", which matches
  // the partial "-". A partial "-" offers both forms, "--" just the long one and "-o" just the
  // short one.
  if (std::string s = "-" + f.shorthand(); !f.shorthand().empty() && s.starts_with(partial)) {
    lines.push_back(s + "\t" + f.usage());
  }
}

// Relies on changed(), so Collect must parse the flags already on the line before calling this.
Completions FlagCandidates(const Command& cmd, std::string_view partial) {
  Completions out;
  out.directive = kCompDirectiveNoFileComp;
  auto inherited = cmd.InheritedFlags();
  auto local = cmd.LocalFlags();
  // Required flags not yet given come first, and alone: they are what the line lacks.
  for (const auto* group : {&inherited, &local}) {
    for (const Flag* f : *group) {
      if (f->required() && !f->changed()) AddFlagCandidates(*f, partial, out.lines);
    }
  }
  // If no missing required flag fits the partial, the search goes on with the others. With
  // --region missing, "--" offers --region alone, while "--o" matches no required flag and can
  // still give --output.
  if (!out.lines.empty()) return out;
  for (const auto* group : {&inherited, &local}) {
    for (const Flag* f : *group) {
      // A flag that was already given is dropped unless it is a string list, which can sensibly be
      // given again.
      if (!f->changed() || f->type() == FlagType::StringList) AddFlagCandidates(*f, partial, out.lines);
    }
  }
  return out;
}

// The word being completed when it is the value of a flag: "--name=..." (or
// "-n=..."), or the word after a flag that takes one.
struct FlagValueWord {
  const Flag* flag = nullptr;  // nullptr: a flag we do not know, nothing to offer
  std::string_view prefix;     // "--name=" when the value sits in the same word
  std::string_view value;
};

// No result means that the word is not a flag's value and the caller should try other candidates.
// A result with a null flag means that it is a value, but of an unknown flag, so nothing else
// should be offered either.
std::optional<FlagValueWord> CompletingFlagValue(const FlagChain& chain, const Args& rest, std::string_view partial) {
  if (partial.starts_with("-")) {
    size_t eq = partial.find('=');
    // A word such as "--out" is still a flag name being typed, which FlagCandidates handles.
    if (eq == std::string_view::npos) return std::nullopt;
    // For "--output=js", eq is 8, so the name is the 6 characters from index 2, "output". A short
    // flag is accepted only with eq at 2, as in "-o=js"; "-ab=x" gives a null flag.
    const Flag* f = partial.starts_with("--") ? chain.Lookup(partial.substr(2, eq - 2))
                    : eq == 2                 ? chain.LookupShorthand(partial[1])
                                              : nullptr;
    // The prefix keeps the "=", and both parts are views into partial, so the result must not
    // outlive that string.
    return FlagValueWord{f, partial.substr(0, eq + 1), partial.substr(eq + 1)};
  }
  if (rest.empty()) return std::nullopt;
  const std::string& last = rest.back();
  // These last words expect no value after them: "--" ends the flags, a lone "-" is too short to
  // be a flag, a word without a dash is an argument, and one with "=" already has its value.
  if (last == "--" || last.size() < 2 || last[0] != '-' || last.find('=') != std::string::npos) return std::nullopt;
  // In a group of short flags the last letter is the one that can take the next word, so for "-vo"
  // it is "o" that is looked up.
  const Flag* f = last[1] == '-' ? chain.Lookup(std::string_view(last).substr(2)) : chain.LookupShorthand(last.back());
  // After an unknown flag, or one without a value such as a switch, the partial is treated as an
  // ordinary argument.
  if (f == nullptr || f->takes_no_value()) return std::nullopt;
  return FlagValueWord{f, {}, partial};
}

// The flag's own candidates, written as whole words ("--name=value" when the
// value shares the word), so that every shell replaces the word it was given.
Completions FlagValueCandidates(const FlagValueWord& word) {
  if (word.flag == nullptr || !word.flag->complete_values()) return {};
  // The completer is given the value without the "--name=" part. The prefix is put back
  // afterwards, so "json" becomes "--output=json".
  Completions c = word.flag->complete_values()(word.value);
  if (!word.prefix.empty())
    for (std::string& line : c.lines) line.insert(0, word.prefix);
  return c;
}

Completions Collect(Command& root, const Args& before, std::string_view partial) {
  Completions none;
  // Find takes the command words out of the complete words and leaves flags and arguments in rest.
  // If it meets an unknown word there is nothing sensible to offer, so the result is empty.
  auto found = root.Find(before);
  if (!found) return none;
  Command& cmd = *found->first;
  const Args& rest = found->second;
  FlagChain chain(cmd);
  // After "--" a word starting with "-" is an argument, so both flag branches below are switched
  // off.
  bool after_dash = std::ranges::find(rest, "--") != rest.end();
  // Has to come before ParseFlags: when the line ends in "-o", the value is the word still being
  // typed, and the parser would see a flag with its value missing.
  if (!after_dash && !cmd.disable_flag_parsing)
    if (auto value = CompletingFlagValue(chain, rest, partial)) return FlagValueCandidates(*value);
  Args positional = rest;
  if (!cmd.disable_flag_parsing) {
    // Parsing yields the arguments without the flags and also marks which flags were given, which
    // FlagCandidates needs. A line that does not parse gets no candidates.
    auto parsed = ParseFlags(chain, rest);
    if (!parsed) return none;
    positional = std::move(*parsed);
    if (!after_dash && partial.starts_with("-")) return FlagCandidates(cmd, partial);
  }
  Completions out;
  // Find has already consumed the command words, so anything left here is an argument, and a
  // subcommand can no longer follow.
  if (positional.empty()) {
    for (Command* sub : cmd.SortedCommands()) {
      // The help command gets an exception of its own, so it is offered even if IsAvailableCommand
      // does not count it.
      if (!sub->IsAvailableCommand() && sub != cmd.help_command()) continue;
      // Set before the name is compared, so a command with subcommands does not fall back to file
      // names just because none of them matches the partial.
      out.directive = kCompDirectiveNoFileComp;
      if (sub->name().starts_with(partial)) {
        out.lines.push_back(sub->name() + "\t" + sub->short_desc);
        continue;
      }
      // An alias is offered only when the name itself does not match ("ls" for "list").
      auto alias = std::ranges::find_if(sub->aliases, [&](const std::string& a) { return a.starts_with(partial); });
      // One alias per command at most, the first that fits, so the same command does not show up
      // several times.
      if (alias != sub->aliases.end()) out.lines.push_back(*alias + "\t" + sub->short_desc);
    }
  }
  if (cmd.complete_args) {
    Completions more = cmd.complete_args(cmd, positional, partial);
    out.lines.insert(out.lines.end(), more.lines.begin(), more.lines.end());
    // The command's own completer has the last word: its directive replaces the one set for
    // subcommands, while its lines are added after theirs.
    out.directive = more.directive;
  }
  return out;
}

// The output holds one candidate per line, so a description must not bring in a line break.
// Trimming comes last because it also removes the tab left by an empty description: "--region"
// followed by a tab becomes "--region".
std::string CleanLine(std::string line, bool with_descriptions) {
  if (size_t nl = line.find('\n'); nl != std::string::npos) line.resize(nl);
  if (!with_descriptions) {
    if (size_t tab = line.find('\t'); tab != std::string::npos) line.resize(tab);
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

// The returned function copies the span but not the values it points to, so the array and its
// strings must outlive the function. Static tables fit this.
FlagCompleteFunc FixedValues(std::span<const std::string_view> values) {
  return [values](std::string_view partial) {
    Completions out;
    out.directive = kCompDirectiveNoFileComp;
    for (std::string_view v : values)
      if (v.starts_with(partial)) out.lines.emplace_back(v);
    return out;
  };
}

// Offers no words of its own. The default directive leaves the shell free to complete file names,
// where FixedValues turns that off.
FlagCompleteFunc FileValues() {
  return [](std::string_view) { return Completions{{}, kCompDirectiveDefault}; };
}

bool IsCompleteRequestCommand(std::string_view word) { return word == kRequest || word == kRequestNoDesc; }

// The last argument is the word being typed and those before it are complete. After a space that
// word is an empty string, so "clusters" followed by "" asks for what can come below clusters,
// while "clusters" alone asks for words that start with it.
std::string CompletionOutput(Command& root, const Args& args, bool with_descriptions) {
  Args before = args;
  std::string partial;
  // back() and pop_back() are undefined on an empty vector. With no arguments the partial stays
  // empty and the root's subcommands are offered.
  if (!before.empty()) {
    partial = std::move(before.back());
    before.pop_back();
  }
  Completions c = Collect(root, before, partial);
  std::string out;
  for (auto& line : c.lines) out += CleanLine(std::move(line), with_descriptions) + "\n";
  // The directive line comes last and is written even when there are no candidates, so a reader
  // can always find it at the end.
  return out + ":" + std::to_string(c.directive) + "\n";
}

std::vector<std::unique_ptr<Command>> NewCompleteRequestCommands() {
  std::vector<std::unique_ptr<Command>> out;
  for (bool with_descriptions : {true, false}) {
    std::string name(with_descriptions ? kRequest : kRequestNoDesc);
    auto c = std::make_unique<Command>(name + " [command-line]",
                                       "Request shell completion choices for the specified command-line");
    c->long_desc = name + " is used by the shell completion scripts to request completion choices for the " +
                   "specified command-line.";
    c->hidden = true;
    c->disable_flags_in_use_line = true;
    c->disable_flag_parsing = true;  // the partial line is data, "-o" and "--help" included
    // The word being typed counts as an argument even when it is empty, so a valid request has at
    // least one.
    c->args = MinimumNArgs(1);
    c->run = [with_descriptions](Command& cmd, const Args& args) -> Status {
      // Starts from the root because the arguments are a command line for the whole program, not
      // for this hidden command.
      cmd.Out().Write(CompletionOutput(*cmd.Root(), args, with_descriptions));
      return {};
    };
    out.push_back(std::move(c));
  }
  return out;
}

namespace {

using ScriptFunc = std::string (*)(std::string_view, bool);

struct ShellInfo {
  const char* name;
  ScriptFunc script;
  const char* long_template;  // %s: the program name
};

// A static table, which matters because the setup functions in NewCompletionCommand keep
// references to its entries.
constexpr ShellInfo kShells[] = {
    {"bash", &BashCompletionScript,
     "Generate the autocompletion script for the bash shell.\n\n"
     "To load completions in your current shell session:\n\n\tsource <(%s completion bash)\n\n"
     "To load completions for every new session, execute once:\n\n"
     "#### Linux:\n\n\t%s completion bash > /etc/bash_completion.d/%s\n\n"
     "#### macOS:\n\n\t%s completion bash > $(brew --prefix)/etc/bash_completion.d/%s\n\n"
     "You will need to start a new shell for this setup to take effect.\n"},
    {"zsh", &ZshCompletionScript,
     "Generate the autocompletion script for the zsh shell.\n\n"
     "If shell completion is not already enabled in your environment you will need\n"
     "to enable it.  You can execute the following once:\n\n"
     "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n\n"
     "To load completions in your current shell session:\n\n\tsource <(%s completion zsh)\n\n"
     "To load completions for every new session, execute once:\n\n"
     "#### Linux:\n\n\t%s completion zsh > \"${fpath[1]}/_%s\"\n\n"
     "#### macOS:\n\n\t%s completion zsh > $(brew --prefix)/share/zsh/site-functions/_%s\n\n"
     "You will need to start a new shell for this setup to take effect.\n"},
    {"fish", &FishCompletionScript,
     "Generate the autocompletion script for the fish shell.\n\n"
     "To load completions in your current shell session:\n\n\t%s completion fish | source\n\n"
     "To load completions for every new session, execute once:\n\n"
     "\t%s completion fish > ~/.config/fish/completions/%s.fish\n\n"
     "You will need to start a new shell for this setup to take effect.\n"},
    {"powershell", &PowerShellCompletionScript,
     "Generate the autocompletion script for powershell.\n\n"
     "To load completions in your current shell session:\n\n"
     "\t%s completion powershell | Out-String | Invoke-Expression\n\n"
     "To load completions for every new session, add the output of the above command\n"
     "to your powershell profile.\n"},
};

// Replaces each "%s" with the program name, however many there are: the bash text has five and the
// powershell text one. It is not a printf format, so any other "%" is copied as it is, including
// one at the very end, where the length check stops the look at the next character.
std::string FillProgram(std::string_view text, const std::string& program) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
      out += program;
      // Skips the "s"; the loop's own increment then moves past the pair. The inserted name is not
      // scanned again, so a "%s" in it would stay as it is.
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// What the scripts complete, for `help completion` and the manual page.
constexpr std::string_view kWhatCompletes =
    "What completes:\n\n"
    "  Commands and flags, and after \"help\" the commands and help topics.\n"
    "  Fixed values: -o/--output-format (auto, json, yaml, table), agents setup --client (the agents),\n"
    "    the effect after \":\" in --taint (NoSchedule, PreferNoSchedule, NoExecute), and every\n"
    "    request flag whose help lists its allowed values (users update --status: active, inactive).\n"
    "  Local values: --profile (the profiles of the credentials file, their type as description);\n"
    "    file names for -f/--filename, --attachments, --ssh-key and --kubeconfig.\n"
    "  Ids from the service: an argument that names a cluster, fleet, user, invite, token, ticket,\n"
    "    attachment, repository, region, tag, filter, roadmap item, payment method or label completes\n"
    "    from the matching list, with its name as description (tag ids use the repository given\n"
    "    before them). Only with a token the active profile already holds: completion never logs\n"
    "    in, opens a browser or prompts. It answers within 1.5 seconds, with what it has by then\n"
    "    (a list that comes later is kept for the next Tab). Lists are kept in the cache folder for\n"
    "    completion-cache-ttl (60s); an older one is offered when a new one does not come in time.\n"
    "    Errors are shown only with --verbose.\n";

// For commands that take no arguments: it offers nothing and stops the shell from suggesting file
// names that NoArgs would reject.
Completions NoFileCompletions(Command&, const Args&, std::string_view) {
  return Completions{{}, kCompDirectiveNoFileComp};
}

}  // namespace

std::unique_ptr<Command> NewCompletionCommand(const Command& root) {
  // Copied into a string because the setup functions below run after this function has returned.
  const std::string program = root.name();
  auto completion =
      std::make_unique<Command>("completion", "Generate the autocompletion script for the specified shell");
  // Every run adds these commands; their long texts and flags are made only when looked at.
  completion->setup = [program](Command& c) {
    c.long_desc = "Generate the autocompletion script for " + program +
                  " for the specified shell.\nSee each sub-command's help for details on how to use the "
                  "generated script.\n\n" +
                  std::string(kWhatCompletes);
  };
  completion->args = NoArgs();
  completion->complete_args = NoFileCompletions;
  for (const ShellInfo& shell : kShells) {
    auto sub = std::make_unique<Command>(shell.name, std::string("Generate the autocompletion script for ") + shell.name);
    // The program name is captured by value, but shell by reference. That reference names an entry
    // of kShells, not the loop variable, so it stays valid after the loop.
    sub->setup = [program, &shell](Command& c) {
      c.long_desc = FillProgram(shell.long_template, program);
      // The run action below looks this flag up and uses the result without a null check, so setup
      // must have run before run does.
      c.Flags().AddBool("no-descriptions", "", false, "disable completion descriptions");
    };
    sub->args = NoArgs();
    sub->disable_flags_in_use_line = true;
    sub->complete_args = NoFileCompletions;
    // Stores the plain function pointer. The root's name is read when the command runs, whereas
    // the long text uses the name copied at creation.
    sub->run = [script = shell.script](Command& c, const Args&) -> Status {
      // The flag is negative while the script functions take a positive switch, hence the
      // inversion. Without the flag, descriptions are on.
      bool with_descriptions = !c.Flags().Lookup("no-descriptions")->bool_value();
      c.Out().Write(script(c.Root()->name(), with_descriptions));
      return {};
    };
    completion->AddCommand(std::move(sub));
  }
  return completion;
}

}  // namespace nv::cli
