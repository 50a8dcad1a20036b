/*
 * Keeps the time of the last check in a small JSON file and decides from it whether a new check is
 * due. MarkUpdateChecked writes the time with FormatRFC3339, and UpdateCheckDue reads it back with
 * ParseRFC3339. Whatever can't be read or parsed counts as never checked, so a damaged file leads
 * to a new check and not to an error.
 */
#include "agents/update_check_file.hpp"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "doc/json.hpp"
#include "sys/file_io.hpp"

namespace nv::agents {
namespace {

std::string CheckFile(const Env& env) { return env.DataDir + "/update-check.json"; }

// Reads exactly `n` characters at `at`: the number must use them all, so "5Z" fails for a width of
// two. The bounds test comes first, as from_chars gets raw pointers.
bool Digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  auto [end, ec] = std::from_chars(s.data() + at, s.data() + at + n, out);
  return ec == std::errc() && end == s.data() + at + n;
}

}  // namespace

std::string FormatRFC3339(WallTime t) {
  // Floor rounds down even before 1970, which keeps the nanoseconds left over from being negative.
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(t - secs).count();
  std::time_t tt = std::chrono::system_clock::to_time_t(secs);
  std::tm tm{};
  ::gmtime_r(&tt, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = buf;
  // Half a second is first written as .500000000 and then trimmed to .5; a whole second gets no
  // fraction at all.
  if (nanos > 0) {
    std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  return out + "Z";
}

std::optional<WallTime> ParseRFC3339(std::string_view s) {
  std::tm tm{};
  int year, mon, day, hour, min, sec;
  // The size test guards the indexing after it. Twenty characters is the shortest form, nineteen
  // for date and time plus a Z, so s[19] below exists too.
  if (!Digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, mon) || s[7] != '-' ||
      !Digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !Digits(s, 11, 2, hour) || s[13] != ':' ||
      !Digits(s, 14, 2, min) || s[16] != ':' || !Digits(s, 17, 2, sec))
    return std::nullopt;
  size_t at = 19;
  long long nanos = 0;
  if (s[at] == '.') {
    size_t digits = 0;
    // Digits past the ninth are read but dropped, since the result holds nanoseconds.
    for (++at; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at, ++digits)
      if (digits < 9) nanos = nanos * 10 + (s[at] - '0');
    if (digits == 0) return std::nullopt;
    // Scales a short fraction up: ".5" gives 5 with one digit, and eight more factors of ten make
    // 500000000.
    for (; digits < 9; ++digits) nanos *= 10;
  }
  long offset = 0;
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    int oh, om;
    if (!Digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !Digits(s, at + 4, 2, om))
      return std::nullopt;
    // Subtracted further down to reach UTC: 10:30 at +01:00 gives 3600 seconds, hence 09:30.
    offset = (oh * 3600L + om * 60L) * (s[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  // Text after the zone makes the whole time invalid.
  if (at != s.size()) return std::nullopt;
  tm.tm_year = year - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  std::time_t utc = ::timegm(&tm) - offset;
  return std::chrono::system_clock::from_time_t(utc) +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(nanos));
}

bool UpdateCheckDue(const Env& env, WallTime now) {
  auto text = sys::ReadWholeFile(CheckFile(env));
  if (!text) return true;
  auto doc = doc::ParseJson(*text);
  if (!doc || !doc->is_map()) return true;
  const doc::Value* at = doc->as_map().find("checked_at");
  if (at == nullptr || !at->is_string()) return true;
  auto checked = ParseRFC3339(at->as_string());
  if (!checked) return true;
  return now - *checked >= std::chrono::hours(24);
}

Status MarkUpdateChecked(const Env& env, WallTime now) {
  if (auto made = sys::MkdirAll(env.DataDir, 0755); !made) return made;
  auto text = doc::ToJson(doc::Value(doc::Map{{"checked_at", FormatRFC3339(now)}}));
  if (!text) return std::unexpected(text.error());
  *text += '\n';
  // Renamed into place: a FIFO or a link put there is replaced, never opened.
  return sys::WriteFileAtomic(CheckFile(env), *text, 0644);
}

}  // namespace nv::agents
