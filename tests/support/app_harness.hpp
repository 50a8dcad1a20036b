// Runs command lines in-process through the real frame, with string writers,
// a map environment whose HOME and XDG folders lie in a temporary directory.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/main_flow.hpp"
#include "sys/environment.hpp"
#include "io/writer.hpp"
#include "support/temp_dir.hpp"

namespace nv::testing {

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
};

class AppHarness {
 public:
  AppHarness() {
    env.Set("HOME", (home.path() / "home").string());
    env.Set("XDG_CONFIG_HOME", (home.path() / "config").string());
    env.Set("XDG_CACHE_HOME", (home.path() / "cache").string());
    // A run "at a terminal" may start the daily plugin check: it must meet a
    // refused connection on this machine, never the published manifest.
    env.Set("NORVANE_AGENTS_RAW_URL", "http://127.0.0.1:1");
  }

  /// The configuration directory the program uses.
  std::filesystem::path config_dir() const { return home.path() / "config" / "norvane"; }
  std::filesystem::path cache_dir() const { return home.path() / "cache" / "norvane"; }

  /// Starts a fresh App, lets `prepare` add commands, runs `args`.
  RunResult Run(std::vector<std::string> args, const std::function<void(app::App&)>& prepare = {}) {
    io::StringWriter out, err;
    io::StringReader in(stdin_text, stdin_terminal);
    app::World world{.env = &env,
                     .streams = {.in = &in,
                                 .out = &out,
                                 .err = &err,
                                 .in_terminal = stdin_terminal,
                                 .out_terminal = terminal,
                                 .err_terminal = terminal,
                                 .may_prompt = stdin_terminal}};
    app::App application(app::AppSettings{}, world);
    RunResult r;
    if (auto st = app::Start(application, "/usr/bin/norvane"); !st) {
      r.code = 1;
      r.err = st.error().text();
      return r;
    }
    if (prepare) prepare(application);
    r.code = app::Run(application, args);
    r.out = out.text();
    r.err = err.text();
    return r;
  }

  sys::MapEnvironment env;
  bool terminal = false;
  /// Standard input: a terminal by default (no document), else this text.
  std::string stdin_text;
  bool stdin_terminal = true;
  /// Access-token credentials from the environment, with the token endpoint at `auth_server`.
  void UseAccessToken(const std::string& auth_server, const std::string& organization = "org-1") {
    env.Set("NORVANE_ACCESS_TOKEN_ID", "ci-client");
    env.Set("NORVANE_ACCESS_TOKEN_SECRET", "ci-secret");
    if (!organization.empty()) env.Set("NORVANE_ORGANIZATION_ID", organization);
    env.Set("NORVANE_AUTH_SERVER", auth_server);
  }
  TempDir home;
};

}  // namespace nv::testing
