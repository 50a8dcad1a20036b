/*
 * Builds the Env that connects agent code to the real system. LookPath, Run and Getenv all read
 * the same `environment`, which they hold by reference, so it must live as long as any copy of
 * them.
 */
#include "agents/env.hpp"

#include "agents/run_command.hpp"
#include "agents/names.hpp"
#include "sys/executable.hpp"

namespace nv::agents {

std::string Env::RepoURL() const { return hosts.github + "/" + std::string(kRepo); }

Result<Env> DefaultEnv(const std::string& config_dir, const sys::Environment& environment, Hosts hosts) {
  // An empty HOME is refused like an unset one, as paths built on it would start at the file
  // system root.
  std::string home = environment.Get("HOME").value_or("");
  if (home.empty()) return Fail("cannot determine the home directory: $HOME is not defined");
  Env env;
  env.LookPath = [&environment](const std::string& name) -> Result<std::string> {
    auto found = sys::LookPath(name, environment);
    if (!found) return Fail("exec: " + Quote(name) + ": executable file not found in $PATH");
    return found->string();
  };
  // Commands start from the same search path the look-up reads, so that what
  // detection found is what runs.
  env.Run = [&environment](const Context& ctx, const std::string& name, const std::vector<std::string>& args) {
    auto found = sys::LookPath(name, environment);
    // When the look-up fails, the bare name is passed on, leaving RunProgram to deal with it.
    return RunProgram(ctx, name, found ? found->string() : name, args);
  };
  env.Getenv = [&environment](const std::string& name) { return environment.Get(name).value_or(""); };
  env.Home = home;
  // Without a configuration directory this stays empty instead of becoming "/agents".
  env.DataDir = config_dir.empty() ? std::string() : config_dir + "/agents";
  env.HTTP = std::make_shared<http::Client>(http::ClientOptions{.server = "GitHub"});
  env.hosts = std::move(hosts);
  return env;
}

}  // namespace nv::agents
