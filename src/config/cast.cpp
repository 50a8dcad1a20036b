#include "config/cast.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "config/go_text.hpp"

namespace nv::config {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'f'); }

// Go accepts "_" only between digits, or between a base prefix and a digit.
bool UnderscoreOK(std::string_view s) {
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    if (IsDigit(s[i]) || (hex && IsHexDigit(s[i]))) {
      saw = '0';
      continue;
    }
    if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// cast drops a fraction of zeros before parsing an integer ("10.00" → "10").
std::string_view TrimZeroDecimal(std::string_view s) {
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

std::optional<uint64_t> ParseGoUint(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string_view whole = s;
  unsigned base = 10;
  if (s[0] == '0') {
    if (s.size() >= 3 && Lower(s[1]) == 'b') {
      base = 2, s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
      base = 8, s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
      base = 16, s.remove_prefix(2);
    } else {
      base = 8, s.remove_prefix(1);
    }
  }
  bool underscores = false;
  uint64_t n = 0;
  for (char c : s) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (IsDigit(c)) {
      d = static_cast<unsigned>(c - '0');
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = static_cast<unsigned>(Lower(c) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    if (d >= base) return std::nullopt;
    if (n > (std::numeric_limits<uint64_t>::max() - d) / base) return std::nullopt;
    n = n * base + d;
  }
  if (underscores && !UnderscoreOK(whole)) return std::nullopt;
  return n;
}

// The shape of a Go float literal, underscores removed; nullopt when malformed.
// Sets `hex` for the 0x form (mantissa and exponent then go to from_chars apart).
std::optional<std::string> FloatDigits(std::string_view s, bool& hex) {
  hex = s.size() >= 2 && s[0] == '0' && Lower(s[1]) == 'x';
  std::string out;
  size_t i = hex ? 2 : 0;
  bool digits = false, dot = false, exp = false, underscores = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      underscores = true;
    } else if (IsDigit(c) || (hex && IsHexDigit(c))) {
      digits = true;
      out += c;
    } else if (c == '.' && !dot) {
      dot = true;
      out += c;
    } else if (Lower(c) == (hex ? 'p' : 'e') && digits) {
      exp = true;
      out += hex ? 'p' : 'e';
      ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) out += s[i++];
      size_t start = i;
      while (i < s.size() && (IsDigit(s[i]) || s[i] == '_')) {
        if (s[i] == '_') underscores = true; else out += s[i];
        ++i;
      }
      if (i == start || i != s.size()) return std::nullopt;
      break;
    } else {
      return std::nullopt;
    }
  }
  if (!digits || (hex && !exp)) return std::nullopt;
  if (underscores && !UnderscoreOK(s)) return std::nullopt;
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<bool> ParseGoBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return std::nullopt;
}

std::optional<int64_t> ParseGoInt(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  auto un = ParseGoUint(s);
  if (!un) return std::nullopt;
  constexpr uint64_t kCutoff = uint64_t{1} << 63;
  if (!neg && *un >= kCutoff) return std::nullopt;
  if (neg && *un > kCutoff) return std::nullopt;
  if (neg) return *un == kCutoff ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(*un);
  return static_cast<int64_t>(*un);
}

std::optional<double> ParseGoFloat(std::string_view s) {
  if (s.empty()) return std::nullopt;
  double sign = 1;
  std::string_view body = s;
  if (body[0] == '+' || body[0] == '-') {
    if (body[0] == '-') sign = -1;
    body.remove_prefix(1);
  }
  if (EqualFold(body, "inf") || EqualFold(body, "infinity")) return sign * std::numeric_limits<double>::infinity();
  if (body.size() == s.size() && EqualFold(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  bool hex = false;
  auto digits = FloatDigits(body, hex);
  if (!digits) return std::nullopt;
  double d = 0;
  const char* first = digits->data();
  const char* last = first + digits->size();
  auto [ptr, ec] = std::from_chars(first, last, d, hex ? std::chars_format::hex : std::chars_format::general);
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return sign * d;
}

std::string FormatGoFloat(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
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
