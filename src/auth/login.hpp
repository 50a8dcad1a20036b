// The browser login of "user" profiles: OAuth 2.0 authorisation code with
// PKCE and a loopback callback. Whoever binds the callback port leads and
// opens the browser; every other process needing a token at the same time
// follows, waiting for the leader's token to appear in the token cache.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/profile.hpp"
#include "auth/handler.hpp"
#include "auth/token_request.hpp"
#include "http/loopback_server.hpp"

namespace nv::auth {

/// Port and timing of the login; the program runs with these defaults, tests shorten them.
struct LoginOptions {
  int port = 8484;
  /// The leader's wait for the browser's redirect.
  std::chrono::nanoseconds leader_wait = std::chrono::seconds(300);
  /// A follower's wait for the leader's token.
  std::chrono::nanoseconds follower_wait = std::chrono::seconds(330);
  /// A follower polls first after `first_poll`, then `poll_step` later each time, up to `max_poll`.
  std::chrono::milliseconds first_poll{250};
  std::chrono::milliseconds poll_step{250};
  std::chrono::milliseconds max_poll{2000};
  /// Header limit and read/write limits of the callback server.
  http::LoopbackServerOptions server;
};

/// The login itself, as leader or follower (one call = one attempt).
class AuthorizationCodeTokenSource final : public TokenSource {
 public:
  AuthorizationCodeTokenSource(const AuthWorld& world, std::string client_id, std::string authorize_url,
                               std::string token_url, FormFields endpoint_params, std::vector<std::string> scopes,
                               std::function<void()> after_login, const output::Logger& log,
                               LoginOptions options = {});
  Result<auth::Token> Token() override;

  std::string ClientID;
  std::string AuthorizeURL;  // filled
  std::string TokenURL;      // filled
  FormFields EndpointParams;
  std::vector<std::string> Scopes;
  std::function<void()> AfterLogin;

  /// The URL the browser is sent to, for a PKCE challenge and the login's `state`.
  std::string AuthorizationURL(std::string_view challenge, std::string_view state) const;

 private:
  Result<auth::Token> Leader(http::Listener listener, const std::string& prefix);
  Result<auth::Token> Follower(const std::string& prefix, const std::string& old_token);
  void Say(std::string_view line) const;

  const AuthWorld& world_;
  const output::Logger& log_;
  LoginOptions options_;
};

class AuthCodeHandler final : public AuthHandler {
 public:
  /// `profile` returns the active profile record; it is read afresh on every token request.
  AuthCodeHandler(AuthWorld& world, std::function<Profile()> profile)
      : world_(world), profile_(std::move(profile)) {}

  Status OnRequest(const output::Logger& log, http::Request& req) override {
    return AuthorizeRequest(*this, log, req);
  }
  std::vector<std::string> ProfileKeys() const override { return Keys; }
  /// The cached token while valid, else the refresh grant, else the browser login.
  Result<auth::Token> RefreshToken(const output::Logger& log) override;
  /// The cached token while valid, else the refresh grant; no browser login.
  Result<auth::Token> UnattendedToken(const output::Logger& log) override;

  std::string ClientID;
  std::string AuthorizeURL;  // with "{auth_server}" and "{organization_id}"
  std::string TokenURL;
  std::vector<std::string> Keys;
  std::vector<std::string> Params;  // profile keys sent as extra parameters
  std::vector<std::string> Scopes;
  std::function<void()> AfterLogin;
  ParamsFunc getParamsFunc;
  LoginOptions options;

 private:
  AuthWorld& world_;
  std::function<Profile()> profile_;
};

/// Whether a failed listen means that another process holds the port.
bool isAddrInUse(const Error& err);
bool isAddrInUse(const http::ListenError& err);

/// The self-contained page the browser shows once the login has reached us.
std::string_view LoginSuccessPage();
/// The page for a callback that ends or is refused, with `reason` as text.
std::string LoginFailedPage(std::string_view reason);

}  // namespace nv::auth
