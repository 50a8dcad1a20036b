// Tokens kept between runs in cache.json, one entry per profile (or per set of
// environment credentials): <prefix>.token, .type, .refresh, .expires.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "auth/token.hpp"

namespace nv::auth {

/// "env.<32 hex digits of SHA-256(org \0 id \0 secret)>" for environment
/// credentials, else "profiles.<profile>".
std::string GetCacheKeyPrefix(const AuthWorld& world);

/// The token stored under `prefix` (empty fields and no expiry when missing).
auth::Token tokenFromCache(const AuthWorld& world, const std::string& prefix);

/// Stores the token under `prefix` and rewrites the cache file (atomically).
Status persistTokenToCache(const AuthWorld& world, const std::string& prefix, const auth::Token& token);

/// Removes the tokens of the file profile `name` (stored form) from the cache
/// file, re-read and rewritten under its lock as persistTokenToCache does, and
/// from the store. false, with nothing written, when none were cached.
Result<bool> removeProfileFromCache(const AuthWorld& world, std::string_view name);

/// Re-reads the cache file into the cache store (followers waiting for a login).
void ReloadCache(const AuthWorld& world);

/// Hands out its last token while it is valid and asks the inner source only
/// otherwise. Wrapping another ReuseTokenSource wraps that one's inner source
/// (taking over its token when `initial` is empty), so wrappers never stack.
class ReuseTokenSource final : public TokenSource {
 public:
  ReuseTokenSource(TokenSource& inner, std::optional<auth::Token> initial, std::function<TimePoint()> now);
  Result<auth::Token> Token() override;
  TokenSource& inner() const { return inner_; }

 private:
  TokenSource& inner_;
  std::optional<auth::Token> token_;
  std::function<TimePoint()> now_;
  std::mutex mu_;
};

/// The cache-aware way both handlers obtain a token: the cached token while
/// valid, else `source`'s, which is then stored.
Result<auth::Token> TokenHandler(const AuthWorld& world, TokenSource& source, const output::Logger& log);

/// RFC 3339 with fractional seconds and the local offset; the zero time (year 1) for no expiry.
std::string FormatExpiry(const std::optional<TimePoint>& expiry);
std::optional<TimePoint> ParseExpiry(std::string_view text);  // nullopt for the zero time or bad text

}  // namespace nv::auth
