// Everything agent code reaches outside the program goes through one record:
// executable look-up, commands, environment variables, the home and data
// directories and an HTTP client. Tests replace any of them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agents/context.hpp"
#include "http/client.hpp"
#include "result/error.hpp"
#include "sys/environment.hpp"

namespace nv::agents {

/// Runs `name` with `args` under `ctx`; the command's standard output, or the
/// error made from what it printed.
using RunFunc = std::function<Result<std::string>(const Context& ctx, const std::string& name,
                                                  const std::vector<std::string>& args)>;

/// What the published plugin is fetched from; settings, so mirrors and tests can point elsewhere.
struct Hosts {
  /// GitHub's web host: repository addresses and archives.
  std::string github = "https://github.com";
  /// GitHub's raw-content host: single files at a revision.
  std::string raw = "https://raw.githubusercontent.com";
};

/// Total time one HTTP exchange of agent code may take.
inline constexpr std::chrono::seconds kHTTPTimeout{120};

struct Env {
  /// The executable's full path, or an error when it is not on the search path.
  std::function<Result<std::string>(const std::string& name)> LookPath;
  RunFunc Run;
  /// The variable's value; empty when unset.
  std::function<std::string(const std::string& name)> Getenv;
  std::string Home;
  /// The agents' own files: "agents" inside the program's configuration directory.
  std::string DataDir;
  std::shared_ptr<http::Client> HTTP;
  Hosts hosts;

  /// The published plugin repository's web address.
  std::string RepoURL() const;
};

/// The real world: PATH look-up and processes of `environment`, its HOME, a
/// data directory inside `config_dir`. Fails only when the home directory
/// can't be determined. `environment` must outlive the record.
Result<Env> DefaultEnv(const std::string& config_dir, const sys::Environment& environment, Hosts hosts = {});

}  // namespace nv::agents
