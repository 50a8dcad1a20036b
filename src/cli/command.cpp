/*
 * Builds the command tree and carries a command line through it. Execute works on the root: it
 * attaches the help and completion commands, lets Find walk down to the target, preparing each
 * command it reaches, and passes the remaining words to ExecuteFound, which parses flags, checks
 * arguments and runs the hooks and the command. A parent owns its children, while parent_ is a
 * plain back pointer that the searches for writers, help functions and hooks climb. Lookups reach
 * the children through Children(), since commands_ alone would miss deferred ones.
 */
#include "cli/command.hpp"

#include <algorithm>
#include <ranges>
#include <stdexcept>
#include <utility>

#include "cli/default_commands.hpp"
#include "cli/flag_parser.hpp"

namespace nv::cli {

Command::Command(std::string use_line, std::string short_text, RunFunc run_func)
    : use(std::move(use_line)), short_desc(std::move(short_text)), run(std::move(run_func)) {}

// Without a space find gives npos, and substr then returns the whole string.
std::string Command::name() const { return use.substr(0, use.find(' ')); }

std::string Command::CommandPath() const { return parent_ ? parent_->CommandPath() + " " + name() : name(); }

std::string Command::UseLine() const {
  std::string line = parent_ ? parent_->CommandPath() + " " + use : use;
  if (!disable_flags_in_use_line && HasAvailableFlags() && line.find("[flags]") == std::string::npos) {
    line += " [flags]";
  }
  return line;
}

std::string Command::NameAndAliases() const {
  std::string out = name();
  for (const auto& a : aliases) out += ", " + a;
  return out;
}

Command* Command::Root() { return parent_ ? parent_->Root() : this; }
const Command* Command::Root() const { return parent_ ? parent_->Root() : this; }

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  if (!child || child.get() == this) throw std::logic_error("a command cannot be its own child");
  // Set before the move, which leaves child empty. The reference returned below stays valid as
  // commands_ grows, because the vector holds pointers.
  child->parent_ = this;
  commands_.push_back(std::move(child));
  return *commands_.back();
}

void Command::DeferChildren(std::function<void(Command&)> add) {
  if (add_children_) {
    // Both callbacks are moved into the lambda before `add` is overwritten, and run in the order
    // they were registered.
    add = [first = std::move(add_children_), next = std::move(add)](Command& c) {
      first(c);
      next(c);
    };
  }
  add_children_ = std::move(add);
}

// Returns the live vector, so adding or removing a command while looping over it invalidates the
// loop's iterators.
const std::vector<std::unique_ptr<Command>>& Command::Children() const {
  // The callback is taken out of add_children_ before it runs, so if it looks at the children
  // itself it finds no callback and does not recurse.
  if (add_children_) {
    // Commands are made as mutable objects (AddCommand owns them); only the
    // look at them is const.
    std::exchange(add_children_, nullptr)(const_cast<Command&>(*this));  // NOLINT(cppcoreguidelines-pro-type-const-cast): see above
  }
  return commands_;
}

std::unique_ptr<Command> Command::RemoveCommand(Command* child) {
  Children();
  auto it = std::ranges::find_if(commands_, [child](const auto& c) { return c.get() == child; });
  if (it == commands_.end()) return nullptr;
  // Moved out before the erase, which would otherwise destroy the command the caller is to
  // receive.
  std::unique_ptr<Command> out = std::move(*it);
  commands_.erase(it);
  out->parent_ = nullptr;
  // help_command_ does not own its command, so it would dangle once the caller drops the detached
  // one.
  if (help_command_ == child) help_command_ = nullptr;
  return out;
}

Command* Command::FindChild(std::string_view name_or_alias) const {
  for (const auto& c : Children()) {
    // The comparison is exact, including case; if two children match, the one added first wins.
    if (c->name() == name_or_alias || std::ranges::find(c->aliases, name_or_alias) != c->aliases.end()) {
      return c.get();
    }
  }
  return nullptr;
}

std::vector<Command*> Command::SortedCommands() const {
  std::vector<Command*> out;
  for (const auto& c : Children()) out.push_back(c.get());
  std::ranges::stable_sort(out, {}, [](const Command* c) { return c->name(); });
  return out;
}

Result<std::pair<Command*, Args>> Command::Find(const Args& args, Command** reached) {
  Command* c = this;
  Args rest = args;
  // Each round takes one command word. From the root, `auth use-profile ci` reaches `auth`, then
  // `use-profile`; `ci` names no child there, so the loop ends with `ci` left in rest.
  while (true) {
    // Has to precede StripFlags, which needs the command's flags registered to tell a flag's value
    // from a command word.
    c->Prepare();
    FlagChain chain(*c);
    Args words = StripFlags(rest, chain);
    if (words.empty()) break;
    Command* next = c->FindChild(words[0]);
    if (!next) break;
    rest = ArgsMinusFirstX(rest, words[0], chain);
    c = next;
  }
  // Set before the refusal below, so that Execute can print the usage of the command whose word
  // was rejected.
  if (reached != nullptr) *reached = c;
  // A command with subcommands and no argument rule of its own takes no word but
  // a subcommand's: anything else is a typo, an error a script can see (a help
  // page and success would hide it). Called alone, it shows its help.
  if (!c->args && c->HasSubCommands()) {
    Args words = StripFlags(rest, FlagChain(*c));
    if (!words.empty()) {
      std::string message = "unknown command " + Quote(words[0]) + " for " + Quote(c->CommandPath());
      if (auto suggestions = c->SuggestionsFor(words[0]); !suggestions.empty()) {
        message += "\n\nDid you mean this?\n";
        for (const auto& s : suggestions) message += "\t" + s + "\n";
      }
      return Fail(std::move(message));
    }
  }
  return std::pair<Command*, Args>(c, std::move(rest));
}

const Flag* Command::LookupFlag(std::string_view flag_name) const { return FlagChain(*this).Lookup(flag_name); }
Flag* Command::LookupFlag(std::string_view flag_name) { return FlagChain(*this).Lookup(flag_name); }

bool Command::FlagChanged(std::string_view flag_name) const {
  const Flag* f = LookupFlag(flag_name);
  return f && f->changed();
}

std::vector<const Flag*> Command::LocalFlags() const {
  std::vector<const Flag*> out = flags_.InOrder();
  for (const Flag* f : persistent_flags_.InOrder()) {
    // A local flag hides an own persistent flag of the same name, so the name is listed once.
    if (!flags_.Lookup(f->name())) out.push_back(f);
  }
  std::ranges::sort(out, {}, &Flag::name);
  return out;
}

std::vector<const Flag*> Command::InheritedFlags() const {
  std::vector<const Flag*> out;
  for (const Flag* f : FlagChain(*this).All()) {
    if (!flags_.Lookup(f->name()) && !persistent_flags_.Lookup(f->name())) out.push_back(f);
  }
  return out;
}

bool Command::HasAvailableFlags() const {
  return std::ranges::any_of(FlagChain(*this).All(), [](const Flag* f) { return !f->hidden(); });
}

io::Writer& Command::Out() const {
  for (const Command* c = this; c; c = c->parent_) {
    if (c->out_) return *c->out_;
  }
  // Static, so that the returned reference stays valid after the call; descriptor 1 is standard
  // output.
  static io::FdWriter standard_output(1, 0);
  return standard_output;
}

// Returned by value, so a wrapper can keep the current function and then install itself without
// calling itself.
Command::HelpFunc Command::GetHelpFunc() const {
  for (const Command* c = this; c; c = c->parent_) {
    if (c->help_func_) return c->help_func_;
  }
  return [](Command& c, const Args&) { c.Out().Write(c.HelpString()); };
}

void Command::SetHelpCommand(std::unique_ptr<Command> help) { pending_help_command_ = std::move(help); }

bool Command::HasAvailableSubCommands() const {
  return std::ranges::any_of(Children(), [](const auto& c) { return c->IsAvailableCommand(); });
}

bool Command::IsAvailableCommand() const {
  if (hidden) return false;
  if (parent_ && parent_->help_command_ == this) return false;
  // A group counts through its children, at any depth: one whose children are all hidden is not
  // listed.
  return Runnable() || HasAvailableSubCommands();
}

bool Command::IsAdditionalHelpTopicCommand() const {
  if (Runnable() || hidden) return false;
  // all_of is true for an empty list, so a visible command with neither a run function nor
  // children is a help topic.
  return std::ranges::all_of(Children(), [](const auto& c) { return c->IsAdditionalHelpTopicCommand(); });
}

// ---- execution ----

void Command::InitDefaultHelpCmd() {
  if (!HasSubCommands() && !help_command_) return;
  // Replaces a help command attached by an earlier Execute. RemoveCommand clears help_command_,
  // and the next line sets it to the new one.
  if (pending_help_command_) {
    if (help_command_) RemoveCommand(help_command_);
    help_command_ = &AddCommand(std::move(pending_help_command_));
  } else if (!help_command_) {
    help_command_ = &AddCommand(NewDefaultHelpCommand(*this));
  }
}

void Command::InitDefaultCompletionCmd() {
  bool real_children = false;
  for (const auto& c : Children()) {
    // On a second Execute this finds the command added by the first, so it is not added twice.
    if (c->name() == "completion" || std::ranges::find(c->aliases, "completion") != c->aliases.end()) return;
    // The help command does not count as a real child, which is why InitDefaultHelpCmd has to run
    // first and set help_command_.
    real_children = real_children || c.get() != help_command_;
  }
  // A lone completion command would turn a leaf root into a group that rejects its arguments.
  if (real_children) AddCommand(NewCompletionCommand(*this));
}

void Command::Prepare() {
  if (prepared_) return;
  // The ancestors' persistent flags must exist before the checks below can see whether `help` or
  // the shorthand `h` is already taken.
  if (parent_) parent_->Prepare();
  // Set before setup runs, so a setup that leads back to Prepare returns at once.
  prepared_ = true;
  if (setup) std::exchange(setup, nullptr)(*this);
  FlagChain chain(*this);
  if (!chain.Lookup("help")) {
    // If another flag already uses `h`, --help is still added, but without a shorthand.
    flags_.AddBool("help", chain.LookupShorthand('h') ? "" : "h", false, "help for " + name());
  }
  if (!parent_ && !version.empty() && !chain.Lookup("version")) {
    flags_.AddBool("version", chain.LookupShorthand('v') ? "" : "v", false, "version for " + name());
  }
}

Status Command::Execute(const Args& argv) {
  if (parent_) return Root()->Execute(argv);
  InitDefaultHelpCmd();
  InitDefaultCompletionCmd();
  // The completion request commands exist only while the shell calls them, so that
  // they never change what a normal command line finds.
  std::vector<Command*> request_commands;
  // A command of the same name already in the tree takes precedence over the temporary one.
  if (!argv.empty() && IsCompleteRequestCommand(argv[0]) && !FindChild(argv[0])) {
    for (auto& c : NewCompleteRequestCommands()) request_commands.push_back(&AddCommand(std::move(c)));
  }

  Status result;
  Command* reached = this;
  if (auto found = Find(argv, &reached); !found) {
    reached->PrintUsageForError();
    result = Fail(found.error());
  } else {
    auto& [cmd, rest] = *found;
    result = cmd->ExecuteFound(rest, argv);
    if (!result) cmd->PrintUsageForError();
  }
  // Reached on success and failure alike, and after `found` is gone, since that may point to a
  // command destroyed here.
  for (Command* c : request_commands) RemoveCommand(c);
  return result;
}

Status Command::ExecuteFound(const Args& rest, const Args& all_args) {
  Args positional = rest;
  // With flag parsing disabled, --help and --version are not handled here and reach the command as
  // plain arguments.
  if (!disable_flag_parsing) {
    auto parsed = ParseFlags(FlagChain(*this), rest);
    if (!parsed) return Fail(parsed.error());
    positional = std::move(*parsed);
    const Flag* help = LookupFlag("help");
    // A command may define its own `help` flag of another type, so the type is checked before the
    // value is read as a bool.
    if (help && help->type() == FlagType::Bool && help->bool_value()) {
      GetHelpFunc()(*this, all_args);
      return {};
    }
    const Flag* version_flag = version.empty() ? nullptr : LookupFlag("version");
    if (version_flag && version_flag->type() == FlagType::Bool && version_flag->bool_value()) {
      Out().Write(name() + " version " + version + "\n");
      return {};
    }
  }
  if (!Runnable()) {
    GetHelpFunc()(*this, all_args);
    return {};
  }
  // An empty std::function throws when called, so ArbitraryArgs stands in for a missing rule.
  if (auto st = (args ? args : ArbitraryArgs())(*this, positional); !st) return st;
  return RunHooksAndCommand(positional);
}

Status Command::RunHooksAndCommand(const Args& positional) {
  for (Command* p = this; p; p = p->parent_) {
    if (p->persistent_pre_run) {
      // The hook may belong to an ancestor but receives *this, the command being run.
      if (auto st = p->persistent_pre_run(*this, positional); !st) return st;
      break;
    }
  }
  if (pre_run) {
    if (auto st = pre_run(*this, positional); !st) return st;
  }
  // Checked after the hooks, so a failing hook is reported before a missing flag.
  if (auto st = ValidateRequiredFlags(); !st) return st;
  return run(*this, positional);
}

Status Command::ValidateRequiredFlags() const {
  if (disable_flag_parsing) return {};
  std::string missing;
  for (const Flag* f : FlagChain(*this).All()) {
    // The separator closes one quote and opens the next, and the message adds the outer pair: `a`
    // and `b` give required flag(s) "a", "b" not set.
    if (f->required() && !f->changed()) missing += (missing.empty() ? "" : "\", \"") + f->name();
  }
  if (missing.empty()) return {};
  return Fail("required flag(s) \"" + missing + "\" not set");
}

void Command::PrintUsageForError() const {
  // Read when the error occurs, so a run function that sets silence_usage on its command silences
  // its own failure but not an earlier flag or argument error.
  if (silence_usage || Root()->silence_usage) return;
  // cobra prints the usage with Println: the text ends in a blank line.
  Out().Write(UsageString() + "\n");
}

}  // namespace nv::cli
