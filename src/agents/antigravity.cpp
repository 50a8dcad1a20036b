// Antigravity CLI: plugins are installed straight from a repository address
// (or a directory); it has no marketplace and doesn't update them by itself.
#include "agents/decode.hpp"
#include "agents/names.hpp"
#include "agents/providers_each.hpp"
#include "agents/run_command.hpp"

namespace nv::agents {
namespace {

// Both methods go through List, which rewrites the plugin's members of a status: Detect uses it to
// report the state, Setup to check that the installation took effect.
class Antigravity final : public TableProvider {
 public:
  explicit Antigravity(const Env& env) : TableProvider(env, "antigravity") {}

  AgentStatus Detect(const Context& ctx) const override {
    AgentStatus st = DetectBinary();
    if (!st.Detected) return st;
    // List touches `st` only after the whole output has been decoded, so on a failure the agent
    // stays detected and just Error is added.
    if (auto listed = List(ctx, st); !listed) st.Error = listed.error().text();
    return st;
  }

  Result<Outcome> Setup(const Context& ctx, const AgentStatus& status, const Source& source) const override {
    const std::string from = source.Local() ? source.Dir : env_.RepoURL();
    if (auto ran = run(ctx, env_, kChangeTimeout, "agy", {"plugin", "install", from}); !ran)
      return Fail(ran.error().Wrap("installing the plugin"));
    AgentStatus after = status;
    // The copied status may already say installed. List sets this flag but never clears it, so
    // without the reset an old true would pass for proof of success.
    after.Installed = false;
    if (auto listed = List(ctx, after); !listed) return std::unexpected(listed.error());
    if (!after.Installed) return Fail("agy reported success, but the plugin is not installed");
    Outcome outcome;
    // List has just overwritten Enabled for the plugin it found, so this is the state after the
    // installation, not the one in `status`.
    if (after.Enabled == false)
      outcome.Notes.push_back("Antigravity CLI: the plugin is disabled; enable it with `agy plugin enable " +
                              std::string(kPlugin) + "`.");
    return outcome;
  }

 private:
  // Fills the plugin's members of `st` from `agy plugin list --json`.
  Status List(const Context& ctx, AgentStatus& st) const {
    auto out = run(ctx, env_, kListTimeout, "agy", {"plugin", "list", "--json"});
    if (!out) return Fail(out.error().Wrap("could not list plugins (update Antigravity CLI)"));
    auto list = DecodeList(*out);
    // An error from either decoding stage ends up in `records`, so the one check below covers
    // both.
    Result<std::vector<Record>> records =
        list ? DecodeRecords(*list, {"name", "version"}, {"enabled"}) : std::unexpected(list.error());
    if (!records) return Fail(records.error().Wrap("could not read `agy plugin list --json`"));
    for (const Record& r : *records) {
      // Values come in the order asked for above: text[0] is the name, text[1] the version,
      // flags[0] enabled.
      if (r.text[0] != kPlugin) continue;
      st.Installed = true;
      st.Version = r.text[1];
      st.Enabled = r.flags[0];
      st.AutoUpdate = false;
      break;
    }
    // A list without the plugin is a success too; callers must look at Installed.
    return {};
  }
};

}  // namespace

std::unique_ptr<Provider> NewAntigravity(const Env& env) { return std::make_unique<Antigravity>(env); }

}  // namespace nv::agents
