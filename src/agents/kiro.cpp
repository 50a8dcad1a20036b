// Kiro CLI: it installs "powers" from a directory, so the program prepares the
// power itself (from a checkout, or downloaded) and also registers the MCP
// bridge, which Kiro's older engine uses instead of powers.
#include "agents/decode.hpp"
#include "agents/json_file.hpp"
#include "agents/kiro_power.hpp"
#include "agents/names.hpp"
#include "agents/plugin_dirs.hpp"
#include "agents/providers_each.hpp"
#include "agents/run_command.hpp"
#include "sys/file_io.hpp"

namespace nv::agents {
namespace {

// Keeps no state of its own beyond the base's env_. What is installed is read from Kiro's files
// under the home directory on each call, while changes go through the kiro-cli program.
class Kiro final : public TableProvider {
 public:
  explicit Kiro(const Env& env) : TableProvider(env, "kiro") {}

  // Installed follows the power alone: with just the MCP server registered it is not set here, and
  // Detail tells what is there. An unreadable power list ends detection early, with Error filled
  // in.
  AgentStatus Detect(const Context&) const override {
    AgentStatus st = DetectBinary();
    if (!st.Detected) return st;
    auto power = powerInstalled();
    if (!power) {
      st.Error = power.error().text();
      return st;
    }
    bool mcp = mcpInstalled();
    if (*power) {
      st.Installed = true;
      st.Version = pluginVersion(PowersDir() + "/installed", {std::string(kPlugin)});
      st.AutoUpdate = false;
    }
    if (*power && mcp) st.Detail = "power (V3 engine) and MCP server (V2 engine)";
    if (*power && !mcp) st.Detail = "power only; the V2 engine has no MCP server";
    if (!*power && mcp) st.Detail = "MCP server only; the V3 engine has no power";
    return st;
  }

  // The power is fetched before anything is removed, so a failed download leaves the installed one
  // in place. Then come uninstall, install and the MCP registration, and the first failure ends
  // the set-up.
  Result<Outcome> Setup(const Context& ctx, const AgentStatus&, const Source& source) const override {
    std::string power_dir;
    if (source.Local()) {
      power_dir = source.Dir + "/.kiro-power";
    } else {
      power_dir = env_.DataDir + "/kiro";
      std::string url = env_.hosts.github + "/" + std::string(kRepo) + "/archive/HEAD.tar.gz";
      if (auto fetched = fetchPower(*env_.HTTP, url, power_dir); !fetched)
        return Fail(fetched.error().Wrap("downloading the power"));
    }
    // An unreadable list stops the set-up here, before any kiro-cli command has run.
    auto before = powerInstalled();
    if (!before) return std::unexpected(before.error());
    // Uninstalling is skipped on a first set-up, where there is no power to remove.
    if (*before) {
      if (auto ran = run(ctx, env_, kChangeTimeout, "kiro-cli", {"powers", "uninstall", std::string(kPlugin)}); !ran)
        return Fail(ran.error().Wrap("removing the installed power"));
    }
    if (auto ran = run(ctx, env_, kChangeTimeout, "kiro-cli", {"powers", "install", power_dir}); !ran)
      return Fail(ran.error().Wrap("installing the power"));
    // The bare program name: Kiro finds it on the search path when it starts the server.
    if (auto ran = run(ctx, env_, kChangeTimeout, "kiro-cli",
                       {"mcp", "add", "--name", "norvane", "--scope", "global", "--command", "norvane", "--args",
                        "mcp", "--force"});
        !ran)
      return Fail(ran.error().Wrap("adding the MCP server"));
    // Success reported by kiro-cli is not taken as proof: its list is read again and must now name
    // the plugin.
    auto after = powerInstalled();
    if (!after) return std::unexpected(after.error());
    if (!*after) return Fail("kiro-cli reported success, but the power is not installed");
    return Outcome{};
  }

 private:
  std::string PowersDir() const { return env_.Home + "/.kiro/powers"; }

  // A missing file, or an installedPowers that is absent or null, means not installed. A file that
  // cannot be read or has another shape is an error, so that Setup does not act on a guess.
  Result<bool> powerInstalled() const {
    const std::string path = PowersDir() + "/installed.json";
    auto text = sys::ReadFileIfExists(path);
    if (!text) return std::unexpected(text.error());
    if (!*text) return false;
    auto object = DecodeObject(**text);
    if (!object) return Fail(object.error().Wrap("could not read Kiro's installed.json"));
    const doc::Value* powers = object->find("installedPowers");
    if (powers == nullptr || powers->is_null()) return false;
    if (!powers->is_list()) return Fail("could not read Kiro's installed.json: installedPowers is not an array");
    // Name is the one field asked for, so it is found at text[0] of each record.
    auto records = DecodeRecords(powers->as_list(), {"name"}, {});
    if (!records) return Fail(records.error().Wrap("could not read Kiro's installed.json"));
    for (const Record& r : *records)
      if (r.text[0] == kPlugin) return true;
    return false;
  }

  // Any failure to read the settings counts as not registered. That is enough here, as the answer
  // goes no further than the wording of Detect's Detail. What the entry contains is not looked at.
  bool mcpInstalled() const {
    auto settings = readJSONObject(env_.Home + "/.kiro/settings/mcp.json");
    if (!settings) return false;
    const doc::Value* servers = settings->find("mcpServers");
    return servers != nullptr && servers->is_map() && servers->as_map().contains("norvane");
  }
};

}  // namespace

std::unique_ptr<Provider> NewKiro(const Env& env) { return std::make_unique<Kiro>(env); }

}  // namespace nv::agents
