// One process start turned into one command run.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "auth/profile.hpp"
#include "config/store.hpp"

namespace nv::app {

using Profile = auth::Profile;

/// A start as "docker-credential-<anything>" runs the hidden credential command:
/// the arguments become program, "docker-credential-helper", then the rest.
std::vector<std::string> RewriteDockerCredentialArgs(std::vector<std::string> argv);

/// Sets the defaults of server, auth_server, observability-server, registry_servers
/// and output-format from the profile (a present key wins even when empty).
void ApplyProfileDefaults(config::Store& config, const Profile& profile);

/// Start-up: Init and every registration, ready to run. `program` is argv[0].
Status Start(App& app, std::string_view program);
/// Runs the command line (program name excluded), then the finish action, told whether it succeeded.
int Run(App& app, const cli::Args& args);

/// Start-up, registrations, the run and the finish action. Returns the exit code.
int Main(App& app, std::vector<std::string> argv);

}  // namespace nv::app
