// Test fixture for the token code: real settings and cache stores over a temp
// dir, a clock the test moves, and the debug log as the console shows it.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/token.hpp"
#include "output/console_writer.hpp"
#include "support/temp_dir.hpp"

namespace nv::auth::testing {

/// 2024-05-01T08:30:00Z: a fixed "now" so expiries are exact.
inline TimePoint FixedNow() { return TimePoint(std::chrono::seconds(1714552200)); }

/// Sets TZ (POSIX form, so no zone database is needed) for the test's lifetime.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

struct TestWorld {
  nv::testing::TempDir dir;
  sys::MapEnvironment env;
  config::Store config{&env};
  config::Store cache;
  io::StringWriter log_text;
  output::ConsoleSink sink{output::ConsoleWriter{&log_text, /*NoColor=*/true}};
  output::Logger log{&sink};
  TimePoint now = FixedNow();
  AuthWorld world;

  TestWorld() {
    config.SetEnvPrefix("NORVANE");
    config.AutomaticEnv();
    config.SetDefault("profile", "default");
    dir.Write("cache/cache.json", "{}");
    cache.ReadConfigFile(dir.path() / "cache", "cache");
    world.config = &config;
    world.cache = &cache;
    world.cache_file = dir.path() / "cache" / "cache.json";
    world.config_dir = dir.path() / "config";
    world.env = &env;
    world.logger = &log;
    world.now = [this] { return now; };
  }

  std::string CacheText() const { return dir.Read("cache/cache.json"); }

  /// Each logged line without its level and caller: "Fetching token payload=... url=...".
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::string_view text = log_text.text();
    while (!text.empty()) {
      size_t nl = text.find('\n');
      std::string_view line = text.substr(0, nl);
      text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
      size_t first = line.find(' ');
      size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
      lines.emplace_back(second == std::string_view::npos ? line : line.substr(second + 1));
    }
    return lines;
  }
};

}  // namespace nv::auth::testing
