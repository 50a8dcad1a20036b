/*
 * Holds command-line options as typed values: text given to a flag goes through the parser for its
 * type and lands in a variant whose active alternative is the flag's type. Two visitors turn the
 * current value or the default back into text or into a document value. Setting a flag also marks
 * it changed, and list flags use that mark to tell their default from values already given. A set
 * owns its flags on the heap, and the typed adders share one checked insertion, so references
 * handed out stay valid while the set grows.
 */
#include "cli/flag.hpp"

#include <algorithm>
#include <stdexcept>

#include "cli/flag_value_text.hpp"

namespace nv::cli {
namespace {

// The visitor needs one overload per alternative of Storage; a new alternative without one doesn't
// compile. Lists are written as one CSV record in brackets: the items a and b give "[a,b]".
std::string StorageText(const Flag::Storage& s) {
  struct Visitor {
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return FormatGoFloat(d); }
    std::string operator()(const std::string& str) const { return str; }
    std::string operator()(std::chrono::nanoseconds d) const { return FormatGoDuration(d); }
    std::string operator()(const std::vector<std::string>& l) const { return "[" + WriteCsvRecord(l) + "]"; }
  };
  return std::visit(Visitor{}, s);
}

// Keeps the type where it can: numbers and bools stay what they are and a list keeps its items in
// order. A duration goes out as its Go text, not as a count of nanoseconds.
doc::Value StorageValue(const Flag::Storage& s) {
  struct Visitor {
    doc::Value operator()(bool b) const { return doc::Value(b); }
    doc::Value operator()(int64_t i) const { return doc::Value(i); }
    doc::Value operator()(double d) const { return doc::Value(d); }
    doc::Value operator()(const std::string& str) const { return doc::Value(str); }
    doc::Value operator()(std::chrono::nanoseconds d) const { return doc::Value(FormatGoDuration(d)); }
    doc::Value operator()(const std::vector<std::string>& l) const {
      doc::List list;
      list.reserve(l.size());
      for (const auto& item : l) list.emplace_back(item);
      return doc::Value(std::move(list));
    }
  };
  return std::visit(Visitor{}, s);
}

}  // namespace

// `def` is copied into value_ before it is moved into default_. Members are initialized in the
// order the class declares them, so value_ must stay declared ahead of default_; otherwise it
// would be copied from a moved-from object.
Flag::Flag(std::string name, std::string shorthand, std::string usage, Storage def, bool split_commas)
    : name_(std::move(name)),
      shorthand_(std::move(shorthand)),
      usage_(std::move(usage)),
      value_(def),
      default_(std::move(def)),
      split_commas_(split_commas) {}

// Both kinds of list share one FlagType, so split_commas_ decides between their two names. The
// switch has no default label, which lets compilers warn when an enumerator is left out.
std::string_view Flag::type_name() const {
  switch (type()) {
    case FlagType::Bool: return "bool";
    case FlagType::Int: return "int";
    case FlagType::Float: return "float64";
    case FlagType::String: return "string";
    case FlagType::Duration: return "duration";
    case FlagType::StringList: return split_commas_ ? "strings" : "stringArray";
  }
  return "";
}

doc::Value Flag::value() const { return StorageValue(value_); }
doc::Value Flag::default_value() const { return StorageValue(default_); }
std::string Flag::default_text() const { return StorageText(default_); }
std::string Flag::value_text() const { return StorageText(value_); }

// Replaces any function set earlier. Returns the flag itself, like the Mark methods, so calls can
// be chained onto the Add methods of FlagSet.
Flag& Flag::CompleteWith(FlagCompleteFunc complete) {
  complete_ = std::move(complete);
  return *this;
}

Flag& Flag::MarkHidden() {
  hidden_ = true;
  return *this;
}

// Only records the mark; neither Set nor the set's lookups act on it.
Flag& Flag::MarkRequired() {
  required_ = true;
  return *this;
}

// Shorthand "o" with name "output-format" gives "-o, --output-format"; without a shorthand,
// "region" gives "--region".
std::string Flag::DisplayName() const {
  return shorthand_.empty() ? "--" + name_ : "-" + shorthand_ + ", --" + name_;
}

// Each parser writes to a local first and a failure returns before value_ or changed_ is touched,
// so a bad argument leaves the flag as it was.
Status Flag::Set(std::string_view text) {
  auto fail = [&](const Error& e) {
    return Fail("invalid argument " + Quote(text) + " for " + Quote(DisplayName()) + " flag: " + e.text());
  };
  switch (type()) {
    case FlagType::Bool: {
      auto v = ParseGoBool(text);
      if (!v) return fail(v.error());
      // The assigned type selects the variant's alternative, and type() reads that index. A parsed
      // value must therefore have exactly the type the flag was built with; this holds for the
      // other cases too.
      value_ = *v;
      break;
    }
    case FlagType::Int: {
      auto v = ParseGoInt(text);
      if (!v) return fail(v.error());
      value_ = *v;
      break;
    }
    case FlagType::Float: {
      auto v = ParseGoFloat(text);
      if (!v) return fail(v.error());
      value_ = *v;
      break;
    }
    // Any text is accepted, the empty one included, and it is copied so the flag doesn't depend on
    // the caller's buffer.
    case FlagType::String:
      value_ = std::string(text);
      break;
    case FlagType::Duration: {
      auto v = ParseGoDuration(text);
      if (!v) return fail(v.error());
      value_ = *v;
      break;
    }
    case FlagType::StringList: {
      std::vector<std::string> items;
      // With splitting, "a,b" adds two items; without it, "a,b" is one item, comma included.
      if (split_commas_) {
        auto record = ReadCsvRecord(text);
        if (!record) return fail(record.error());
        items = std::move(*record);
      } else {
        items.emplace_back(text);
      }
      // With default [x], setting "a,b" and then "c" gives [a,b] and then [a,b,c]. This relies on
      // changed_ still being false during the first call, so it may only be set after the switch.
      auto& list = std::get<std::vector<std::string>>(value_);
      if (!changed_) list.clear();  // the first occurrence replaces the default
      list.insert(list.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
      break;
    }
  }
  // Giving a flag its default value still counts as a change.
  changed_ = true;
  return {};
}

// The checks run before the insertion, so when one throws, the set is unchanged and the rejected
// flag is freed. `f` must not be null.
Flag& FlagSet::Add(std::unique_ptr<Flag> f) {
  if (f->name().empty()) throw std::logic_error("flag without a name");
  if (Lookup(f->name())) throw std::logic_error("flag redefined: " + f->name());
  // size() counts bytes, so a character that takes several bytes in UTF-8 is refused as well.
  if (f->shorthand().size() > 1) {
    throw std::logic_error("shorthand " + Quote(f->shorthand()) + " of flag " + f->name() + " is more than one character");
  }
  if (!f->shorthand().empty()) {
    if (const Flag* other = LookupShorthand(f->shorthand()[0])) {
      throw std::logic_error("unable to redefine " + Quote(f->shorthand()) + " shorthand: it's already used for " +
                             Quote(other->name()) + " flag");
    }
  }
  // The vector may move its pointers when it grows, but not the flags they own, so the returned
  // reference lives as long as the set.
  flags_.push_back(std::move(f));
  return *flags_.back();
}

// The type of `def` picks the Storage alternative and with it the flag's type, here and in the
// other adders. The final false is split_commas, which matters only for lists.
Flag& FlagSet::AddBool(std::string name, std::string shorthand, bool def, std::string usage) {
  return Add(std::make_unique<Flag>(std::move(name), std::move(shorthand), std::move(usage), def, false));
}

Flag& FlagSet::AddInt(std::string name, std::string shorthand, int64_t def, std::string usage) {
  return Add(std::make_unique<Flag>(std::move(name), std::move(shorthand), std::move(usage), def, false));
}

Flag& FlagSet::AddFloat(std::string name, std::string shorthand, double def, std::string usage) {
  return Add(std::make_unique<Flag>(std::move(name), std::move(shorthand), std::move(usage), def, false));
}

Flag& FlagSet::AddString(std::string name, std::string shorthand, std::string def, std::string usage) {
  return Add(std::make_unique<Flag>(std::move(name), std::move(shorthand), std::move(usage), std::move(def), false));
}

Flag& FlagSet::AddDuration(std::string name, std::string shorthand, std::chrono::nanoseconds def,
                           std::string usage) {
  return Add(std::make_unique<Flag>(std::move(name), std::move(shorthand), std::move(usage), def, false));
}

Flag& FlagSet::AddStringList(std::string name, std::string shorthand, std::vector<std::string> def,
                             std::string usage, bool split_commas) {
  return Add(std::make_unique<Flag>(std::move(name), std::move(shorthand), std::move(usage), std::move(def),
                                    split_commas));
}

// Linear search for an exact, case-sensitive name without its dashes. Null means not found, which
// Add uses to detect duplicates.
Flag* FlagSet::Lookup(std::string_view name) {
  for (auto& f : flags_) {
    if (f->name() == name) return f.get();
  }
  return nullptr;
}

// Casting const away is sound because the other overload changes nothing, and the result is const
// again.
const Flag* FlagSet::Lookup(std::string_view name) const { return const_cast<FlagSet*>(this)->Lookup(name); }

Flag* FlagSet::LookupShorthand(char c) {
  for (auto& f : flags_) {
    // The size test matters: element 0 of an empty string is '\0', so a search for that character
    // would otherwise match flags without a shorthand.
    if (f->shorthand().size() == 1 && f->shorthand()[0] == c) return f.get();
  }
  return nullptr;
}

const Flag* FlagSet::LookupShorthand(char c) const { return const_cast<FlagSet*>(this)->LookupShorthand(c); }

// The pointers still belong to the set, and the list is a snapshot: flags added later are not in
// it.
std::vector<Flag*> FlagSet::InOrder() {
  std::vector<Flag*> out;
  out.reserve(flags_.size());
  for (auto& f : flags_) out.push_back(f.get());
  return out;
}

std::vector<const Flag*> FlagSet::InOrder() const {
  std::vector<const Flag*> out;
  out.reserve(flags_.size());
  for (const auto& f : flags_) out.push_back(f.get());
  return out;
}

std::vector<Flag*> FlagSet::Sorted() {
  auto out = InOrder();
  // Sorts the copy by the name() projection, so insertion order in the set is kept. Names are
  // unique within a set, so there are no ties; the comparison is bytewise, which puts "Z" before
  // "a".
  std::ranges::sort(out, {}, &Flag::name);
  return out;
}

std::vector<const Flag*> FlagSet::Sorted() const {
  auto out = InOrder();
  std::ranges::sort(out, {}, &Flag::name);
  return out;
}

}  // namespace nv::cli
