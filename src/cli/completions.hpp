// What `__complete` answers: candidate lines and a directive (cobra's numbers),
// and the small helpers that make value candidates for flags.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nv::cli {

// Shell-completion directives, cobra's numbers: the last line of `__complete` output is ":<sum>".
inline constexpr int kCompDirectiveDefault = 0;     // the shell may also offer file names
inline constexpr int kCompDirectiveError = 1;       // offer nothing
inline constexpr int kCompDirectiveNoSpace = 2;     // no space after the completed word
inline constexpr int kCompDirectiveNoFileComp = 4;  // never fall back to file names

/// Candidates for a command's positional arguments: lines "value" or "value\tdescription".
struct Completions {
  std::vector<std::string> lines;
  int directive = kCompDirectiveDefault;
};

/// The partial value of a flag -> candidates for it.
using FlagCompleteFunc = std::function<Completions(std::string_view partial)>;

/// The values of `values` that start with `partial`, never file names. The span
/// must outlive the function (constant tables do).
FlagCompleteFunc FixedValues(std::span<const std::string_view> values);
/// File names: no candidates of our own, and the shell's file completion.
FlagCompleteFunc FileValues();

}  // namespace nv::cli
