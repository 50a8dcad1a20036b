// Codex: `codex plugin ...` with JSON output; a marketplace from git is kept
// up to date by Codex itself, a local one is not.
#include "agents/decode.hpp"
#include "agents/marketplace_sync.hpp"
#include "agents/names.hpp"
#include "agents/providers_each.hpp"
#include "agents/run_command.hpp"
#include "agents/text.hpp"

namespace nv::agents {
namespace {

// The plugin as codex lists it; "not installed" is expressed by an empty optional around this
// type, not by empty members.
struct CodexPlugin {
  std::string version;
  bool enabled = false;
};

// Both members stay empty when codex lists the marketplace without a source. Such an entry counts
// as registered, but matches neither "local" nor "git".
struct CodexMarketplace {
  std::string sourceType;  // "local" or "git"
  std::string source;
};

// Installed and Marketplace each run one listing command and answer in two layers: the Result
// tells whether the listing could be read, the optional inside it whether the entry was there.
// Check the outer layer before the inner one.
class Codex final : public TableProvider {
 public:
  explicit Codex(const Env& env) : TableProvider(env, "codex") {}

  AgentStatus Detect(const Context& ctx) const override {
    AgentStatus st = DetectBinary();
    if (!st.Detected) return st;
    auto plugin = Installed(ctx);
    if (!plugin) {
      st.Error = plugin.error().text();
      return st;
    }
    if (!*plugin) return st;
    st.Installed = true;
    st.Version = (*plugin)->version;
    st.Enabled = (*plugin)->enabled;
    auto market = Marketplace(ctx);
    // AutoUpdate is left untouched when the marketplace is local, not registered or can't be
    // listed. Otherwise "git" gives true and any other type, an empty one included, gives false. A
    // failed listing is no error here, as the plugin itself was read.
    if (market && *market && (*market)->sourceType != "local") st.AutoUpdate = (*market)->sourceType == "git";
    return st;
  }

  // The status is ignored: what is registered and installed is asked of codex itself, before and
  // after the change.
  Result<Outcome> Setup(const Context& ctx, const AgentStatus&, const Source& source) const override {
    auto market = Marketplace(ctx);
    if (!market) return std::unexpected(market.error());
    bool registered = market->has_value();
    bool same = false;
    if (registered) {
      const CodexMarketplace& m = **market;
      // The kind and the address must both agree. A git marketplace is therefore not the same as a
      // local directory, and switching from one to the other gives registered = true with same =
      // false.
      same = source.Local() ? (m.sourceType == "local" && samePath(m.source, source.Dir))
                            : (m.sourceType == "git" && sameRepoURL(m.source, env_.RepoURL()));
    }
    const MarketplaceCLI cli{"codex", "upgrade", {}};
    // The marketplace must be in place before the plugin is added from it, so a failure here ends
    // the set-up.
    if (auto synced = cli.sync(ctx, env_, registered, same, source.Dir, std::string(kRepo)); !synced)
      return std::unexpected(synced.error());
    // One command for a first installation and for an update.
    if (auto ran = run(ctx, env_, kChangeTimeout, "codex", {"plugin", "add", std::string(kPluginID), "--json"}); !ran)
      return Fail(ran.error().Wrap("installing the plugin"));
    // A command that succeeded isn't taken as proof; the plugin has to show up in a fresh listing,
    // which also gives the enabled state for the note below.
    auto plugin = Installed(ctx);
    if (!plugin) return std::unexpected(plugin.error());
    if (!*plugin)
      return Fail("codex reported success, but the plugin is not installed; run `codex plugin add norvane@norvane` to see why");
    Outcome outcome;
    if (!(*plugin)->enabled) outcome.Notes.emplace_back("Codex: the plugin is disabled; enable it in /plugins.");
    outcome.Notes.emplace_back(
        "Codex: on next launch it asks you to trust the Norvane hooks (/hooks), and again after each update.");
    return outcome;
  }

 private:
  Result<std::optional<CodexPlugin>> Installed(const Context& ctx) const {
    auto out = run(ctx, env_, kListTimeout, "codex", {"plugin", "list", "--json"});
    if (!out) return Fail(out.error().Wrap("could not list plugins (update Codex)"));
    auto decoded = DecodeInstalled(*out);
    if (!decoded) return Fail(decoded.error().Wrap("could not read `codex plugin list --json`"));
    return *decoded;
  }

  static Result<std::optional<CodexPlugin>> DecodeInstalled(const std::string& out) {
    auto object = DecodeObject(out);
    if (!object) return std::unexpected(object.error());
    const doc::Value* installed = object->find("installed");
    // A missing or null member means that nothing is installed, which is a valid answer; any other
    // value that isn't a list is an error.
    if (installed == nullptr || installed->is_null()) return std::nullopt;
    if (!installed->is_list()) return Fail("cannot unmarshal installed: not an array");
    auto records = DecodeRecords(installed->as_list(), {"pluginId", "version"}, {"enabled"});
    if (!records) return std::unexpected(records.error());
    // The indexes follow the names requested above: text[0] is pluginId, text[1] version, flags[0]
    // enabled. The first match wins.
    for (const Record& r : *records)
      if (EqualFold(r.text[0], kPluginID)) return CodexPlugin{r.text[1], r.flags[0]};
    return std::nullopt;
  }

  Result<std::optional<CodexMarketplace>> Marketplace(const Context& ctx) const {
    auto out = run(ctx, env_, kListTimeout, "codex", {"plugin", "marketplace", "list", "--json"});
    if (!out) return Fail(out.error().Wrap("listing marketplaces"));
    auto decoded = DecodeMarketplaces(*out);
    if (!decoded) return Fail(decoded.error().Wrap("could not read `codex plugin marketplace list --json`"));
    return *decoded;
  }

  static Result<std::optional<CodexMarketplace>> DecodeMarketplaces(const std::string& out) {
    auto object = DecodeObject(out);
    if (!object) return std::unexpected(object.error());
    const doc::Value* list = object->find("marketplaces");
    // As with the plugins, a missing or null list reads as "not registered", so Setup goes on with
    // registered = false instead of failing.
    if (list == nullptr || list->is_null()) return std::nullopt;
    if (!list->is_list()) return Fail("cannot unmarshal marketplaces: not an array");
    for (const doc::Value& element : list->as_list()) {
      auto entry = AsObject(element);
      if (!entry) return std::unexpected(entry.error());
      auto name = StringMember(**entry, "name");
      if (!name) return std::unexpected(name.error());
      // The source is decoded just for the wanted name, so an odd source in another entry does no
      // harm. An entry whose name can't be read still fails the whole listing if it comes before
      // the match.
      if (*name != kMarketplace) continue;
      CodexMarketplace m;
      // Without a source the entry is returned with empty members rather than dropped, so that
      // Setup still knows the name is taken.
      if (const doc::Value* src = (*entry)->find("marketplaceSource"); src != nullptr && !src->is_null()) {
        auto fields = AsObject(*src);
        if (!fields) return std::unexpected(fields.error());
        auto type = StringMember(**fields, "sourceType");
        auto source = StringMember(**fields, "source");
        if (!type) return std::unexpected(type.error());
        if (!source) return std::unexpected(source.error());
        m = CodexMarketplace{*type, *source};
      }
      return m;
    }
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<Provider> NewCodex(const Env& env) { return std::make_unique<Codex>(env); }

}  // namespace nv::agents
