#include "cli/flag_parser.hpp"

#include <algorithm>

namespace nv::cli {

FlagChain::FlagChain(const Command& c) {
  auto add = [this](const FlagSet& s) {
    FlagSet* set = const_cast<FlagSet*>(&s);
    if (size_ < kInline && more_.empty()) {
      inline_[size_++] = set;
      return;
    }
    if (more_.empty()) more_.assign(inline_.begin(), inline_.begin() + static_cast<std::ptrdiff_t>(size_));
    more_.push_back(set);
  };
  add(c.flags_);
  add(c.persistent_flags_);
  for (const Command* p = c.parent_; p; p = p->parent_) add(p->persistent_flags_);
}

Flag* FlagChain::Lookup(std::string_view name) const {
  for (FlagSet* s : sets()) {
    if (Flag* f = s->Lookup(name)) return f;
  }
  return nullptr;
}

Flag* FlagChain::LookupShorthand(char c) const {
  for (FlagSet* s : sets()) {
    Flag* f = s->LookupShorthand(c);
    if (f && Lookup(f->name()) == f) return f;
  }
  return nullptr;
}

std::vector<Flag*> FlagChain::All() const {
  std::vector<Flag*> out;
  for (FlagSet* s : sets()) {
    for (Flag* f : s->InOrder()) {
      if (Lookup(f->name()) == f) out.push_back(f);
    }
  }
  std::ranges::sort(out, {}, &Flag::name);
  return out;
}

namespace {

std::unexpected<Error> ShortError(std::string_view what, char c, std::string_view shorthands) {
  // Go formats the byte with %q, which gives a rune literal: 'x'.
  return Fail(std::string(what) + ": '" + std::string(1, c) + "' in -" + std::string(shorthands));
}

// One "--name", "--name=value" or "--name value"; consumes the value from `rest`.
Status ParseLong(const FlagChain& flags, const std::string& s, Args& rest, size_t& next) {
  std::string_view name(s);
  name.remove_prefix(2);
  if (name.empty() || name[0] == '-' || name[0] == '=') return Fail("bad flag syntax: " + s);
  size_t eq = name.find('=');
  std::string_view key = name.substr(0, eq);
  Flag* f = flags.Lookup(key);
  if (!f) return Fail("unknown flag: --" + std::string(key));
  if (eq != std::string_view::npos) return f->Set(name.substr(eq + 1));
  if (f->takes_no_value()) return f->Set("true");
  if (next < rest.size()) return f->Set(rest[next++]);
  return Fail("flag needs an argument: " + s);
}

// "-abc", "-ovalue", "-o value", "-o=value": each letter is a flag until one takes a value.
Status ParseShort(const FlagChain& flags, const std::string& s, Args& rest, size_t& next) {
  std::string_view shorthands(s);
  shorthands.remove_prefix(1);
  while (!shorthands.empty()) {
    char c = shorthands[0];
    Flag* f = flags.LookupShorthand(c);
    if (!f) return ShortError("unknown shorthand flag", c, shorthands);
    std::string_view value;
    std::string_view after = shorthands.substr(1);
    if (shorthands.size() > 2 && shorthands[1] == '=') {
      value = shorthands.substr(2);
      after = {};
    } else if (f->takes_no_value()) {
      value = "true";
    } else if (shorthands.size() > 1) {
      value = shorthands.substr(1);
      after = {};
    } else if (next < rest.size()) {
      value = rest[next++];
    } else {
      return ShortError("flag needs an argument", c, shorthands);
    }
    if (auto st = f->Set(value); !st) return st;
    shorthands = after;
  }
  return {};
}

// pflag treats a flag as value-less only when it knows it as a bool; an unknown
// "--x" is assumed to take the next word, which is what cobra's lookups rely on.
bool LongTakesValue(const FlagChain& flags, std::string_view name) {
  const Flag* f = flags.Lookup(name);
  return !(f && f->takes_no_value());
}

bool ShortTakesValue(const FlagChain& flags, char c) {
  const Flag* f = flags.LookupShorthand(c);
  return !(f && f->takes_no_value());
}

// A flag word that consumes the next word as its value, judged without parsing.
bool ConsumesNext(const FlagChain& flags, const std::string& s) {
  if (s.find('=') != std::string::npos) return false;
  if (s.starts_with("--")) return LongTakesValue(flags, std::string_view(s).substr(2));
  return s.size() == 2 && s[0] == '-' && ShortTakesValue(flags, s[1]);
}

}  // namespace

Result<Args> ParseFlags(const FlagChain& flags, const Args& args) {
  Args positional;
  Args rest = args;
  size_t i = 0;
  while (i < rest.size()) {
    const std::string& s = rest[i++];
    if (s.size() < 2 || s[0] != '-') {
      positional.push_back(s);
      continue;
    }
    if (s == "--") {
      positional.insert(positional.end(), rest.begin() + static_cast<std::ptrdiff_t>(i), rest.end());
      break;
    }
    Status st = s[1] == '-' ? ParseLong(flags, s, rest, i) : ParseShort(flags, s, rest, i);
    if (!st) return std::unexpected(st.error());
  }
  return positional;
}

Args StripFlags(const Args& args, const FlagChain& flags) {
  Args commands;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") break;
    if (s.starts_with("-") && ConsumesNext(flags, s)) {
      // cobra stops here when at most one word follows: "--flag value" at the very end.
      if (args.size() - (i + 1) <= 1) break;
      ++i;
      continue;
    }
    if (!s.empty() && s[0] != '-') commands.push_back(s);
  }
  return commands;
}

Args ArgsMinusFirstX(const Args& args, std::string_view x, const FlagChain& flags) {
  for (size_t pos = 0; pos < args.size(); ++pos) {
    const std::string& s = args[pos];
    if (s == "--") break;
    if (s.starts_with("-") && ConsumesNext(flags, s)) {
      ++pos;
      continue;
    }
    if (!s.starts_with("-") && s == x) {
      Args out(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(pos));
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(pos) + 1, args.end());
      return out;
    }
  }
  return args;
}

}  // namespace nv::cli
