// Docker's registry credentials: `auth configure-docker` sets Docker up, and the
// hidden `docker-credential-helper` answers Docker's credential-helper protocol.
#pragma once

#include <cstddef>

#include "auth/registry.hpp"
#include "auth/token.hpp"
#include "cli/command.hpp"
#include "sys/executable.hpp"
#include "docker/helper_link.hpp"

namespace nv::docker {

/// What the Docker commands need of the program. Everything outlives the commands.
struct Deps {
  auth::AuthWorld& world;        // settings, credentials, token cache, environment, streams, clock
  auth::AuthRegistry& registry;  // the auth handlers by profile `type`
  sys::ExecutableFunc executable = sys::ExecutablePath;
};

/// Adds `configure-docker` under `auth` (made when missing) and the hidden
/// `docker-credential-helper` with `get`, `list`, `store`, `erase` and `version`
/// under `root`.
void Register(cli::Command& root, Deps deps);

/// `configure-docker`: prints its own messages; 0 on success, 1 on any failure.
int configureDocker(const Deps& deps, const cli::Args& registries);

/// The longest line Docker's own helpers accept on standard input, line feed included.
inline constexpr size_t kMaxCredentialLineBytes = 64 * 1024;

/// The answer Docker's helper client takes for "no credentials here".
inline constexpr std::string_view kCredentialsNotFound = "credentials not found in native keychain";

/// Docker's `get`: the registry host on standard input, the credential record on
/// standard output; 0, or 1 after kCredentialsNotFound on standard output.
int handleCredentialGet(const Deps& deps);

/// Docker's `list`: a JSON object on standard output, registry host → user name,
/// of the registries Docker's configuration sends to this helper ({} for none).
int handleCredentialList(const Deps& deps);

}  // namespace nv::docker
