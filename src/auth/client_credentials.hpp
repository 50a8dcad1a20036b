// The handler of access-token profiles (`type` "token"): tokens from the
// OAuth 2.0 client-credentials grant, kept in the token cache.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "auth/profile.hpp"
#include "auth/handler.hpp"
#include "auth/token_request.hpp"

namespace nv::auth {

class ClientCredentialsHandler : public AuthHandler {
 public:
  /// `profile` returns the active profile record; it is read afresh on every token request.
  ClientCredentialsHandler(AuthWorld& world, std::function<Profile()> profile)
      : world_(world), profile_(std::move(profile)) {}

  Status OnRequest(const output::Logger& log, http::Request& req) override;
  std::vector<std::string> ProfileKeys() const override { return Keys; }
  /// The cached token while valid, else a new one from the grant (then cached).
  /// "invalid profile" when the profile lacks `token_id` or `token_secret`.
  Result<auth::Token> RefreshToken(const output::Logger& log) override;
  /// The grant needs no person: the same as RefreshToken.
  Result<auth::Token> UnattendedToken(const output::Logger& log) override { return RefreshToken(log); }

  std::string TokenURL;             // with "{auth_server}" and "{organization_id}"
  std::vector<std::string> Keys;    // asked by add-profile
  std::vector<std::string> Params;  // profile keys sent as extra form fields
  std::vector<std::string> Scopes;
  ParamsFunc getParamsFunc;  // the initial extra fields; may be empty

 private:
  AuthWorld& world_;
  std::function<Profile()> profile_;
};

/// The client-credentials grant (RFC 6749 section 4.4) on the wire. HTTP Basic
/// authentication is tried first and form fields second; the way that worked
/// is remembered per token URL and client id for the rest of the process.
class ClientCredentialsSource final : public TokenSource {
 public:
  ClientCredentialsSource(const AuthWorld& world, std::string client_id, std::string client_secret,
                          std::string token_url, FormFields extra, std::vector<std::string> scopes)
      : world_(world),
        client_id_(std::move(client_id)),
        client_secret_(std::move(client_secret)),
        token_url_(std::move(token_url)),
        extra_(std::move(extra)),
        scopes_(std::move(scopes)) {}
  /// A status outside 2xx fails with an error tagged ErrTag::TokenRefused carrying the status.
  Result<auth::Token> Token() override;

 private:
  enum class AuthStyle { InHeader, InParams };
  Result<auth::Token> Attempt(http::Client& client, AuthStyle style) const;
  Result<std::string> Form(AuthStyle style) const;

  const AuthWorld& world_;
  std::string client_id_;
  std::string client_secret_;
  std::string token_url_;
  FormFields extra_;
  std::vector<std::string> scopes_;
};

}  // namespace nv::auth
