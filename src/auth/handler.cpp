#include "auth/handler.hpp"

#include "io/ascii.hpp"

namespace nv::auth {

namespace {


}  // namespace

// Servers answer "bearer", "Bearer" or nothing at all; resource servers
// compare the scheme case-sensitively often enough that we send the canonical form.
std::string NormalizeTokenType(std::string_view type) {
  if (type.empty() || io::EqualFold(type, "bearer")) return "Bearer";
  if (io::EqualFold(type, "mac")) return "MAC";
  if (io::EqualFold(type, "basic")) return "Basic";
  return std::string(type);
}

Status AuthorizeRequest(AuthHandler& handler, const output::Logger& log, http::Request& req) {
  // A caller that set its own credentials (or an empty header on purpose) keeps them.
  if (req.headers.Has("Authorization")) return {};
  auto token = handler.RefreshToken(log);
  if (!token) return std::unexpected(token.error());
  req.headers.Set("Authorization", NormalizeTokenType(token->TokenType) + " " + token->AccessToken);
  return {};
}

}  // namespace nv::auth
