// The OAuth 2.0 token every auth path hands around, and the seams the auth code
// needs of the world (clock, settings, stores, streams), abstract so tests can fake them.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "sys/clock.hpp"
#include "sys/process.hpp"
#include "sys/environment.hpp"
#include "config/store.hpp"
#include "result/error.hpp"
#include "io/streams.hpp"
#include "output/logger.hpp"

namespace nv::auth {

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;

/// Tokens are refreshed this long before they expire.
inline constexpr std::chrono::seconds kExpiryDelta{10};

struct Token {
  std::string AccessToken;
  std::string TokenType;
  std::string RefreshToken;
  std::optional<TimePoint> Expiry;  // unset: never expires

  /// A non-empty access token whose expiry is unset or more than 10 s after `now`.
  bool Valid(TimePoint now) const {
    return !AccessToken.empty() && (!Expiry || *Expiry - kExpiryDelta > now);
  }
};

/// Something that can produce a token (a grant, a cache, a login).
class TokenSource {
 public:
  virtual ~TokenSource() = default;
  virtual Result<auth::Token> Token() = 0;
};

/// What the auth code sees of the program. Every member is owned elsewhere and
/// outlives the auth objects.
struct AuthWorld {
  config::Store* config = nullptr;       // main settings (profile, auth_server, access-token-*, ...)
  config::Store* credentials = nullptr;  // the credentials file's store
  config::Store* cache = nullptr;        // cache.json's store
  std::filesystem::path cache_file;      // where the cache store is written back
  std::filesystem::path config_dir;      // where credentials.json lives
  const sys::Environment* env = nullptr;
  const io::Streams* streams = nullptr;  // secrets and prompts in; notices, prompts and warnings on err
  const output::Logger* logger = nullptr;  // the diagnostic logger
  std::function<TimePoint()> now = [] { return sys::SystemClock().WallNow(); };
  sys::Clock* clock = &sys::SystemClock();  // waits and deadlines (polling for another login)
  sys::ProcessRunner* runner = &sys::SystemProcessRunner();  // starts the browser
  std::string ca_file;                   // CA file for token requests; empty: the system's
  // How long a write of the token cache waits for other runs' before it gives
  // up: kubectl starts get-token for every cluster at once, and each holds the
  // lock for the few milliseconds of a read, merge and rename.
  std::chrono::milliseconds cache_lock_wait{10000};
  std::string program_name = "norvane";  // the root command's name, for hints
};

}  // namespace nv::auth
