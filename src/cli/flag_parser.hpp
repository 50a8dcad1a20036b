// Flag parsing as pflag does it, over the flags a command sees: its own, its
// persistent ones, and its ancestors' persistent ones (the nearest wins).
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "cli/command.hpp"

namespace nv::cli {

class FlagChain {
 public:
  explicit FlagChain(const Command& c);
  Flag* Lookup(std::string_view name) const;
  /// The flag with this shorthand, unless a nearer flag of the same name hides it.
  Flag* LookupShorthand(char c) const;
  /// Every flag the command sees, one per name, sorted by name.
  std::vector<Flag*> All() const;

 private:
  std::span<FlagSet* const> sets() const { return more_.empty() ? std::span(inline_.data(), size_) : more_; }

  // Made for every command at every start (default flags), so a chain of the
  // usual depth lives on the stack; a deeper one moves to the heap.
  static constexpr size_t kInline = 8;
  std::array<FlagSet*, kInline> inline_{};
  size_t size_ = 0;
  std::vector<FlagSet*> more_;
};

/// Parses flags anywhere among `args` ("--" ends them) and returns the positional
/// arguments. Errors carry pflag's messages ("unknown flag: --x", ...).
Result<Args> ParseFlags(const FlagChain& flags, const Args& args);
/// The words of `args` that are not flags or flag values (cobra's stripFlags).
Args StripFlags(const Args& args, const FlagChain& flags);
/// `args` without the first word equal to `x` that is not a flag value (cobra's argsMinusFirstX).
Args ArgsMinusFirstX(const Args& args, std::string_view x, const FlagChain& flags);

}  // namespace nv::cli
