// Argument-count rules; the messages are cobra's, word for word.
#include <string>

#include "cli/command.hpp"

namespace nv::cli {
namespace {

std::string N(size_t n) { return std::to_string(n); }

}  // namespace

ArgsRule NoArgs() {
  return [](const Command& c, const Args& args) -> Status {
    // Just the first word is named, so `a b` is reported as unknown command "a".
    if (!args.empty()) return Fail("unknown command " + Quote(args[0]) + " for " + Quote(c.CommandPath()));
    return {};
  };
}

// ExecuteFound falls back to this rule for a command that sets none.
ArgsRule ArbitraryArgs() {
  return [](const Command&, const Args&) -> Status { return {}; };
}

ArgsRule ExactArgs(int n) {
  // The limit is captured by value because the returned rule is called after this function has
  // ended.
  return [n](const Command&, const Args& args) -> Status {
    // n must not be negative: the cast would turn -1 into the largest size_t, which no argument
    // count matches.
    if (args.size() != static_cast<size_t>(n)) {
      return Fail("accepts " + std::to_string(n) + " arg(s), received " + N(args.size()));
    }
    return {};
  };
}

ArgsRule MinimumNArgs(int n) {
  return [n](const Command&, const Args& args) -> Status {
    // The limit itself passes: MinimumNArgs(2) refuses one argument and accepts two.
    if (args.size() < static_cast<size_t>(n)) {
      return Fail("requires at least " + std::to_string(n) + " arg(s), only received " + N(args.size()));
    }
    return {};
  };
}

ArgsRule MaximumNArgs(int n) {
  return [n](const Command&, const Args& args) -> Status {
    if (args.size() > static_cast<size_t>(n)) {
      return Fail("accepts at most " + std::to_string(n) + " arg(s), received " + N(args.size()));
    }
    return {};
  };
}

ArgsRule RangeArgs(int min, int max) {
  return [min, max](const Command&, const Args& args) -> Status {
    // Both ends are included: RangeArgs(1, 3) accepts 1, 2 and 3 and refuses 0 and 4. With min
    // above max, every count is refused.
    if (args.size() < static_cast<size_t>(min) || args.size() > static_cast<size_t>(max)) {
      return Fail("accepts between " + std::to_string(min) + " and " + std::to_string(max) + " arg(s), received " +
                  N(args.size()));
    }
    return {};
  };
}

}  // namespace nv::cli
