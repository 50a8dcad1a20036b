// Bringing an agent's registration of the marketplace in line with where the
// plugin should come from: refreshed when it is right, replaced when it points
// elsewhere, added when missing.
#pragma once

#include <string>
#include <vector>

#include "agents/context.hpp"
#include "agents/env.hpp"
#include "result/error.hpp"

namespace nv::agents {

/// The marketplace commands of one agent family.
struct MarketplaceCLI {
  std::string executable;
  std::string refresh_verb;                   // "update", "upgrade"
  std::vector<std::string> remove_extra_args;  // "--force"

  /// Whether the marketplace was added (afresh).
  Result<bool> sync(const Context& ctx, const Env& env, bool registered, bool same_source,
                    const std::string& local_dir, const std::string& published) const;
};

/// The same repository address: case, one trailing "/" and then ".git" don't count.
bool sameRepoURL(const std::string& a, const std::string& b);
/// The same path once both are cleaned lexically.
bool samePath(const std::string& a, const std::string& b);

}  // namespace nv::agents
