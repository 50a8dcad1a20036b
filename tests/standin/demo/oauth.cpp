// The authorisation server's endpoints in its realm layout: the browser login
// (the demo user signs in at once, so the page is an immediate redirect back to
// the program with a code) and the token endpoint's three grants. The checks
// are a real provider's: the code is single-use and short-lived, bound to the
// client and redirect_uri it was granted for, and the PKCE verifier must hash
// to the challenge (S256).
#include <openssl/sha.h>

#include <cctype>
#include <cstdio>

#include "doc/base64.hpp"
#include "standin/demo/routes.hpp"

namespace nv::standin::demo {

namespace {

using doc::Map;
using doc::Value;

constexpr std::string_view kRealms = "/realms/";
constexpr int64_t kCodeLifetime = 60;
constexpr int64_t kUserTokenLifetime = 300;

// "/realms/{org}/protocol/openid-connect/{endpoint}" → org and endpoint, or empty.
std::pair<std::string, std::string> RealmPath(std::string_view path) {
  if (!path.starts_with(kRealms)) return {};
  path.remove_prefix(kRealms.size());
  size_t slash = path.find('/');
  if (slash == std::string_view::npos) return {};
  std::string org = PercentDecode(path.substr(0, slash));
  std::string_view rest = path.substr(slash);
  constexpr std::string_view kProtocol = "/protocol/openid-connect/";
  if (!rest.starts_with(kProtocol)) return {};
  return {org, std::string(rest.substr(kProtocol.size()))};
}

Answer OAuthError(int status, std::string_view error, std::string_view description) {
  return Json(status, Value(Map{{"error", error}, {"error_description", description}}));
}

std::string First(const std::multimap<std::string, std::string>& fields, const std::string& name) {
  auto it = fields.find(name);
  return it == fields.end() ? std::string() : it->second;
}

std::string S256(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return doc::Base64URL(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

// Only a loopback address may receive a code: the program listens there, and
// nothing else may be sent a user's code.
bool LoopbackRedirect(std::string_view uri) {
  for (std::string_view host : {"http://localhost:", "http://127.0.0.1:", "http://[::1]:"})
    if (uri.starts_with(host)) return true;
  return false;
}

std::string Escape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

Answer Redirect(std::string uri, const std::vector<std::pair<std::string, std::string>>& params) {
  char sep = uri.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [name, value] : params) {
    uri += sep + name + "=" + Escape(value);
    sep = '&';
  }
  return Answer{302, "text/html", "<!doctype html><a href=\"" + uri + "\">Continue</a>\n", {{"Location", uri}}};
}

Answer Page(int status, std::string_view text) {
  return Answer{status, "text/html; charset=utf-8",
                "<!doctype html><title>Norvane demo sign-in</title><p>" + std::string(text) + "</p>\n", {}};
}

Answer Authorize(Store& s, const std::string& org, const Recorded& r) {
  const auto q = ParseQuery(r.query);
  const std::string redirect_uri = First(q, "redirect_uri");
  const std::string state = First(q, "state");
  // A bad redirect address is told to the person, never followed.
  if (!LoopbackRedirect(redirect_uri)) return Page(400, "Invalid parameter: redirect_uri");
  if (First(q, "client_id").empty()) return Page(400, "Invalid parameter: client_id");
  if (First(q, "response_type") != "code")
    return Redirect(redirect_uri, {{"error", "unsupported_response_type"}, {"state", state}});
  if (First(q, "code_challenge").empty() || First(q, "code_challenge_method") != "S256")
    return Redirect(redirect_uri, {{"error", "invalid_request"},
                                   {"error_description", "PKCE with code_challenge_method S256 is required"},
                                   {"state", state}});
  const std::string code = s.NewSecret("", 40);
  s.codes[code] = PendingCode{org, First(q, "client_id"), redirect_uri, First(q, "code_challenge"), First(q, "scope"),
                              Store::EpochSeconds() + kCodeLifetime};
  return Redirect(redirect_uri, {{"code", code}, {"state", state}});
}

Answer UserTokens(Store& s, const RefreshGrant& grant, std::string refresh_token) {
  const std::string access = s.NewSecret("demo-user-", 32);
  s.access_tokens.insert(access);
  if (refresh_token.empty()) {
    refresh_token = s.NewSecret("demo-refresh-", 32);
    s.refresh_tokens[refresh_token] = grant;
  }
  return Json(200, Value(Map{{"access_token", access},
                             {"token_type", "Bearer"},
                             {"expires_in", kUserTokenLifetime},
                             {"refresh_token", refresh_token},
                             {"refresh_expires_in", 0},
                             {"scope", grant.scope}}));
}

Answer Token(Store& s, const std::string& org, const Recorded& r) {
  const auto form = ParseQuery(r.body);
  std::string client_id = First(form, "client_id");
  // Client credentials may come as HTTP Basic instead (RFC 6749 2.3.1).
  if (std::string auth = r.header("Authorization"); client_id.empty() && auth.starts_with("Basic ")) {
    auto pair = doc::Base64Decode(std::string_view(auth).substr(6));
    if (pair) client_id = PercentDecode(pair->substr(0, pair->find(':')));
  }
  const std::string grant = First(form, "grant_type");
  if (grant == "client_credentials") {
    // Any access token profile signs in to the demo: it has one token to give.
    if (client_id.empty()) return OAuthError(401, "invalid_client", "client authentication failed");
    return Json(200, Value(Map{{"access_token", kDemoAccessToken}, {"token_type", "bearer"}, {"expires_in", 3600}}));
  }
  if (grant == "authorization_code") {
    auto it = s.codes.find(First(form, "code"));
    if (it == s.codes.end()) return OAuthError(400, "invalid_grant", "code not valid");
    const PendingCode pending = it->second;
    s.codes.erase(it);  // single use, whatever comes of this attempt
    if (pending.expires < Store::EpochSeconds()) return OAuthError(400, "invalid_grant", "code expired");
    if (pending.org != org || pending.client_id != client_id)
      return OAuthError(400, "invalid_grant", "code belongs to another client");
    if (pending.redirect_uri != First(form, "redirect_uri"))
      return OAuthError(400, "invalid_grant", "incorrect redirect_uri");
    if (S256(First(form, "code_verifier")) != pending.code_challenge)
      return OAuthError(400, "invalid_grant", "PKCE verification failed");
    return UserTokens(s, RefreshGrant{org, client_id, pending.scope}, "");
  }
  if (grant == "refresh_token") {
    const std::string token = First(form, "refresh_token");
    auto it = s.refresh_tokens.find(token);
    if (it == s.refresh_tokens.end() || it->second.org != org || it->second.client_id != client_id)
      return OAuthError(400, "invalid_grant", "invalid refresh token");
    return UserTokens(s, it->second, token);
  }
  return OAuthError(400, "unsupported_grant_type", "unsupported grant type");
}

}  // namespace

void AddOAuthEndpoints(Server& server, std::shared_ptr<Store> store) {
  server.OnPrefix("GET", std::string(kRealms), [store](const Recorded& r) {
    auto [org, endpoint] = RealmPath(r.path);
    if (endpoint != "auth") return Page(404, "Page not found");
    std::lock_guard lock(store->mu);
    return Authorize(*store, org, r);
  });
  server.OnPrefix("POST", std::string(kRealms), [store](const Recorded& r) {
    auto [org, endpoint] = RealmPath(r.path);
    if (endpoint != "token") return OAuthError(404, "not_found", "no such endpoint");
    std::lock_guard lock(store->mu);
    return Token(*store, org, r);
  });
}

}  // namespace nv::standin::demo
