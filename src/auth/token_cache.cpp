// The token cache runs on every cached `auth get-token`, which kubectl starts
// for each API call: everything here is plain string work on a few keys, with
// no regex, locale or stream machinery on the way.
#include "auth/token_cache.hpp"

#include <time.h>

#include <chrono>
#include <cstdio>

#include "auth/handler.hpp"
#include "config/key_path.hpp"
#include "sys/lock_file.hpp"
#include "sys/sha256.hpp"

namespace nv::auth {

namespace {

using std::chrono::nanoseconds;

constexpr std::string_view kZeroTime = "0001-01-01T00:00:00Z";
constexpr int64_t kNanosPerSecond = 1'000'000'000;
// Seconds from 1970-01-01 back to 0001-01-01T00:00:00Z, the "no time" that Go writes.
constexpr int64_t kZeroTimeUnix = -62135596800;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

void AppendDigits(std::string& out, int64_t v, int width) {
  char buf[24];
  int n = std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(v));
  out.append(buf, static_cast<size_t>(n));
}

// The local zone's offset at `unix_seconds`; 0 when the zone cannot be determined.
long LocalOffset(int64_t unix_seconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

// Reads exactly `width` digits at `pos`.
bool ReadNumber(std::string_view s, size_t& pos, int width, int& out) {
  if (pos + static_cast<size_t>(width) > s.size()) return false;
  int v = 0;
  for (int i = 0; i < width; ++i) {
    char c = s[pos + static_cast<size_t>(i)];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += static_cast<size_t>(width);
  out = v;
  return true;
}

bool Expect(std::string_view s, size_t& pos, std::string_view any_of) {
  if (pos >= s.size() || any_of.find(s[pos]) == std::string_view::npos) return false;
  ++pos;
  return true;
}

struct Parsed {
  int64_t unix_seconds;
  int64_t nanos;
};

// RFC 3339 date-time: "2024-05-01T10:30:00.123456789+02:00", with "t", "z" and
// a space separator accepted as the RFC allows.
std::optional<Parsed> ParseRfc3339(std::string_view s) {
  size_t pos = 0;
  int year, month, day, hour, minute, second;
  if (!ReadNumber(s, pos, 4, year) || !Expect(s, pos, "-") || !ReadNumber(s, pos, 2, month) || !Expect(s, pos, "-") ||
      !ReadNumber(s, pos, 2, day) || !Expect(s, pos, "Tt ") || !ReadNumber(s, pos, 2, hour) || !Expect(s, pos, ":") ||
      !ReadNumber(s, pos, 2, minute) || !Expect(s, pos, ":") || !ReadNumber(s, pos, 2, second)) {
    return std::nullopt;
  }
  std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                   std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;

  int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    int64_t scale = kNanosPerSecond;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits past nanoseconds are dropped, as Go does.
      if (scale > 1) {
        scale /= 10;
        nanos += (s[pos] - '0') * scale;
      }
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }

  int64_t offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int64_t sign = s[pos] == '-' ? -1 : 1;
    ++pos;
    int oh, om;
    if (!ReadNumber(s, pos, 2, oh) || !Expect(s, pos, ":") || !ReadNumber(s, pos, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    offset = sign * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second - offset;
  return Parsed{secs, nanos};
}

}  // namespace

ReuseTokenSource::ReuseTokenSource(TokenSource& inner, std::optional<auth::Token> initial,
                                   std::function<TimePoint()> now)
    : inner_([&]() -> TokenSource& {
        auto* other = dynamic_cast<ReuseTokenSource*>(&inner);
        return other != nullptr ? other->inner_ : inner;
      }()),
      token_(std::move(initial)),
      now_(now ? std::move(now) : std::function<TimePoint()>([] { return Clock::now(); })) {
  if (auto* other = dynamic_cast<ReuseTokenSource*>(&inner); other != nullptr && !token_) {
    std::lock_guard lock(other->mu_);
    token_ = other->token_;
  }
}

Result<auth::Token> ReuseTokenSource::Token() {
  std::lock_guard lock(mu_);
  if (token_ && token_->Valid(now_())) return *token_;
  auto fresh = inner_.Token();
  if (!fresh) return fresh;
  token_ = *fresh;
  return fresh;
}

std::string GetCacheKeyPrefix(const AuthWorld& world) {
  const config::Store& config = *world.config;
  if (config.IsSet("access-token-id") && config.IsSet("access-token-secret")) {
    // Hashed so that the credentials never reach the cache file, yet another
    // secret or organisation never picks up this entry.
    std::string material = config.GetString("organization-id");
    material.push_back('\0');
    material += config.GetString("access-token-id");
    material.push_back('\0');
    material += config.GetString("access-token-secret");
    auto digest = sys::Sha256(material);
    return "env." + sys::HexLower(std::string_view(reinterpret_cast<const char*>(digest.data()), 16));
  }
  return "profiles." + config.GetString("profile");
}

auth::Token tokenFromCache(const AuthWorld& world, const std::string& prefix) {
  const config::Store& cache = *world.cache;
  auth::Token token;
  token.AccessToken = cache.GetString(prefix + ".token");
  token.TokenType = cache.GetString(prefix + ".type");
  token.RefreshToken = cache.GetString(prefix + ".refresh");
  token.Expiry = ParseExpiry(cache.GetString(prefix + ".expires"));
  return token;
}

Status persistTokenToCache(const AuthWorld& world, const std::string& prefix, const auth::Token& token) {
  config::Store& cache = *world.cache;
  // Other runs (one per profile when kubectl starts several) write their own
  // entries meanwhile: the file is re-read under its lock and our entry merged
  // into what it holds now, so no run replaces another's entry with an old copy.
  auto lock = sys::LockFile::Acquire(world.cache_file, world.cache_lock_wait);
  if (!lock) return Fail(lock.error());
  ReloadCache(world);
  // The entry goes into the store's file layer rather than its explicit
  // values: ReloadCache replaces that layer, so a process that wrote an entry
  // earlier (a long-running bridge) still sees what another process wrote since.
  std::string base = prefix;
  for (char& c : base)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  doc::Value all = cache.AllSettings();
  auto set = [&](std::string_view member, std::string value) {
    std::string key = base + "." + std::string(member);
    config::SetAtPath(all, config::SplitKey(key), doc::Value(value));
  };
  set("expires", FormatExpiry(token.Expiry));
  set("type", NormalizeTokenType(token.TokenType));
  set("token", token.AccessToken);
  // A refresh answer without a refresh token leaves the one we have usable.
  if (!token.RefreshToken.empty()) set("refresh", token.RefreshToken);
  cache.SetFileValues(std::move(all));
  return cache.WriteJsonFile(world.cache_file);
}

Result<bool> removeProfileFromCache(const AuthWorld& world, std::string_view name) {
  if (world.cache == nullptr || world.cache_file.empty()) return false;
  // Other runs write their tokens meanwhile: only this profile's entry goes.
  auto lock = sys::LockFile::Acquire(world.cache_file, world.cache_lock_wait);
  if (!lock) return Fail(lock.error());
  ReloadCache(world);
  doc::Value all = world.cache->AllSettings();
  doc::Value* profiles = all.find("profiles");
  if (profiles == nullptr || !profiles->is_map() || !profiles->as_map().erase(name)) return false;
  world.cache->SetFileValues(std::move(all));
  if (auto st = world.cache->WriteJsonFile(world.cache_file); !st) return Fail(st.error());
  return true;
}

void ReloadCache(const AuthWorld& world) {
  // The same lookup as at start-up; a file that cannot be read leaves what we held.
  world.cache->ReadConfigFile(world.cache_file.parent_path(), world.cache_file.stem().string());
}

Result<auth::Token> TokenHandler(const AuthWorld& world, TokenSource& source, const output::Logger& log) {
  std::string prefix = GetCacheKeyPrefix(world);
  std::optional<auth::Token> cached;
  if (ParseExpiry(world.cache->GetString(prefix + ".expires"))) {
    log.Debug().Msg("Loading token from cache.");
    cached = tokenFromCache(world, prefix);
  }

  Result<auth::Token> token = Fail("");
  if (cached) {
    ReuseTokenSource reuse(source, cached, world.now);
    token = reuse.Token();
  } else {
    token = source.Token();
  }
  if (!token) return token;

  if (!cached || token->AccessToken != cached->AccessToken) {
    log.Debug().Msg("Token refreshed. Updating cache.");
    if (auto written = persistTokenToCache(world, prefix, *token); !written) return std::unexpected(written.error());
  }
  return token;
}

std::string FormatExpiry(const std::optional<TimePoint>& expiry) {
  if (!expiry) return std::string(kZeroTime);
  int64_t ns = std::chrono::duration_cast<nanoseconds>(expiry->time_since_epoch()).count();
  int64_t secs = FloorDiv(ns, kNanosPerSecond);
  int64_t frac = ns - secs * kNanosPerSecond;
  long offset = LocalOffset(secs);
  int64_t local = secs + offset;
  int64_t days = FloorDiv(local, 86400);
  int64_t day_secs = local - days * 86400;
  std::chrono::year_month_day date{std::chrono::sys_days(std::chrono::days(days))};

  std::string out;
  out.reserve(35);
  AppendDigits(out, static_cast<int>(date.year()), 4);
  out += '-';
  AppendDigits(out, static_cast<unsigned>(date.month()), 2);
  out += '-';
  AppendDigits(out, static_cast<unsigned>(date.day()), 2);
  out += 'T';
  AppendDigits(out, day_secs / 3600, 2);
  out += ':';
  AppendDigits(out, day_secs / 60 % 60, 2);
  out += ':';
  AppendDigits(out, day_secs % 60, 2);
  if (frac != 0) {
    // Nine digits with the trailing zeros removed, as Go's RFC3339Nano writes them.
    char digits[10];
    std::snprintf(digits, sizeof digits, "%09lld", static_cast<long long>(frac));
    std::string_view f(digits, 9);
    while (f.back() == '0') f.remove_suffix(1);
    out += '.';
    out += f;
  }
  if (offset == 0) {
    out += 'Z';
  } else {
    long abs_off = offset < 0 ? -offset : offset;
    out += offset < 0 ? '-' : '+';
    AppendDigits(out, abs_off / 3600, 2);
    out += ':';
    AppendDigits(out, abs_off / 60 % 60, 2);
  }
  return out;
}

std::optional<TimePoint> ParseExpiry(std::string_view text) {
  auto parsed = ParseRfc3339(text);
  if (!parsed) return std::nullopt;
  if (parsed->unix_seconds == kZeroTimeUnix && parsed->nanos == 0) return std::nullopt;
  // Outside what a TimePoint holds (about 1678 to 2262): the nearest end keeps
  // the meaning "long expired" or "far in the future".
  constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / kNanosPerSecond - 1;
  if (parsed->unix_seconds > kMaxSeconds) return TimePoint::max();
  if (parsed->unix_seconds < -kMaxSeconds) return TimePoint::min();
  auto since_epoch = nanoseconds(parsed->unix_seconds * kNanosPerSecond + parsed->nanos);
  return TimePoint(std::chrono::duration_cast<Clock::duration>(since_epoch));
}

}  // namespace nv::auth
