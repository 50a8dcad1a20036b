// The actions of the auth commands, apart from their command-line wiring
// (auth_group.cpp) so they can run from a filled options record.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "auth/secret_value.hpp"
#include "auth/token.hpp"
#include "cli/command.hpp"
#include "errors/cli_error.hpp"
#include "result/error.hpp"
#include "output/formatter.hpp"

namespace nv::auth {

struct AddProfileOptions {
  std::string type;               // the handler name; "" writes no `type`
  std::vector<std::string> keys;  // the handler's profile keys, secret ones last
  cli::Args args;                 // the profile name, then one value per key (secrets optional)
  std::string auth_server, api_server, observability_server, default_output_format;
  std::set<std::string, std::less<>> stdin_keys;  // secret keys whose "-stdin" flag was given
  bool force = false;                             // replace an existing profile without asking
};

/// A CLIError of the auth commands, for the frame to report.
inline Error CommandError(std::string_view op, ErrKind kind, std::string message, std::string hint = {}) {
  CLIError err;
  err.Kind = kind;
  err.Op = std::string(op);
  err.Message = std::move(message);
  err.Hint = std::move(hint);
  return FromRecord(std::move(err));
}

/// The "-stdin" flag of a secret key: "token-secret" (or "token_secret") → "token-secret-stdin".
std::string SecretStdinFlag(std::string_view key);

/// Adds or updates the profile in the credentials store and writes the file.
/// Nothing is set or written when a value is invalid or a secret is missing.
/// An existing profile is replaced only with `force`, or when the person at
/// the terminal (standard input) says yes; without a terminal it is refused.
/// Failures are CLIErrors with the operation "add-profile".
Status AddProfile(const AuthWorld& world, SecretSources& secrets, const AddProfileOptions& opts);

/// Prints the profiles through `formatter`, after a notice on standard error when there are none.
Status ListProfiles(const AuthWorld& world, output::ResponseFormatter& formatter);

/// `auth remove-profile NAME`: the profile leaves the credentials file and its
/// tokens the cache; a settings file that chose it chooses none afterwards.
std::unique_ptr<cli::Command> RemoveProfileCommand(const AuthWorld& world);

/// `auth use-profile NAME`: the profile becomes the `profile` of the settings file.
std::unique_ptr<cli::Command> UseProfileCommand(const AuthWorld& world);

/// `auth status`: the active profile, where that choice came from, and its cached token.
std::unique_ptr<cli::Command> StatusCommand(const AuthWorld& world, output::ResponseFormatter& formatter);

}  // namespace nv::auth
