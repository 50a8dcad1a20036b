/*
 * Turns the text of three settings into limits for an HTTP client. ClientOptionsFromSettings
 * starts from the defaults in http::ClientOptions and overwrites a limit once its text has passed
 * the checks. Durations go through ReadDuration and the size through ParseSize; the first bad
 * value ends the work with a usage error, so the caller gets complete options or none.
 */
#include "config/http_settings.hpp"

#include <charconv>
#include <limits>

#include "cli/flag_value_text.hpp"
#include "errors/classify.hpp"

namespace nv::config {

namespace {

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Callers pass the value as it was read, before trimming, so the message quotes what the user
// wrote.
Error Invalid(std::string_view key, std::string_view value, std::string_view why) {
  return Wrap("", ErrKind::Usage,
              Error::New("invalid " + std::string(key) + " " + Quote(value) + ": " + std::string(why)));
}

// A duration setting: unset keeps `fallback`; "0" turns the limit off.
Status ReadDuration(const config::Store& config, std::string_view key, std::chrono::milliseconds& out) {
  if (!config.IsSet(key)) return {};
  std::string text = config.GetString(key);
  auto d = cli::ParseGoDuration(TrimSpaces(text));
  if (!d) return Fail(Invalid(key, text, d.error().text()));
  if (d->count() < 0) return Fail(Invalid(key, text, "a limit cannot be negative"));
  // Rounding up keeps a tiny positive limit from becoming 0, which would turn it off: 1ns becomes
  // 1ms, while 1.5s stays 1500ms.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(*d);
  // libcurl takes milliseconds as a long.
  if (ms.count() > std::numeric_limits<long>::max()) return Fail(Invalid(key, text, "too long"));
  out = ms;
  return {};
}

}  // namespace

std::optional<uint64_t> ParseSize(std::string_view text) {
  text = TrimSpaces(text);
  uint64_t number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // For an unsigned number from_chars accepts no minus sign and reports overflow, so "-1" stops
  // here. "1.5GiB" passes with 1 and fails below on the unit ".5GiB".
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  std::string_view unit = TrimSpaces(text.substr(static_cast<size_t>(end - text.data())));
  struct Unit {
    std::string_view name;
    uint64_t bytes;
  } static constexpr kUnits[] = {
      {"", 1},           {"B", 1},           {"KiB", 1ULL << 10}, {"MiB", 1ULL << 20}, {"GiB", 1ULL << 30},
      {"TiB", 1ULL << 40}, {"KB", 1000},     {"kB", 1000},        {"MB", 1000'000},    {"GB", 1000'000'000},
      {"TB", 1000'000'000'000},
  };
  // Unit names must match exactly, upper and lower case included: "1MB" is a size, "1mb" is not.
  for (const Unit& u : kUnits) {
    if (unit != u.name) continue;
    // Dividing first avoids an overflowing product. For TiB the quotient is 16777215, so
    // 16777215TiB is accepted and 16777216TiB refused.
    if (number > std::numeric_limits<uint64_t>::max() / u.bytes) return std::nullopt;
    return number * u.bytes;
  }
  return std::nullopt;
}

Result<http::ClientOptions> ClientOptionsFromSettings(const config::Store* config, std::string ca_file,
                                                      std::string server) {
  http::ClientOptions options;
  options.ca_file = std::move(ca_file);
  options.server = std::move(server);
  if (config == nullptr) return options;
  if (auto st = ReadDuration(*config, kConnectTimeoutKey, options.connect_timeout); !st) return Fail(st.error());
  if (auto st = ReadDuration(*config, kStallTimeoutKey, options.stall_timeout); !st) return Fail(st.error());
  if (config->IsSet(kMaxResponseSizeKey)) {
    std::string text = config->GetString(kMaxResponseSizeKey);
    auto size = ParseSize(text);
    if (!size)
      return Fail(Invalid(kMaxResponseSizeKey, text, "a size is a number of bytes, or one with a unit such as 512MiB"));
    options.max_body = *size;
  }
  return options;
}

}  // namespace nv::config
