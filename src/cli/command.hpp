// The command tree: nested commands with local and persistent flags,
// argument rules, hooks, help and usage texts and shell completion. Its
// observable behaviour (help layout, messages, parsing and lookup rules) is
// that of the Go libraries cobra and pflag, because that is what users,
// scripts and the help texts of this program expect.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/completions.hpp"
#include "cli/flag.hpp"
#include "result/error.hpp"
#include "io/writer.hpp"

namespace nv::cli {

class Command;
using Args = std::vector<std::string>;
using RunFunc = std::function<Status(Command&, const Args&)>;
using ArgsRule = std::function<Status(const Command&, const Args&)>;

// Argument-count rules with cobra's messages.
ArgsRule NoArgs();         // `unknown command "x" for "<command path>"`
ArgsRule ArbitraryArgs();  // anything
ArgsRule ExactArgs(int n);        // "accepts %d arg(s), received %d"
ArgsRule MinimumNArgs(int n);     // "requires at least %d arg(s), only received %d"
ArgsRule MaximumNArgs(int n);     // "accepts at most %d arg(s), received %d"
ArgsRule RangeArgs(int min, int max);  // "accepts between %d and %d arg(s), received %d"

/// (command, positional arguments so far, the partial word) -> candidates.
using CompleteFunc = std::function<Completions(Command&, const Args&, std::string_view)>;

class Command {
 public:
  Command() = default;
  explicit Command(std::string use, std::string short_desc = {}, RunFunc run_func = {});
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  std::string use;  // usage string; the first word is the name ("describe {cluster-id}")
  std::string short_desc, long_desc, example, version;
  std::vector<std::string> aliases;
  bool hidden = false;
  bool silence_usage = false;  // a running command sets this so that its own errors print no usage
  bool disable_flags_in_use_line = false;  // no " [flags]" after the use line
  bool disable_flag_parsing = false;       // every argument, "-x" included, is positional
  ArgsRule args;  // empty: root with sub-commands rejects unknown words, others accept anything
  RunFunc run;    // empty: not runnable (a group), prints its help and succeeds
  // Hooks: the nearest ancestor's (or own) persistent_pre_run runs (only that one), then
  // pre_run, then run; none of them for --help, --version or a rejected command line.
  RunFunc pre_run, persistent_pre_run;
  CompleteFunc complete_args;  // optional candidates for positional arguments
  // Deferred set-up: flags and long texts that matter only once the command is looked at.
  // It runs once, from Prepare, so that a start which runs one command of many builds
  // the flags of that one only.
  std::function<void(Command&)> setup;

  std::string name() const;
  std::string CommandPath() const;  // names from the root down, space-separated
  std::string UseLine() const;      // "<parent path> <use> [flags]"
  std::string NameAndAliases() const;
  Command* parent() const { return parent_; }
  Command* Root();
  const Command* Root() const;

  Command& AddCommand(std::unique_ptr<Command> child);  // returns the child
  /// Sub-commands built only when this command's children are first looked at
  /// (found, listed, helped, completed, suggested), so that a start which runs
  /// one command does not build the commands of every other group. `add` runs
  /// once and appends after any child added directly; a second call adds to it.
  void DeferChildren(std::function<void(Command&)> add);
  /// Detaches a child and hands it back (nullptr when it is not a child).
  std::unique_ptr<Command> RemoveCommand(Command* child);
  /// A direct child by exact name or alias.
  Command* FindChild(std::string_view name_or_alias) const;
  /// Makes the command ready to be parsed, helped or completed: the ancestors first, then
  /// its deferred set-up, then the default --help flag (and --version on a root with a
  /// version) unless an own or inherited flag already has that name. Find prepares every
  /// command it reaches, so runs, help and completion never see an unprepared command;
  /// later calls do nothing.
  void Prepare();
  /// Walks down the sub-command words of `args`, skipping flags and their values, like
  /// cobra's Find: the deepest command reached and the remaining arguments (flags and
  /// positionals, command words removed). A command with sub-commands and no `args`
  /// rule (the root, a group) rejects an unknown word: `unknown command "x" for
  /// "root group"` with suggestions.
  /// `reached`, when given, is set to the deepest command found, also when the
  /// words after it are refused.
  Result<std::pair<Command*, Args>> Find(const Args& args, Command** reached = nullptr);
  /// In the order added.
  const std::vector<std::unique_ptr<Command>>& commands() const { return Children(); }
  /// Sorted by name, as help and completion list them.
  std::vector<Command*> SortedCommands() const;

  FlagSet& Flags() { return flags_; }                      // local flags
  const FlagSet& Flags() const { return flags_; }
  FlagSet& PersistentFlags() { return persistent_flags_; }  // inherited by descendants
  const FlagSet& PersistentFlags() const { return persistent_flags_; }
  /// Local, own persistent, then the ancestors' persistent flags, nearest first.
  const Flag* LookupFlag(std::string_view name) const;
  Flag* LookupFlag(std::string_view name);
  bool FlagChanged(std::string_view name) const;
  /// Help's "Flags:" section: local and own persistent flags, sorted.
  std::vector<const Flag*> LocalFlags() const;
  /// Help's "Global Flags:" section: ancestors' persistent flags not shadowed here, sorted.
  std::vector<const Flag*> InheritedFlags() const;

  /// Help and usage go to the nearest writer set with SetOut on the way to the root
  /// (standard output when none is).
  void SetOut(io::Writer* w) { out_ = w; }
  io::Writer& Out() const;

  using HelpFunc = std::function<void(Command&, const Args&)>;
  void SetHelpFunc(HelpFunc f) { help_func_ = std::move(f); }
  /// The effective help function: own, else the nearest ancestor's, else the default
  /// (writes HelpString() to Out()). Wrap it by getting it, then setting a new one.
  HelpFunc GetHelpFunc() const;
  /// Replaces the default `help` command (on the root, where Execute attaches it).
  void SetHelpCommand(std::unique_ptr<Command> help);
  /// The root's help command once attached (Execute), else nullptr.
  Command* help_command() const { return help_command_; }

  /// cobra's usage template: Usage:, Aliases:, Examples:, Available Commands:, Flags:,
  /// Global Flags:, Additional help topics:, and the "Use ... --help" line.
  std::string UsageString() const;
  /// cobra's help template: the long (else short) description trimmed, a blank line,
  /// then the usage text when the command is runnable or has sub-commands.
  std::string HelpString() const;
  /// Available sub-commands whose names are close to `typed` (Levenshtein distance of
  /// at most 2 ignoring case, or `typed` is a prefix).
  std::vector<std::string> SuggestionsFor(std::string_view typed) const;

  bool Runnable() const { return static_cast<bool>(run); }
  bool HasSubCommands() const { return !Children().empty(); }
  bool HasAvailableSubCommands() const;
  /// Shown in help lists: not hidden, not the help command, runnable or a non-empty group.
  bool IsAvailableCommand() const;
  /// A visible, non-runnable command without real sub-commands: a help topic.
  bool IsAdditionalHelpTopicCommand() const;

  /// Runs the command line (without the program name) from the root: finds the command,
  /// parses flags, checks arguments, runs the hooks and the command. Prints help, usage
  /// and --version text to Out(), never an error message: errors are returned. A command
  /// line rejected before the command runs prints the command's usage first (unless
  /// silence_usage is set on it or on the root), and so does an error from a hook or run.
  Status Execute(const Args& args);

 private:
  friend class FlagChain;
  bool HasAvailableFlags() const;
  int NamePadding() const;
  int CommandPathPadding() const;
  Status ExecuteFound(const Args& rest, const Args& all_args);
  Status RunHooksAndCommand(const Args& positional);
  Status ValidateRequiredFlags() const;
  void PrintUsageForError() const;
  void InitDefaultHelpCmd();
  void InitDefaultCompletionCmd();
  /// The children, the deferred ones built first.
  const std::vector<std::unique_ptr<Command>>& Children() const;

  Command* parent_ = nullptr;
  // Built on the first look at the children (DeferChildren), which may be
  // through a const command: the children are not part of its identity.
  mutable std::function<void(Command&)> add_children_;
  bool prepared_ = false;
  std::vector<std::unique_ptr<Command>> commands_;
  FlagSet flags_;
  FlagSet persistent_flags_;
  io::Writer* out_ = nullptr;
  HelpFunc help_func_;
  Command* help_command_ = nullptr;                // attached help command
  std::unique_ptr<Command> pending_help_command_;  // set by SetHelpCommand, attached by Execute
};

}  // namespace nv::cli
