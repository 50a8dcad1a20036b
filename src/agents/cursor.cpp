// Cursor CLI: it can register a marketplace but leaves installing the plugin
// to the person; what it installed is found in its plugin cache.
#include <sstream>

#include "agents/marketplace_sync.hpp"
#include "agents/names.hpp"
#include "agents/plugin_dirs.hpp"
#include "agents/providers_each.hpp"
#include "agents/run_command.hpp"

namespace nv::agents {
namespace {

// Detect looks only at the plugin cache on disk and runs no plugin command. Setup goes as far as
// registering the marketplace, then returns a note on what the person has to do next.
class Cursor final : public TableProvider {
 public:
  explicit Cursor(const Env& env) : TableProvider(env, "cursor") {}

  AgentStatus Detect(const Context&) const override {
    AgentStatus st = DetectBinary();
    if (!st.Detected) return st;
    // An empty result means no cached copy, which is reported as detected but not installed.
    std::string newest = newestSubdir(env_.Home + "/.cursor/plugins/cache/norvane/norvane");
    if (newest.empty()) return st;
    st.Installed = true;
    st.Version = pluginVersion(newest, {".cursor-plugin", ".claude-plugin"});
    st.AutoUpdate = false;
    return st;
  }

  Result<Outcome> Setup(const Context& ctx, const AgentStatus& status, const Source& source) const override {
    // Returns before any command runs, so a local source leaves the agent's configuration as it
    // was. The leading true marks the outcome as manual.
    if (source.Local())
      return Outcome{true, {"Cursor: cursor-agent cannot add a marketplace from a local path; nothing changed."}};
    auto out = run(ctx, env_, kListTimeout, "cursor-agent", {"plugin", "marketplace", "list"});
    if (!out) return Fail(out.error().Wrap("listing marketplaces"));
    bool registered = false;
    std::string address;
    std::istringstream lines(*out);
    // The listing is plain text, split at white space: the first word is the name and the third,
    // when present, the address. A shorter row still counts as registered, with an empty address.
    // The first row of that name decides.
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::vector<std::string> fields;
      for (std::string w; words >> w;) fields.push_back(w);
      if (fields.empty() || fields[0] != kMarketplace) continue;
      registered = true;
      if (fields.size() >= 3) address = fields[2];
      break;
    }
    const MarketplaceCLI cli{"cursor-agent", "update", {}};
    if (auto synced = cli.sync(ctx, env_, registered, registered && sameRepoURL(address, env_.RepoURL()), "",
                               env_.RepoURL());
        !synced)
      return std::unexpected(synced.error());
    // This is the state from before the set-up, as nothing here installs the plugin. An installed
    // plugin needs no manual step to finish, only advice on updating.
    if (status.Installed)
      return Outcome{false,
                     {"Cursor: it does not update plugins from a GitHub marketplace on its own; to update, reinstall "
                      "norvane from /plugins in cursor-agent (or Customize in Cursor)."}};
    return Outcome{true, {"Cursor: run /plugins in cursor-agent (or open Customize in Cursor) and install norvane."}};
  }
};

}  // namespace

std::unique_ptr<Provider> NewCursor(const Env& env) { return std::make_unique<Cursor>(env); }

}  // namespace nv::agents
