// The registry of auth handlers by name, the request hook that puts the active
// profile's credentials on every API request, and the token access for other
// clients and commands. The `auth` commands it adds live in auth_group.hpp, the
// silenced refresh in silent_refresh.hpp.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "auth/handler.hpp"
#include "auth/token.hpp"
#include "cli/command.hpp"
#include "result/error.hpp"
#include "http/client.hpp"
#include "output/formatter.hpp"

namespace nv::auth {

/// The documentation page on authenticating the command-line client.
inline constexpr std::string_view kAuthDocsURL = "https://docs.norvane.cloud/cli/authentication";

class AuthRegistry {
 public:
  /// Everything given must outlive the registry, and the registry must outlive
  /// every request sent through `api_client` (its hook calls back in here).
  AuthRegistry(AuthWorld& world, cli::Command& root, http::Client& api_client, output::ResponseFormatter& formatter);
  AuthRegistry(const AuthRegistry&) = delete;
  AuthRegistry& operator=(const AuthRegistry&) = delete;

  /// Stores `handler` under `name` and adds its add-profile sub-command (with
  /// an empty name, add-profile itself runs it). The first call also reads the
  /// credentials file, adds --profile, builds the `auth` group (add-profile,
  /// list-profiles, remove-profile, use-profile, status), and installs the request hook.
  /// Registration mistakes (secret keys before others, a second nameless or
  /// duplicate handler) are programming errors: std::logic_error.
  void UseAuth(std::string name, std::unique_ptr<AuthHandler> handler);

  /// The handler of the active profile's `type`, or an auth CLIError with a hint.
  Result<AuthHandler*> resolveAuthHandler();

  /// A token source for clients other than the API client: the last token while
  /// it is valid, else the handler's RefreshToken (logging nothing).
  Result<std::unique_ptr<auth::TokenSource>> TokenSource();

  /// Pre-run of the commands whose standard output must stay clean (get-token,
  /// kubeconfig, add-self-managed-node, mcp): obtains the token with file
  /// descriptor 1 on the null device. A failure comes back for the frame to
  /// print (operation "auth get-token"), with the command's usage silenced.
  Status SilentTokenRefresh(cli::Command& cmd, const cli::Args& args);
  /// The same, outside a command.
  Status RefreshTokenSilently();

  /// The handler registered under `name`, or nullptr.
  AuthHandler* handler(std::string_view name) const;

  /// One line from the terminal without echo, for add-profile's secret prompt.
  /// Abstract so tests can fake the terminal.
  std::function<Result<std::string>()> read_password;

 private:
  void InitAuth();
  Status RequestHook(http::Request& req, http::Context& ctx);

  AuthWorld& world_;
  cli::Command& root_;
  http::Client& client_;
  output::ResponseFormatter& formatter_;
  bool initialized_ = false;
  cli::Command* add_profile_ = nullptr;
  std::map<std::string, std::unique_ptr<AuthHandler>, std::less<>> handlers_;
};

}  // namespace nv::auth
