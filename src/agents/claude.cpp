// Claude Code: plugins from marketplaces through `claude plugin ...`; automatic
// updates are a flag on the marketplace entry in its settings.json.
#include <array>

#include "agents/decode.hpp"
#include "agents/marketplace_entry.hpp"
#include "agents/names.hpp"
#include "agents/providers_each.hpp"
#include "agents/run_command.hpp"
#include "agents/text.hpp"

namespace nv::agents {
namespace {

// Detect reads the plugin list and looks at the settings file just for a plugin it found. Setup
// changes things through claude's own commands and, for a remote source, writes the marketplace
// entry around them.
class Claude final : public TableProvider {
 public:
  explicit Claude(const Env& env) : TableProvider(env, "claude") {}

  AgentStatus Detect(const Context& ctx) const override {
    AgentStatus st = DetectBinary();
    if (!st.Detected) return st;
    auto out = run(ctx, env_, kListTimeout, "claude", {"plugin", "list", "--json"});
    if (!out) {
      st.Error = "could not list plugins (update Claude Code): " + out.error().text();
      return st;
    }
    auto records = Decode(*out);
    if (!records) {
      st.Error = "could not read `claude plugin list --json`: " + records.error().text();
      return st;
    }
    for (const Record& r : *records) {
      if (!EqualFold(r.text[0], kPluginID)) continue;
      st.Installed = true;
      st.Version = r.text[1];
      st.Scope = r.text[2];
      st.Enabled = r.flags[0];
      // A settings file that can't be read is treated like one without the entry; it doesn't make
      // Detect report an error.
      auto entry = readMarketplaceEntry(SettingsPath());
      st.AutoUpdate = autoUpdateState(entry ? *entry : std::nullopt, !Blocker().empty());
      break;
    }
    return st;
  }

  Result<Outcome> Setup(const Context& ctx, const AgentStatus& status, const Source& source) const override {
    // For a local directory the marketplace entry is not written, neither here nor after the
    // commands.
    if (!source.Local())
      if (auto written = writeMarketplaceEntry(SettingsPath()); !written) return std::unexpected(written.error());
    const std::string from = source.Local() ? source.Dir : std::string(kRepo);
    // This runs for updates as well as first installations, and before both, because the later
    // commands refer to the marketplace and the plugin by name.
    if (auto ran = run(ctx, env_, kChangeTimeout, "claude", {"plugin", "marketplace", "add", from}); !ran)
      return Fail(ran.error().Wrap("adding the marketplace"));
    // An installed plugin takes two steps: the marketplace is refreshed first, so that the update
    // works from its current contents.
    if (status.Installed) {
      if (auto ran = run(ctx, env_, kChangeTimeout, "claude",
                         {"plugin", "marketplace", "update", std::string(kMarketplace)});
          !ran)
        return Fail(ran.error().Wrap("refreshing the marketplace"));
      std::vector<std::string> args{"plugin", "update", std::string(kPluginID)};
      // The update is aimed at the scope Detect found: "user" appends `--scope user`. With an
      // empty scope the option is left out and claude falls back on its own choice.
      if (!status.Scope.empty()) args.insert(args.end(), {"--scope", status.Scope});
      if (auto ran = run(ctx, env_, kChangeTimeout, "claude", args); !ran)
        return Fail(ran.error().Wrap("updating the plugin"));
    } else if (auto ran = run(ctx, env_, kChangeTimeout, "claude", {"plugin", "install", std::string(kPluginID)});
               !ran) {
      return Fail(ran.error().Wrap("installing the plugin"));
    }
    Outcome outcome;
    if (!source.Local()) {
      // Claude Code's own commands may have rewritten the file since.
      if (auto written = writeMarketplaceEntry(SettingsPath()); !written) return std::unexpected(written.error());
      if (std::string blocker = Blocker(); !blocker.empty())
        outcome.Notes.push_back("Claude Code: " + blocker +
                                " turns off plugin auto-updates; re-run `norvane agents setup` to update.");
    }
    // Set-up doesn't enable a disabled plugin, it just says so. Enabled may hold no value when the
    // state is unknown, and then there is no note.
    if (status.Enabled.has_value() && !*status.Enabled)
      outcome.Notes.push_back("Claude Code: the plugin is disabled; enable it with `claude plugin enable " +
                              std::string(kPluginID) + "`.");
    outcome.Notes.emplace_back("Claude Code: restart it or run /reload-plugins to load the new version.");
    return outcome;
  }

 private:
  // Fixes the order Detect indexes by: text holds id, version and scope, flags holds enabled.
  // Change both together.
  static Result<std::vector<Record>> Decode(const std::string& out) {
    auto list = DecodeList(out);
    if (!list) return std::unexpected(list.error());
    return DecodeRecords(*list, {"id", "version", "scope"}, {"enabled"});
  }

  // CLAUDE_CONFIG_DIR replaces the whole .claude directory, not the home: "/x" gives
  // /x/settings.json, while an empty value with home "/h" gives /h/.claude/settings.json.
  std::string SettingsPath() const {
    std::string dir = env_.Getenv("CLAUDE_CONFIG_DIR");
    if (dir.empty()) dir = env_.Home + "/.claude";
    return dir + "/settings.json";
  }

  // The variable that keeps Claude Code from updating plugins, or empty.
  std::string Blocker() const {
    // The override must be exactly "1" and beats the three variables below. Those block with any
    // non-empty value, even "0", and the first one found is the name shown in Setup's note.
    if (env_.Getenv("FORCE_AUTOUPDATE_PLUGINS") == "1") return "";
    for (const char* var : {"DISABLE_AUTOUPDATER", "DISABLE_UPDATES", "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"})
      if (!env_.Getenv(var).empty()) return var;
    return "";
  }
};

}  // namespace

std::unique_ptr<Provider> NewClaude(const Env& env) { return std::make_unique<Claude>(env); }

}  // namespace nv::agents
