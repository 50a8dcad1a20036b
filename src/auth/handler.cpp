#include "auth/handler.hpp"

namespace nv::auth {

namespace {

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Servers answer "bearer", "Bearer" or nothing at all; resource servers
// compare the scheme case-sensitively often enough that we send the canonical form.
std::string NormalizeTokenType(std::string_view type) {
  if (type.empty() || EqualFold(type, "bearer")) return "Bearer";
  if (EqualFold(type, "mac")) return "MAC";
  if (EqualFold(type, "basic")) return "Basic";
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
