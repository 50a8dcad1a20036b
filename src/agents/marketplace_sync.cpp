/*
 * Brings a marketplace registration in line by running at most two agent commands, stopping at the
 * first that fails with an error that names the step. A right registration is refreshed, or left
 * alone for a local checkout, and gives false; the other successful paths end in an add and give
 * true. The two comparison functions normalise both sides before comparing them.
 */
#include "agents/marketplace_sync.hpp"

#include <filesystem>

#include "agents/names.hpp"
#include "agents/run_command.hpp"
#include "agents/text.hpp"
#include "sys/directories.hpp"

namespace nv::agents {
namespace {

std::string NormalRepo(const std::string& url) {
  std::string s = Lower(TrimSpace(url));
  // The slash goes before the suffix: "agents.git/" becomes "agents.git", then "agents". In the
  // other order ".git" would not be at the end and would stay.
  if (s.ends_with('/')) s.pop_back();
  if (s.ends_with(".git")) s.resize(s.size() - 4);
  return s;
}

}  // namespace

Result<bool> MarketplaceCLI::sync(const Context& ctx, const Env& env, bool registered, bool same_source,
                                  const std::string& local_dir, const std::string& published) const {
  const std::string name(kMarketplace);
  if (registered && same_source) {
    // A local checkout is read where it lies: there is nothing to fetch.
    if (!local_dir.empty()) return false;
    if (auto ran = run(ctx, env, kChangeTimeout, executable, {"plugin", "marketplace", refresh_verb, name}); !ran)
      return Fail(ran.error().Wrap("refreshing the marketplace"));
    return false;
  }
  // The entry from the other source must go before the add; if removing it fails, nothing is
  // added.
  if (registered) {
    std::vector<std::string> args{"plugin", "marketplace", "remove", name};
    args.insert(args.end(), remove_extra_args.begin(), remove_extra_args.end());
    if (auto ran = run(ctx, env, kChangeTimeout, executable, args); !ran)
      return Fail(ran.error().Wrap("removing the marketplace registered from another source"));
  }
  // A local checkout wins over the published address.
  const std::string& from = local_dir.empty() ? published : local_dir;
  if (auto ran = run(ctx, env, kChangeTimeout, executable, {"plugin", "marketplace", "add", from}); !ran)
    return Fail(ran.error().Wrap("adding the marketplace"));
  return true;
}

bool sameRepoURL(const std::string& a, const std::string& b) { return NormalRepo(a) == NormalRepo(b); }

bool samePath(const std::string& a, const std::string& b) {
  return sys::JoinPath(a, "") == sys::JoinPath(b, "");
}

}  // namespace nv::agents
