// Docker's `get`: the registry host in, {"Username":"oauth","Secret":<access token>}
// out. Docker may keep a credential for the length of a push, so a token close to
// its end is swapped for a fresh one before it is handed over.
#include <chrono>
#include <string>

#include "auth/profiles.hpp"
#include "auth/silent_refresh.hpp"
#include "auth/token_cache.hpp"
#include "config/key_path.hpp"
#include "doc/json.hpp"
#include "io/ascii.hpp"
#include "io/line_reader.hpp"
#include "docker/organization.hpp"
#include "docker/register.hpp"

namespace nv::docker {

namespace {

using std::chrono::minutes;

/// Tokens with less time left than this are renewed before Docker gets them.
constexpr minutes kMinimumLifetime{10};

// Docker's helper client reads a failure from standard output and goes on
// without credentials only for exactly this text; any other answer makes the
// pull or push fail. So every failure says this and nothing more.
int NotFound(io::Writer& out) {
  out.Write(std::string(kCredentialsNotFound) + "\n");
  return 1;
}

// Marks the active profile's cached token as expired in this run's cache store,
// so the handler's next request obtains a new one (and caches that).
void ExpireCachedToken(const auth::AuthWorld& world, auth::TimePoint when) {
  // Lower case as the store keeps its keys: "profiles.Team" would otherwise become a
  // second member that, folded, replaces the whole "team" entry with its token.
  std::string key = io::AsciiLower(auth::GetCacheKeyPrefix(world) + ".expires");
  // Into the file layer, where the cache code keeps its entries, not as an explicit
  // value that would hide the renewed expiry the handler stores next.
  doc::Value all = world.cache->AllSettings();
  config::SetAtPath(all, config::SplitKey(key), doc::Value(auth::FormatExpiry(when)));
  world.cache->SetFileValues(std::move(all));
}

std::string CredentialRecord(const std::string& secret) {
  doc::Map record;
  record.append("Username", doc::Value("oauth"));
  record.append("Secret", doc::Value(secret));
  // Compact, Username first, as Docker's own helpers answer.
  auto text = doc::ToJson(doc::Value(std::move(record)), doc::JsonWriteOptions{.escape_html = true, .sort_keys = false});
  return text ? *text + "\n" : std::string();
}

}  // namespace

int handleCredentialGet(const Deps& deps) {
  auth::AuthWorld& world = deps.world;
  io::Writer& err = *world.streams->err;
  io::Writer& out = *world.streams->out;
  auto line = io::ReadFirstLine(*world.streams->in, kMaxCredentialLineBytes);
  if (!line) return NotFound(out);
  const std::string& registry = *line;

  std::string profile_name = findProfileByOrgID(world, parseOrgIDFromHost(registry));
  if (!profile_name.empty()) {
    world.config->Set("profile", doc::Value(profile_name));
    err.Write("Using profile '" + profile_name + "' for " + registry + "\n");
  } else {
    err.Write("Using default profile for " + registry + "\n");
  }

  auth::Profile profile = auth::GetProfile(world);
  if (profile.empty()) return NotFound(out);
  auto type = profile.find("type");
  auth::AuthHandler* handler = deps.registry.handler(type == profile.end() ? std::string_view() : type->second);
  if (handler == nullptr) return NotFound(out);

  // Warnings reach standard error, which Docker passes on; standard output holds only the answer.
  const output::Logger& log = auth::RefreshLogger(world);
  auto token = handler->RefreshToken(log);
  // A token without an expiry never runs out and needs no renewal.
  if (token && token->Expiry && *token->Expiry - world.now() < kMinimumLifetime) {
    ExpireCachedToken(world, world.now() - minutes(1));
    token = handler->RefreshToken(log);
  }
  if (!token) return NotFound(out);

  std::string record = CredentialRecord(token->AccessToken);
  if (record.empty()) return NotFound(out);
  world.streams->out->Write(record);
  return 0;
}

}  // namespace nv::docker
