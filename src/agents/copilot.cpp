// GitHub Copilot CLI: `copilot plugin ...` with JSON output; automatic updates
// follow the marketplace entry in its settings.json unless turned off.
#include "agents/decode.hpp"
#include "agents/json_file.hpp"
#include "agents/marketplace_entry.hpp"
#include "agents/marketplace_sync.hpp"
#include "agents/names.hpp"
#include "agents/providers_each.hpp"
#include "agents/run_command.hpp"
#include "agents/text.hpp"

namespace nv::agents {
namespace {

struct CopilotPlugin {
  std::string version, source, installedFrom;
  bool enabled = false;
};

// Detect only reads state, while Setup changes it; both learn what is installed from Installed(),
// which asks the command itself. The settings file is consulted only for automatic updates.
class Copilot final : public TableProvider {
 public:
  explicit Copilot(const Env& env) : TableProvider(env, "copilot") {}

  AgentStatus Detect(const Context& ctx) const override {
    AgentStatus st = DetectBinary();
    if (!st.Detected) return st;
    // A failed listing is recorded in the status rather than returned, so the agent still shows as
    // detected, with the reason beside it.
    auto plugin = Installed(ctx);
    if (!plugin) {
      st.Error = plugin.error().text();
      return st;
    }
    if (!*plugin) return st;
    st.Installed = true;
    st.Version = (*plugin)->version;
    st.Enabled = (*plugin)->enabled;
    if ((*plugin)->source == "live") {
      // Loaded straight from a directory: no marketplace updates it.
      st.Detail = "loaded live from " + (*plugin)->installedFrom;
      return st;
    }
    // A settings file that can't be read is treated like one without an entry, so detection goes
    // on.
    auto entry = readMarketplaceEntry(SettingsPath());
    st.AutoUpdate = autoUpdateState(entry ? *entry : std::nullopt, !autoUpdateBlocked().empty());
    return st;
  }

  // The order matters: the marketplace must be in place before the plugin is installed from it,
  // and the settings are touched only after a new listing confirms that the plugin is there.
  Result<Outcome> Setup(const Context& ctx, const AgentStatus& status, const Source& source) const override {
    auto added = EnsureMarketplace(ctx, source);
    if (!added) return std::unexpected(added.error());
    // A marketplace added afresh calls for an install even when the plugin was there before.
    // Otherwise an installed plugin is updated from the published source, and with a local source
    // neither command runs.
    if (!status.Installed || *added) {
      if (auto ran = run(ctx, env_, kChangeTimeout, "copilot", {"plugin", "install", std::string(kPluginID)}); !ran)
        return Fail(ran.error().Wrap("installing the plugin"));
    } else if (!source.Local()) {
      if (auto ran = run(ctx, env_, kChangeTimeout, "copilot", {"plugin", "update", std::string(kPluginID)}); !ran)
        return Fail(ran.error().Wrap("updating the plugin"));
    }
    // Listed again because `status` dates from before the changes; this result also supplies the
    // enabled flag used below.
    auto plugin = Installed(ctx);
    if (!plugin) return std::unexpected(plugin.error());
    if (!*plugin) return Fail("copilot reported success, but the plugin is not installed");
    Outcome outcome;
    if (!source.Local()) {
      if (auto written = writeMarketplaceEntry(SettingsPath()); !written)
        return Fail(written.error().Wrap("turning on auto-update"));
      // The entry has been written by now, so a blocker found here only adds a note and does not
      // fail the set-up.
      if (std::string blocker = autoUpdateBlocked(); !blocker.empty())
        outcome.Notes.push_back("Copilot CLI: " + blocker +
                                " turns off plugin auto-updates; re-run `norvane agents setup` to update.");
    }
    if (!(*plugin)->enabled)
      outcome.Notes.push_back("Copilot CLI: the plugin is disabled; enable it with `copilot plugin enable " +
                              std::string(kPluginID) + "`.");
    return outcome;
  }

 private:
  // An empty COPILOT_HOME counts as unset, since Getenv returns empty for both.
  std::string SettingsPath() const {
    std::string dir = env_.Getenv("COPILOT_HOME");
    if (dir.empty()) dir = env_.Home + "/.copilot";
    return dir + "/settings.json";
  }

  // What keeps Copilot from updating plugins by itself, or empty.
  std::string autoUpdateBlocked() const {
    // The variable is looked at first, so it is the one named when both it and the settings file
    // turn updates off. Only the exact text "false" counts.
    if (env_.Getenv("COPILOT_AUTO_UPDATE") == "false") return "COPILOT_AUTO_UPDATE=false";
    auto settings = readJSONObject(SettingsPath());
    if (!settings) return "";
    const doc::Value* au = settings->find("autoUpdate");
    // Only a JSON false blocks; a missing member, null or the string "false" does not.
    if (au != nullptr && au->is_bool() && !au->as_bool()) return "\"autoUpdate\": false in " + SettingsPath();
    return "";
  }

  Result<std::optional<CopilotPlugin>> Installed(const Context& ctx) const {
    auto out = run(ctx, env_, kListTimeout, "copilot", {"plugin", "list", "--json"});
    if (!out) return Fail(out.error().Wrap("could not list plugins (update Copilot CLI)"));
    auto list = DecodeList(*out);
    // The order of the names fixes the indexes used below: text[0] is the name, text[1] the
    // marketplace, text[4] the install directory, and flags[0] is `enabled`. Change them together.
    Result<std::vector<Record>> records =
        list ? DecodeRecords(*list, {"name", "marketplace", "version", "source", "installedFrom"}, {"enabled"})
             : std::unexpected(list.error());
    if (!records) return Fail(records.error().Wrap("could not read `copilot plugin list --json`"));
    // Both name and marketplace must match, so a plugin of the same name from another marketplace
    // is not taken for this one. The first match is used.
    for (const Record& r : *records)
      if (r.text[0] == kPlugin && r.text[1] == kMarketplace) return CopilotPlugin{r.text[2], r.text[3], r.text[4], r.flags[0]};
    return std::nullopt;
  }

  // Whether the marketplace was added afresh.
  Result<bool> EnsureMarketplace(const Context& ctx, const Source& source) const {
    auto out = run(ctx, env_, kListTimeout, "copilot", {"plugin", "marketplace", "list", "--json"});
    if (!out) return Fail(out.error().Wrap("listing marketplaces"));
    auto list = DecodeList(*out);
    Result<std::vector<Record>> records =
        list ? DecodeRecords(*list, {"name", "source"}, {}) : std::unexpected(list.error());
    if (!records) return Fail(records.error().Wrap("could not read `copilot plugin marketplace list --json`"));
    bool registered = false, same = false;
    for (const Record& r : *records) {
      if (r.text[0] != kMarketplace) continue;
      registered = true;
      same = copilotSourceMatches(r.text[1], source);  // the last entry of the name decides
    }
    const MarketplaceCLI cli{"copilot", "update", {"--force"}};
    return cli.sync(ctx, env_, registered, same, source.Dir, std::string(kRepo));
  }

  // "GitHub: owner/repo" or "Local: /path".
  static bool copilotSourceMatches(const std::string& text, const Source& source) {
    // Splits at the first colon only, so "Local: /a:b" gives the kind "Local" and the path "/a:b".
    // Text without a colon matches no source.
    size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    std::string kind = text.substr(0, colon);
    std::string value = TrimSpace(text.substr(colon + 1));
    if (source.Local()) return kind == "Local" && samePath(value, source.Dir);
    // Letter case is ignored for the repository but not for the kind.
    return kind == "GitHub" && EqualFold(value, kRepo);
  }
};

}  // namespace

std::unique_ptr<Provider> NewCopilot(const Env& env) { return std::make_unique<Copilot>(env); }

}  // namespace nv::agents
