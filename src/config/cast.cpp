/*
 * Converts a setting's value from whatever kind it is stored as to the type a caller asks for. The
 * casts switch on the kind: native kinds convert directly, while text goes through the Parse
 * functions, which hand the work to the command line's parsers. Text that does not parse becomes
 * false or 0 rather than an error, so a caller cannot tell a malformed setting from a real zero.
 */
#include "config/cast.hpp"

#include "cli/flag_value_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "config/go_text.hpp"

namespace nv::config {

namespace {

// cast drops a fraction of zeros before parsing an integer ("10.00" → "10").
std::string_view TrimZeroDecimal(std::string_view s) {
  // Scans from the end: "10.00" passes two zeros and is cut at the point, "10.5" stops at the 5
  // and comes back whole. A point with no zero after it, as in "10.", stays.
  bool found_zero = false;
  for (size_t i = s.size(); i > 0; --i) {
    switch (s[i - 1]) {
      case '.':
        if (found_zero) return s.substr(0, i - 1);
        break;
      case '0':
        found_zero = true;
        break;
      default:
        return s;
    }
  }
  return s;
}

}  // namespace

// Go's strconv rules, shared with the command line's flag parsing.
std::optional<bool> ParseGoBool(std::string_view s) {
  // Without the cli:: prefix this would call itself.
  auto v = cli::ParseGoBool(s);
  return v ? std::optional<bool>(*v) : std::nullopt;
}

std::optional<int64_t> ParseGoInt(std::string_view s) {
  auto v = cli::ParseGoInt(s);
  return v ? std::optional<int64_t>(*v) : std::nullopt;
}

std::optional<double> ParseGoFloat(std::string_view s) {
  auto v = cli::ParseGoFloat(s);
  return v ? std::optional<double>(*v) : std::nullopt;
}

std::string FormatGoFloat(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  // Room for the longest plain forms: the largest double has 309 digits, and 5e-324 takes 326
  // characters.
  char buf[400];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, ec == std::errc() ? ptr : buf);
}

std::string CastToString(const doc::Value& v) {
  switch (v.kind()) {
    case doc::Kind::String:
    case doc::Kind::Number:
      return std::string(v.as_string());
    case doc::Kind::Bool:
      return v.as_bool() ? "true" : "false";
    case doc::Kind::Int:
      return std::to_string(v.as_int());
    case doc::Kind::Double:
      return FormatGoFloat(v.as_double());
    default:
      return "";
  }
}

bool CastToBool(const doc::Value& v) {
  switch (v.kind()) {
    case doc::Kind::Bool:
      return v.as_bool();
    case doc::Kind::Int:
      return v.as_int() != 0;
    case doc::Kind::Double:
      return v.as_double() != 0;
    case doc::Kind::String:
      return ParseGoBool(v.as_string()).value_or(false);
    case doc::Kind::Number:
      return ParseGoInt(TrimZeroDecimal(v.as_string())).value_or(0) != 0;
    default:
      return false;
  }
}

int64_t CastToInt(const doc::Value& v) {
  switch (v.kind()) {
    case doc::Kind::Int:
      return v.as_int();
    case doc::Kind::Double: {
      // NaN fails both comparisons below, so it gives the minimum too. The lower bound rounds to
      // -2^63 as a double; that exact value takes the early return, with the same result.
      double d = v.as_double();
      // Outside int64 Go's conversion is undefined; amd64 yields the minimum, as here.
      if (!(d > -9223372036854775809.0 && d < 9223372036854775808.0)) return std::numeric_limits<int64_t>::min();
      return static_cast<int64_t>(d);
    }
    case doc::Kind::Bool:
      return v.as_bool() ? 1 : 0;
    case doc::Kind::String:
    case doc::Kind::Number:
      return ParseGoInt(TrimZeroDecimal(v.as_string())).value_or(0);
    default:
      return 0;
  }
}

double CastToFloat(const doc::Value& v) {
  switch (v.kind()) {
    case doc::Kind::Int:
    case doc::Kind::Double:
      return v.as_double();
    case doc::Kind::Bool:
      return v.as_bool() ? 1 : 0;
    case doc::Kind::String:
    case doc::Kind::Number:
      // No trimming here, as the parser takes fractions itself. It reads "010" as 10, where
      // CastToInt reads octal 8.
      return ParseGoFloat(v.as_string()).value_or(0);
    default:
      return 0;
  }
}

std::vector<std::string> CastToStringSlice(const doc::Value& v) {
  std::vector<std::string> out;
  switch (v.kind()) {
    case doc::Kind::List:
      out.reserve(v.as_list().size());
      // Null or nested elements become "", so the result keeps the list's length and positions.
      for (const doc::Value& e : v.as_list()) out.push_back(CastToString(e));
      return out;
    case doc::Kind::String:
      return SplitFields(v.as_string());
    case doc::Kind::Null:
    case doc::Kind::Map:
      return out;
    default:
      out.push_back(CastToString(v));
      return out;
  }
}

}  // namespace nv::config
