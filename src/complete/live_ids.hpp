// Positional arguments that name something the service lists (a cluster, a
// user, a tag) complete from that list, within a fixed budget and without
// ever logging anyone in.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "api/catalogue.hpp"
#include "api/runtime.hpp"
#include "auth/registry.hpp"
#include "auth/token.hpp"
#include "cli/command.hpp"
#include "complete/list_cache.hpp"
#include "doc/value.hpp"

namespace nv::complete {

/// The whole completion answers within this, the program's start included:
/// shells wait for it with the person's keyboard blocked.
inline constexpr std::chrono::milliseconds kBudget{1500};
/// What the budget leaves for the wait on the list, once start-up and the answer are paid.
inline constexpr std::chrono::milliseconds kListWait{1400};
/// A list fetched after the wait ran out still lands in the cache for the next Tab,
/// unless the service takes longer than this.
inline constexpr std::chrono::seconds kBackgroundLimit{30};
/// How long a list is offered before it is fetched again: the setting's name and default.
inline constexpr std::string_view kCacheTtlKey = "completion-cache-ttl";
inline constexpr std::chrono::seconds kDefaultCacheTtl{60};

struct LiveDeps {
  const api::Runtime* runtime = nullptr;
  auth::AuthRegistry* auth = nullptr;
  const auth::AuthWorld* world = nullptr;  // settings, credentials, token cache, clock, cache folder
};

/// The values in `answer` that `source` names, in the answer's order, each once,
/// control characters shown as spaces. `match_value` is the earlier argument the
/// records' `source.match` member must equal (unused when the source has none).
std::vector<Candidate> CandidatesIn(const doc::Value& answer, const api::ArgSource& source,
                                    std::string_view match_value);

/// The key a list is kept under: profile, server, list operation and its arguments.
std::string ListKey(const auth::AuthWorld& world, const api::Operation& list, const std::vector<std::string>& args);

/// The candidates for the argument after `args` of `op`: from a fresh cached list,
/// else fetched with the token the profile holds, else from a stale cached list,
/// else none with the shell's default directive.
cli::Completions CompleteIds(const LiveDeps& deps, const api::Operation& op, const cli::Args& args,
                             std::string_view partial);

}  // namespace nv::complete
