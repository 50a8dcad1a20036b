// The flag table of help texts, laid out exactly as pflag's FlagUsages does.
#include <string>
#include <utility>
#include <vector>

#include "cli/flag.hpp"

namespace nv::cli {

// A word in back quotes in the help text names the value (and loses its quotes
// there); otherwise the type name does, and bools show none.
std::pair<std::string, std::string> UnquoteUsage(const Flag& f) {
  const std::string& usage = f.usage();
  if (size_t i = usage.find('`'); i != std::string::npos) {
    if (size_t j = usage.find('`', i + 1); j != std::string::npos) {
      std::string name = usage.substr(i + 1, j - i - 1);
      return {name, usage.substr(0, i) + name + usage.substr(j + 1)};
    }
  }
  std::string name(f.type_name());
  if (name == "bool") name.clear();
  if (name == "float64") name = "float";
  return {name, usage};
}

bool DefaultIsZero(const Flag& f) {
  std::string def = f.default_text();
  switch (f.type()) {
    case FlagType::Bool: return def == "false";
    case FlagType::Int:
    case FlagType::Float: return def == "0";
    case FlagType::String: return def.empty();
    case FlagType::Duration: return def == "0" || def == "0s";
    case FlagType::StringList: return def == "[]";
  }
  return false;
}

std::string FlagUsages(const std::vector<const Flag*>& flags) {
  // Each line is "<names> <value name>" and the help text; the help texts start in one
  // column, two spaces past the longest left part plus one (pflag's deliberate off-by-one).
  std::vector<std::pair<std::string, std::string>> lines;
  size_t widest = 0;
  for (const Flag* f : flags) {
    if (f->hidden()) continue;
    std::string left = f->shorthand().empty() ? "      --" + f->name() : "  -" + f->shorthand() + ", --" + f->name();
    auto [value_name, usage] = UnquoteUsage(*f);
    if (!value_name.empty()) left += " " + value_name;
    if (!DefaultIsZero(*f)) {
      usage += f->type() == FlagType::String ? " (default " + Quote(f->default_text()) + ")"
                                             : " (default " + f->default_text() + ")";
    }
    widest = std::max(widest, left.size());
    lines.emplace_back(std::move(left), std::move(usage));
  }
  std::string out;
  const std::string continuation = "\n" + std::string(widest + 3, ' ');
  for (auto& [left, usage] : lines) {
    out += left;
    out.append(widest - left.size() + 3, ' ');
    // A multi-line help text continues in the help column.
    for (size_t pos = 0; (pos = usage.find('\n', pos)) != std::string::npos; pos += continuation.size()) {
      usage.replace(pos, 1, continuation);
    }
    out += usage;
    out.push_back('\n');
  }
  return out;
}

std::string FlagUsages(const FlagSet& set) { return FlagUsages(set.Sorted()); }

}  // namespace nv::cli
