// Help and usage texts, suggestions and the default `help` command. The layout
// is cobra's default help and usage templates, character for character.
#include <algorithm>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cli/default_commands.hpp"

namespace nv::cli {
namespace {

// Narrowest name column. "list" is filled with 7 blanks to reach it, and UsageString adds one more
// blank before the description.
constexpr size_t kMinPadding = 11;

// Removes blanks and the bytes from tab to carriage return, at the end only, so the indent of a
// flag table's first row survives.
std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || (s.back() >= '\t' && s.back() <= '\r'))) s.pop_back();
  return s;
}

// Counts bytes and never cuts: text wider than the column is returned whole.
std::string Rpad(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// Changes A to Z only, so the result does not depend on the locale and UTF-8 bytes pass through.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// Byte-wise edit distance, as cobra computes it.
size_t Levenshtein(std::string_view a, std::string_view b) {
  // row[j] is the distance between the first i bytes of a and the first j bytes of b. One row is
  // enough because the value about to be overwritten is saved first: "lsit" against "list" gives
  // 2, as a swap costs two replacements.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Read before row[j] is replaced, as it becomes the diagonal for the next column.
      size_t above = row[j];
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Filters its own copy of the list. When nothing but hidden flags remain the result is empty, and
// UsageString then leaves out the heading too.
std::vector<const Flag*> Visible(std::vector<const Flag*> flags) {
  std::erase_if(flags, [](const Flag* f) { return f->hidden(); });
  return flags;
}

// Go's %#q for a list of words: [`a` `b`], falling back to "..." for a word
// that cannot sit between back quotes.
std::string BackquotedList(const Args& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += " ";
    const std::string& w = words[i];
    bool plain = std::ranges::none_of(w, [](char c) {
      // Without the cast, bytes from 0x80 up could be negative where char is signed and would
      // count as control characters, sending UTF-8 words to Quote.
      unsigned char u = static_cast<unsigned char>(c);
      return c == '`' || (u < 0x20 && c != '\t') || u == 0x7f;
    });
    out += plain ? "`" + w + "`" : Quote(w);
  }
  return out + "]";
}

}  // namespace

// Siblings share one parent and so get the same width, which keeps the column straight although
// each row asks its own command. A root has no siblings and gets the minimum.
int Command::NamePadding() const {
  size_t widest = 0;
  // Hidden siblings count too: cobra measures every command ever added.
  if (parent_) {
    for (const auto& c : parent_->Children()) widest = std::max(widest, c->name().size());
  }
  return static_cast<int>(std::max(widest, kMinPadding));
}

// Measures full paths, since the help topic rows print paths instead of names.
int Command::CommandPathPadding() const {
  size_t widest = 0;
  if (parent_) {
    for (const auto& c : parent_->Children()) widest = std::max(widest, c->CommandPath().size());
  }
  return static_cast<int>(std::max(widest, kMinPadding));
}

std::vector<std::string> Command::SuggestionsFor(std::string_view typed) const {
  std::vector<std::string> out;
  std::string typed_lower = LowerAscii(typed);
  for (const auto& c : Children()) {
    if (!c->IsAvailableCommand()) continue;
    std::string lower = LowerAscii(c->name());
    // Up to two edits, or a typed beginning of the name, is close enough. Empty text is a
    // beginning of every name, so it yields all available children.
    if (Levenshtein(typed_lower, lower) <= 2 || lower.starts_with(typed_lower)) out.push_back(c->name());
  }
  return out;
}

// Each section brings its own leading line breaks, so a section that is left out leaves no gap.
std::string Command::UsageString() const {
  std::string out = "Usage:";
  const bool has_available_subs = HasAvailableSubCommands();
  if (Runnable()) out += "\n  " + UseLine();
  if (has_available_subs) out += "\n  " + CommandPath() + " [command]";
  if (!aliases.empty()) out += "\n\nAliases:\n  " + NameAndAliases();
  if (!example.empty()) out += "\n\nExamples:\n" + example;
  if (has_available_subs) {
    out += "\n\nAvailable Commands:";
    for (const Command* c : SortedCommands()) {
      // The help command is listed although it does not count as available.
      if (c->IsAvailableCommand() || c->name() == "help") {
        out += "\n  " + Rpad(c->name(), static_cast<size_t>(c->NamePadding())) + " " + c->short_desc;
      }
    }
  }
  // The table's closing line break is trimmed because the next section starts with two of its own,
  // which would otherwise leave two blank lines.
  if (auto local = Visible(LocalFlags()); !local.empty()) out += "\n\nFlags:\n" + TrimRight(FlagUsages(local));
  if (auto inherited = Visible(InheritedFlags()); !inherited.empty()) {
    out += "\n\nGlobal Flags:\n" + TrimRight(FlagUsages(inherited));
  }
  auto commands = SortedCommands();
  // Checked first so that the heading never appears without a row below it.
  if (std::ranges::any_of(commands, [](const Command* c) { return c->IsAdditionalHelpTopicCommand(); })) {
    out += "\n\nAdditional help topics:";
    for (const Command* c : commands) {
      if (c->IsAdditionalHelpTopicCommand()) {
        out += "\n  " + Rpad(c->CommandPath(), static_cast<size_t>(c->CommandPathPadding())) + " " + c->short_desc;
      }
    }
  }
  if (has_available_subs) {
    out += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  }
  return out + "\n";
}

// The long text wins over the short one. A command that neither runs nor has children, such as a
// help topic, shows its description alone.
std::string Command::HelpString() const {
  std::string out;
  const std::string& text = long_desc.empty() ? short_desc : long_desc;
  if (!text.empty()) out = TrimRight(text) + "\n\n";
  if (Runnable() || HasSubCommands()) out += UsageString();
  return out;
}

// `root` is read only while the text is built. The two lambdas capture nothing and look up the
// root through the command they are given, so they hold no reference to it.
std::unique_ptr<Command> NewDefaultHelpCommand(const Command& root) {
  auto help = std::make_unique<Command>("help [command]", "Help about any command");
  help->long_desc = "Help provides help for any command in the application.\nSimply type " + root.name() +
                    " help [path to command] for full details.";
  help->run = [](Command& c, const Args& args) -> Status {
    Command* top = c.Root();
    auto found = top->Find(args);
    if (!found) {
      // An unknown topic still returns success: the user gets the message and the root's usage,
      // not an error status.
      c.Out().Write("Unknown help topic " + BackquotedList(args) + "\n");
      top->Out().Write(top->UsageString());
      return {};
    }
    Command* target = found->first;
    // Goes through the target's help function rather than HelpString, so a function set for that
    // command is honoured.
    target->GetHelpFunc()(*target, {});
    return {};
  };
  help->complete_args = [](Command& c, const Args& args, std::string_view partial) {
    Completions out;
    // Set before the lookup, so an unknown path also keeps the shell from offering file names.
    out.directive = kCompDirectiveNoFileComp;
    auto found = c.Root()->Find(args);
    if (!found) return out;
    Command* target = found->first;
    for (Command* sub : target->SortedCommands()) {
      // The help command does not count as available, hence the second test that lets it be
      // offered.
      if ((sub->IsAvailableCommand() || sub == target->help_command()) && sub->name().starts_with(partial)) {
        out.lines.push_back(sub->name() + "\t" + sub->short_desc);
      }
    }
    return out;
  };
  return help;
}

}  // namespace nv::cli
