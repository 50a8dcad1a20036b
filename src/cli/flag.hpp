// Named command-line options: one Flag per option, grouped in FlagSets that
// commands own. Parsing rules, type names, default texts and messages follow
// the Go pflag library, because the help texts and errors users see (and
// scripts grep for) are pflag's.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cli/completions.hpp"
#include "doc/value.hpp"
#include "result/error.hpp"

namespace nv::cli {

enum class FlagType { Bool, Int, Float, String, Duration, StringList };

class Flag {
 public:
  /// Alternatives in FlagType order: the variant index is the type.
  using Storage = std::variant<bool, int64_t, double, std::string, std::chrono::nanoseconds, std::vector<std::string>>;

  Flag(std::string name, std::string shorthand, std::string usage, Storage def, bool split_commas);

  const std::string& name() const { return name_; }
  const std::string& shorthand() const { return shorthand_; }
  const std::string& usage() const { return usage_; }
  FlagType type() const { return static_cast<FlagType>(value_.index()); }
  /// pflag's type names: "bool", "int", "float64", "string", "duration", "strings", "stringArray".
  std::string_view type_name() const;
  bool changed() const { return changed_; }
  bool hidden() const { return hidden_; }
  bool required() const { return required_; }
  /// StringList only: each occurrence is split at commas (CSV rules).
  bool split_commas() const { return split_commas_; }

  /// Bool→bool, Int→int64, Float→double, String→string, Duration→Go text ("1m30s"), StringList→list.
  doc::Value value() const;
  doc::Value default_value() const;
  /// The default as pflag keeps it (DefValue): "5", "3m0s", "[a,b]", and strings without the
  /// quotes that help adds around them.
  std::string default_text() const;
  /// The current value in the same text form.
  std::string value_text() const;

  bool bool_value() const { return std::get<bool>(value_); }
  int64_t int_value() const { return std::get<int64_t>(value_); }
  double float_value() const { return std::get<double>(value_); }
  const std::string& string_value() const { return std::get<std::string>(value_); }
  std::chrono::nanoseconds duration_value() const { return std::get<std::chrono::nanoseconds>(value_); }
  const std::vector<std::string>& string_list_value() const { return std::get<std::vector<std::string>>(value_); }

  Flag& MarkHidden();
  Flag& MarkRequired();
  /// Candidates for the flag's value when the shell completes it; none by default.
  Flag& CompleteWith(FlagCompleteFunc complete);
  const FlagCompleteFunc& complete_values() const { return complete_; }
  /// Parses and stores `text` as if given on the command line, and marks the flag changed.
  /// A list flag's first occurrence replaces its default; later ones append.
  /// Failure: `invalid argument "x" for "-c, --count" flag: <parse error>`, value untouched.
  Status Set(std::string_view text);

  /// Bool flags take no separate value ("--debug", "-d"; "--debug=false" still works).
  bool takes_no_value() const { return type() == FlagType::Bool; }
  /// "-s, --name" or "--name", as pflag names a flag in its messages.
  std::string DisplayName() const;

 private:
  std::string name_, shorthand_, usage_;
  Storage value_, default_;
  bool split_commas_ = false;
  bool changed_ = false;
  bool hidden_ = false;
  bool required_ = false;
  FlagCompleteFunc complete_;
};

class FlagSet {
 public:
  FlagSet() = default;
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // Defining a name or shorthand twice in one set, or a shorthand longer than one
  // character, is a programming error (std::logic_error), as in pflag.
  Flag& AddBool(std::string name, std::string shorthand, bool def, std::string usage);
  Flag& AddInt(std::string name, std::string shorthand, int64_t def, std::string usage);
  Flag& AddFloat(std::string name, std::string shorthand, double def, std::string usage);
  Flag& AddString(std::string name, std::string shorthand, std::string def, std::string usage);
  Flag& AddDuration(std::string name, std::string shorthand, std::chrono::nanoseconds def, std::string usage);
  Flag& AddStringList(std::string name, std::string shorthand, std::vector<std::string> def, std::string usage,
                      bool split_commas);

  Flag* Lookup(std::string_view name);
  const Flag* Lookup(std::string_view name) const;
  Flag* LookupShorthand(char c);
  const Flag* LookupShorthand(char c) const;

  /// In the order the flags were added.
  std::vector<Flag*> InOrder();
  std::vector<const Flag*> InOrder() const;
  /// Sorted by name, as help lists them.
  std::vector<Flag*> Sorted();
  std::vector<const Flag*> Sorted() const;
  bool empty() const { return flags_.empty(); }
  size_t size() const { return flags_.size(); }

 private:
  Flag& Add(std::unique_ptr<Flag> f);
  std::vector<std::unique_ptr<Flag>> flags_;
};

/// pflag's FlagUsages for the given flags (in the order given; hidden ones left out): one line
/// per flag, "  -s, --name type" or "      --name type", the help text aligned three spaces
/// after the longest, then " (default ...)" unless the default is the zero value.
std::string FlagUsages(const std::vector<const Flag*>& flags);
/// The same for a whole set, sorted by name.
std::string FlagUsages(const FlagSet& set);
/// pflag's UnquoteUsage: the name of the flag's value (a word in back quotes in the help text,
/// else the type name; none for bools) and the help text without those quotes.
std::pair<std::string, std::string> UnquoteUsage(const Flag& f);
/// True when the default is the type's zero value, which help leaves unsaid.
bool DefaultIsZero(const Flag& f);

}  // namespace nv::cli
