/*
 * Takes the program from its raw arguments to an exit code. Main adjusts the arguments, Start
 * initialises the app and registers authentication and the command groups, and Run executes the
 * command and then calls the finish hook. Work that depends on the chosen profile waits for the
 * pre-run hook, because Start receives only the program name. Many of the callbacks stored along
 * the way refer back to the App, so it must outlive them.
 */
#include "app/main_flow.hpp"

#include "agents/commands.hpp"
#include "api/operation.hpp"
#include "api/register.hpp"
#include "app/service_defaults.hpp"
#include "auth/client_credentials.hpp"
#include "auth/login.hpp"
#include "auth/profiles.hpp"
#include "cli/default_commands.hpp"
#include "complete/live_ids.hpp"
#include "config/flags.hpp"
#include "docker/register.hpp"
#include "kube/register.hpp"
#include "mcp/mcp_command.hpp"
#include "nodes/register.hpp"

namespace nv::app {

namespace {

// Returns a view into the given path, so the path must outlive the result. `/usr/bin/norvane`
// gives `norvane`, a path without a slash comes back whole, and one ending in a slash gives an
// empty view.
std::string_view BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The names in braces match strings used elsewhere: `auth_server` is a setting given a default in
// ApplyProfileDefaults, and `organization_id` is among the Keys of both handlers. Rename them
// together.
constexpr std::string_view kAuthorizeURL = "{auth_server}/realms/{organization_id}/protocol/openid-connect/auth";
constexpr std::string_view kTokenURL = "{auth_server}/realms/{organization_id}/protocol/openid-connect/token";

// What the agents commands and hooks see of the program.
agents::Frame AgentsFrame(App& app) {
  return agents::Frame{.env = &app.env(),
                       .streams = app.streams(),
                       .config = &app.config(),
                       .clock = app.auth_world().clock,
                       .render = [&app](const doc::Value& result) { return app.formatter().Format(&result); }};
}

// The two ways of authenticating: a browser login for people, an access token for scripts.
void RegisterAuth(App& app) {
  auth::AuthWorld& world = app.auth_world();
  // Looks the profile up at each call, not at registration, when the command's arguments have not
  // been handed over yet.
  auto profile = [&world] { return auth::GetProfile(world); };

  auto user = std::make_unique<auth::AuthCodeHandler>(world, profile);
  user->ClientID = "clients";
  user->AuthorizeURL = std::string(kAuthorizeURL);
  user->TokenURL = std::string(kTokenURL);
  user->Keys = {"organization_id"};
  user->Scopes = {"offline_access"};
  // After a browser login the coding-agent set-up is offered.
  user->AfterLogin = [frame = AgentsFrame(app)] { agents::OfferAgentSetup(frame); };
  app.auth().UseAuth("user", std::move(user));

  auto token = std::make_unique<auth::ClientCredentialsHandler>(world, profile);
  token->TokenURL = std::string(kTokenURL);
  token->Keys = {"organization_id", "token-id", "token-secret"};
  token->Scopes = {"offline_access"};
  app.auth().UseAuth("token", std::move(token));
}

// Extra flags by command path. Nothing registers any; the seam is kept for
// commands that want them (SetCustomFlags).
const config::FlagRegistry& CustomFlags() {
  // Static, so the returned reference stays valid and the catalogue and kube commands share one
  // registry.
  static const config::FlagRegistry registry;
  return registry;
}

void RegisterCatalogue(App& app) {
  api::openapiRegister(app.root(), app.runtime(), [](cli::Command& cmd) { config::SetCustomFlags(CustomFlags(), cmd); });
}

}  // namespace

std::vector<std::string> RewriteDockerCredentialArgs(std::vector<std::string> argv) {
  if (argv.empty() || !BaseName(argv[0]).starts_with("docker-credential-")) return argv;
  // Goes in after argv[0], which Main still needs as the program name:
  // {`docker-credential-norvane`, `get`} becomes {`docker-credential-norvane`,
  // `docker-credential-helper`, `get`}.
  argv.insert(argv.begin() + 1, "docker-credential-helper");
  return argv;
}

void ApplyProfileDefaults(config::Store& config, const Profile& profile) {
  auto has = [&](std::string_view key) { return profile.find(key) != profile.end(); };
  // Call only after `has` returned true for the key, since the lookup result is dereferenced
  // unchecked.
  auto value = [&](std::string_view key) { return doc::Value(profile.find(key)->second); };

  config.SetDefault("auth_server", has("auth_server") ? value("auth_server") : doc::Value(auth::kDefaultAuthServer));
  config.SetDefault("server", has("api_server") ? value("api_server") : doc::Value(api::kBuiltinApiServer));
  // Profile and setting names differ here in underscore and hyphen. There is no built-in fallback,
  // so without the profile key no default is set.
  if (has("observability_server")) config.SetDefault("observability-server", value("observability_server"));
  if (has("registry_servers")) {
    // The profile's value replaces the built-in hosts entirely; the two are not merged.
    config.SetDefault("registry_servers", value("registry_servers"));
  } else {
    doc::List hosts;
    for (std::string_view h : kDefaultRegistryServers) hosts.emplace_back(h);
    config.SetDefault("registry_servers", doc::Value(std::move(hosts)));
  }
  if (has("output_format")) config.SetDefault("output-format", value("output_format"));
}

Status Start(App& app, std::string_view program) {
  // Comes first, and a failure returns before anything is registered.
  if (auto st = app.Init(BaseName(program)); !st) return st;
  RegisterAuth(app);
  RegisterCatalogue(app);
  docker::Register(app.root(), docker::Deps{app.auth_world(), app.auth()});
  mcp::Register(app.root(), app.runtime(), app.auth());
  nodes::Register(app.root(), app.runtime(),
                  nodes::ProgramDeps(app.runtime(), app.auth(), app.auth_world(), app.logger()));
  kube::Register(app.root(), app.runtime(), app.auth(), app.auth_world(),
                 [](cli::Command& cmd) { config::SetCustomFlags(CustomFlags(), cmd); });
  agents::Register(app.root(), AgentsFrame(app));
  // Ids complete from the service's lists: only with a token the profile holds.
  app.runtime().complete_args = [deps = complete::LiveDeps{&app.runtime(), &app.auth(), &app.auth_world()}](
                                    const api::Operation& op, const cli::Args& args, std::string_view partial) {
    return complete::CompleteIds(deps, op, args, partial);
  };
  app.program_pre_run = [&app](cli::Command& cmd, const cli::Args&) -> Status {
    ApplyProfileDefaults(app.config(), auth::GetProfile(app.auth_world()));
    // A shell asking for candidates waits on us with the keyboard blocked: no update check.
    if (cli::IsCompleteRequestCommand(cmd.name())) return {};
    // Replaces the do-nothing hook set below, which is already in place by the time a command
    // runs.
    app.finish = agents::StartPluginUpdateCheck(cmd, AgentsFrame(app));
    return {};
  };
  // Run calls finish unconditionally, so it needs a callable even when the pre-run hook is not
  // reached or returns early for completion.
  app.finish = [](bool) {};
  return {};
}

int Run(App& app, const cli::Args& args) {
  int code = app.Execute(args);
  // The hook learns only whether the command succeeded and cannot change the exit code.
  app.finish(code == 0);
  return code;
}

int Main(App& app, std::vector<std::string> argv) {
  argv = RewriteDockerCredentialArgs(std::move(argv));
  // A view into argv[0], so argv must not be modified from here on; that is why the rewrite comes
  // first.
  std::string_view program = argv.empty() ? std::string_view("norvane") : std::string_view(argv[0]);
  if (auto st = Start(app, program); !st) {
    // No command frame exists yet to report through: the system's message, plainly.
    app.err().Write(st.error().text() + "\n");
    app.err().Flush();
    return 1;
  }
  // Skips the program name. With an empty argv the offset is 0, which keeps the start iterator
  // from passing the end.
  return Run(app, cli::Args(argv.begin() + (argv.empty() ? 0 : 1), argv.end()));
}

}  // namespace nv::app
