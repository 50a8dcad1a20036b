// Pluggable authentication: a handler knows the profile keys it needs and how
// to obtain an access token from them; a profile's `type` names its handler.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "auth/token.hpp"
#include "http/client.hpp"

namespace nv::auth {

class AuthHandler {
 public:
  virtual ~AuthHandler() = default;
  /// Puts credentials on a request that has no "Authorization" header yet.
  virtual Status OnRequest(const output::Logger& log, http::Request& req) = 0;
  /// Profile keys add-profile asks for, in argument order; secret keys last.
  virtual std::vector<std::string> ProfileKeys() const = 0;
  /// A currently valid access token for the active profile.
  virtual Result<auth::Token> RefreshToken(const output::Logger& log) = 0;
  /// The same without a person: the cached token while valid, else a renewal that
  /// needs nobody (a refresh grant, client credentials), never a browser or a prompt.
  /// Shell completion asks this way. Handlers that cannot renew alone refuse.
  virtual Result<auth::Token> UnattendedToken(const output::Logger&) {
    return Fail("this profile's type cannot obtain a token without a person");
  }
};

/// The shared OnRequest of both handlers: when the request carries no
/// "Authorization", RefreshToken and set "<Type> <token>" (an empty type or any
/// capitalisation of "bearer" is written "Bearer").
Status AuthorizeRequest(AuthHandler& handler, const output::Logger& log, http::Request& req);

/// "Bearer" for "" or any case of "bearer", "MAC" for "mac", "Basic" for "basic", else as given.
std::string NormalizeTokenType(std::string_view type);

}  // namespace nv::auth
