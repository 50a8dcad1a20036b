/*
 * Turns flag texts into bools, integers, floats, durations and string lists, and turns floats,
 * durations and lists back into text, by the rules of Go's strconv, time and encoding/csv. Each
 * parser returns either a value or an error in Go's wording. The number and duration parsers
 * shorten a working view as they scan but keep the original text, because the error has to quote
 * the argument as it was typed, sign included. Nothing is kept between calls, so the functions can
 * be used in any order.
 */
#include "cli/flag_value_text.hpp"

#include "io/ascii.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace nv::cli {
namespace {

// Changes ASCII letters only, whatever the locale, and leaves bytes of multi-byte characters
// alone; std::tolower is undefined for negative char values.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }


// Callers pass the whole original argument as num, not the part left after cutting the sign or
// prefix, since users see it quoted.
std::unexpected<Error> NumError(std::string_view func, std::string_view num, std::string_view why) {
  return Fail("strconv." + std::string(func) + ": parsing " + Quote(num) + ": " + std::string(why));
}

// Go accepts '_' only between digits (a base prefix counts as a digit), never
// doubled, leading or trailing; this is strconv's underscoreOK.
bool UnderscoresOk(std::string_view s) {
  // Holds the kind of the last character: '^' at the start, '0' for a digit or base prefix, '_'
  // for an underscore, '!' for anything else. An underscore is accepted only after '0', so "1__0"
  // and "1._5" fail.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    // The prefix counts as a digit, which is why "0x_1F" passes.
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  // Still being at '_' means the text ended in an underscore, as in "1_".
  return saw != '_';
}

std::string WithoutUnderscores(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != '_') out.push_back(c);
  }
  return out;
}

}  // namespace

// Only these exact spellings count: "tRUE", "yes" and the empty string are errors.
Result<bool> ParseGoBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return NumError("ParseBool", s, "invalid syntax");
}

// Reads the sign, then a base prefix, then collects the magnitude unsigned and applies the signed
// limits last. "0x1F" gives 31 and "-7" gives -7.
Result<int64_t> ParseGoInt(std::string_view s0) {
  std::string_view s = s0;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return NumError("ParseInt", s0, "invalid syntax");
  unsigned base = 10;
  if (s[0] == '0') {
    // Asking for three characters sends a bare "0x" to the octal branch, where x is no valid digit
    // and the text is refused.
    if (s.size() >= 3 && Lower(s[1]) == 'b') {
      base = 2, s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
      base = 8, s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
      base = 16, s.remove_prefix(2);
    } else {
      // A leading zero alone means octal, so "010" is 8 and "09" is an error. For "0" nothing is
      // left to scan and n stays 0.
      base = 8, s.remove_prefix(1);
    }
  }
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // The smallest n for which n * base no longer fits in 64 bits. Testing against it before
  // multiplying catches the wrap that the sum check in the loop could miss.
  const uint64_t cutoff = kMax / base + 1;
  uint64_t n = 0;
  bool underscores = false;
  for (char c : s) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      // Letters become 10 to 35 whatever the base; the comparison with base below then refuses
      // those too large for it.
      d = static_cast<unsigned>(Lower(c) - 'a' + 10);
    } else {
      return NumError("ParseInt", s0, "invalid syntax");
    }
    if (d >= base) return NumError("ParseInt", s0, "invalid syntax");
    // Like Go, the first overflow ends the scan: later characters are not looked at.
    if (n >= cutoff || n * base + d < n * base) return NumError("ParseInt", s0, "value out of range");
    n = n * base + d;
  }
  // Checked on the original text because a prefix may stand before an underscore. It runs after
  // the scan, so an overflow is reported ahead of a misplaced underscore.
  if (underscores && !UnderscoresOk(s0)) return NumError("ParseInt", s0, "invalid syntax");
  // A magnitude of 2^63 fits only as a negative number: "-9223372036854775808" is accepted, the
  // same digits without the sign are out of range.
  constexpr uint64_t kCut = uint64_t{1} << 63;
  if ((!neg && n >= kCut) || (neg && n > kCut)) return NumError("ParseInt", s0, "value out of range");
  // The minimum has no positive counterpart in int64_t, so it is returned directly instead of by
  // negation.
  if (neg) return n == kCut ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(n);
  return static_cast<int64_t>(n);
}

Result<double> ParseGoFloat(std::string_view s0) {
  std::string_view s = s0;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (io::EqualFold(s, "inf") || io::EqualFold(s, "infinity")) {
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // Equal sizes mean that no sign was cut off: "nan" is accepted, "+nan" is not.
  if (io::EqualFold(s, "nan") && s.size() == s0.size()) return std::numeric_limits<double>::quiet_NaN();
  // Anything else starts with a digit or a point; from_chars alone would also take "nan" after a sign.
  if (s.empty() || !((s[0] >= '0' && s[0] <= '9') || s[0] == '.')) return NumError("ParseFloat", s0, "invalid syntax");
  std::string text(s);
  if (text.find('_') != std::string::npos) {
    if (!UnderscoresOk(s)) return NumError("ParseFloat", s0, "invalid syntax");
    // from_chars stops at an underscore, so they are removed, but only after their places were
    // checked.
    text = WithoutUnderscores(text);
  }
  auto fmt = std::chars_format::general;
  std::string_view body = text;
  if (body.size() > 2 && body[0] == '0' && Lower(body[1]) == 'x') {
    // Go's hex floats must carry a binary exponent ("0x1.8p1").
    if (body.find_first_of("pP") == std::string_view::npos) return NumError("ParseFloat", s0, "invalid syntax");
    fmt = std::chars_format::hex;
    // from_chars in hex format does not expect the "0x" and would stop at the x.
    body.remove_prefix(2);
  }
  // With the prefix gone, from_chars would accept a minus sign here, so "0x-1p0" has to be refused
  // first.
  if (body.empty() || body[0] == '-' || body[0] == '+') return NumError("ParseFloat", s0, "invalid syntax");
  double v = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, fmt);
  // Comes before the range check, so "1e999x" is a syntax error and not an overflow.
  if (end != body.data() + body.size() || ec == std::errc::invalid_argument) {
    return NumError("ParseFloat", s0, "invalid syntax");
  }
  if (ec == std::errc::result_out_of_range) {
    // Underflow rounds to zero in Go; only overflow is an error.
    std::string full = (fmt == std::chars_format::hex ? "0x" : "") + std::string(body);
    // from_chars reports overflow and underflow with the same code and leaves v unset; strtod
    // tells them apart. "1e400" becomes infinite and fails, "1e-400" becomes 0 and passes.
    double approx = std::strtod(full.c_str(), nullptr);
    if (std::isinf(approx)) return NumError("ParseFloat", s0, "value out of range");
    v = approx;
  }
  // The sign is applied last, so "-0" yields negative zero.
  return neg ? -v : v;
}

namespace {

// The magnitude of the lowest int64_t, one more than the highest. Sums may reach it while
// scanning; whether it is allowed depends on the sign and is settled at the end.
constexpr uint64_t kOverflowAt = uint64_t{1} << 63;

std::unexpected<Error> InvalidDuration(std::string_view orig) {
  return Fail("time: invalid duration " + Quote(orig));
}

// Returns 0 for an unknown unit, which the caller must check before dividing by it.
uint64_t UnitNanos(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") return 1000;  // micro sign and Greek mu
  if (u == "ms") return 1000 * 1000;
  if (u == "s") return 1000 * 1000 * 1000;
  if (u == "m") return 60ull * 1000 * 1000 * 1000;
  if (u == "h") return 3600ull * 1000 * 1000 * 1000;
  return 0;
}

}  // namespace

// Adds up groups of number and unit: "1h30m" is 3600 s plus 1800 s, or 5400000000000 ns. Groups
// may come in any order and may repeat.
Result<std::chrono::nanoseconds> ParseGoDuration(std::string_view orig) {
  std::string_view s = orig;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number that may go without a unit, with or without a sign; "5" is refused
  // further down.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return InvalidDuration(orig);
  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return InvalidDuration(orig);
    uint64_t v = 0;
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      // Tested before multiplying so that v * 10 cannot wrap; the second test covers the digit
      // just added.
      if (v > kOverflowAt / 10) return InvalidDuration(orig);
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > kOverflowAt) return InvalidDuration(orig);
    }
    bool pre = i > 0;
    s.remove_prefix(i);
    uint64_t frac = 0;
    // Grows tenfold with each fraction digit kept. For "1.5h" frac is 5 and scale 10, so 5 * (3600
    // s / 10) adds 1800 s to the hour.
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      bool overflow = false;
      for (i = 0; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        // Digits beyond what frac can hold are still read, so that the unit is found after them,
        // but they no longer count. A long fraction is not an error.
        if (overflow) continue;
        if (frac > (kOverflowAt - 1) / 10) {
          overflow = true;
          continue;
        }
        uint64_t y = frac * 10 + static_cast<uint64_t>(s[i] - '0');
        if (y > kOverflowAt) {
          overflow = true;
          continue;
        }
        frac = y;
        scale *= 10;
      }
      post = i > 0;
      s.remove_prefix(i);
    }
    // Digits on one side of the point are enough: "1.s" and ".5s" pass, ".s" does not.
    if (!pre && !post) return InvalidDuration(orig);
    // The unit runs up to the next digit or point, so a space belongs to it and "1h 30m" fails
    // with an unknown unit.
    for (i = 0; i < s.size() && s[i] != '.' && !(s[i] >= '0' && s[i] <= '9'); ++i) {
    }
    if (i == 0) return Fail("time: missing unit in duration " + Quote(orig));
    std::string_view unit_text = s.substr(0, i);
    s.remove_prefix(i);
    uint64_t unit = UnitNanos(unit_text);
    if (unit == 0) return Fail("time: unknown unit " + Quote(unit_text) + " in duration " + Quote(orig));
    // Dividing first shows whether the product would pass the limit, without computing a product
    // that could wrap.
    if (v > kOverflowAt / unit) return InvalidDuration(orig);
    v *= unit;
    if (frac > 0) {
      v += static_cast<uint64_t>(static_cast<double>(frac) * (static_cast<double>(unit) / scale));
      if (v > kOverflowAt) return InvalidDuration(orig);
    }
    total += v;
    if (total > kOverflowAt) return InvalidDuration(orig);
  }
  if (neg) {
    return std::chrono::nanoseconds(total == kOverflowAt ? std::numeric_limits<int64_t>::min()
                                                         : -static_cast<int64_t>(total));
  }
  if (total > kOverflowAt - 1) return InvalidDuration(orig);
  return std::chrono::nanoseconds(static_cast<int64_t>(total));
}

// Writes the shortest digits that read back as the same double, laid out as Go's %g does.
std::string FormatGoFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));  // "-d.ddde+XX"
  std::string out;
  if (sci[0] == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  // The exponent text carries its sign, as in "+05"; atoi reads that as 5.
  int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // Exponents from -4 to 5 are written plainly: 100000 stays as it is, 1000000 becomes "1e+06" and
  // 0.00001 becomes "1e-05".
  if (exp < -4 || exp >= 6) {
    out.push_back(digits[0]);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exp < 0 ? "e-" : "e+";
    int a = exp < 0 ? -exp : exp;
    if (a < 10) out.push_back('0');
    out += std::to_string(a);
    return out;
  }
  int point = exp + 1;  // digits before the decimal point
  // The three layouts by example: 0.05 has digits "5" and point -1, giving "0." + "0" + "5"; 1000
  // has "1" and point 4, so three zeros are added; 12.5 has "125" and point 2, so the point goes
  // inside.
  if (point <= 0) {
    out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  }
  return out;
}

std::string FormatGoDuration(std::chrono::nanoseconds d) {
  int64_t n = d.count();
  bool neg = n < 0;
  // Negating as unsigned also works for the lowest int64_t, which has no positive counterpart.
  uint64_t u = neg ? uint64_t{0} - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  // Cuts the lowest prec digits off v, puts them as a fraction in front of tail and returns the
  // rest. For 1500000 and prec 6, tail "ms" becomes ".5ms" and 1 is returned.
  auto frac = [](uint64_t v, int prec, std::string& tail) {
    // Digits after the point, trailing zeros dropped, no point when nothing is left.
    std::string digits;
    bool print = false;
    for (int i = 0; i < prec; ++i) {
      uint64_t digit = v % 10;
      // Once a digit other than zero is seen from the right, later zeros are kept, so 1.05 does
      // not lose its inner zero.
      print = print || digit != 0;
      if (print) digits.insert(digits.begin(), static_cast<char>('0' + digit));
      v /= 10;
    }
    if (print) tail = "." + digits + tail;
    return v;
  };
  std::string out;
  if (u < 1000000000ull) {
    if (u == 0) return "0s";
    std::string unit;
    int prec;
    if (u < 1000) {
      prec = 0, unit = "ns";
    } else if (u < 1000000) {
      prec = 3, unit = "\xC2\xB5s";
    } else {
      prec = 6, unit = "ms";
    }
    std::string tail = unit;
    u = frac(u, prec, tail);
    out = std::to_string(u) + tail;
  } else {
    // Built from right to left: 5400 s gives "0s", then 90 minutes give "30m0s", then "1h30m0s".
    // Seconds are written even when zero, and hours are not split into days.
    std::string tail = "s";
    u = frac(u, 9, tail);
    out = std::to_string(u % 60) + tail;
    u /= 60;
    if (u > 0) {
      out = std::to_string(u % 60) + "m" + out;
      u /= 60;
      if (u > 0) out = std::to_string(u) + "h" + out;
    }
  }
  return neg ? "-" + out : out;
}

// Splits one record at its commas; a field that starts with a quote may hold commas itself. Empty
// input gives no fields, not one empty field.
Result<std::vector<std::string>> ReadCsvRecord(std::string_view s) {
  std::vector<std::string> fields;
  if (s.empty()) return fields;
  auto parse_error = [](size_t column, std::string_view why) {
    return Fail("parse error on line 1, column " + std::to_string(column) + ": " + std::string(why));
  };
  size_t i = 0;
  while (true) {
    std::string field;
    if (i < s.size() && s[i] == '"') {
      ++i;
      while (true) {
        if (i >= s.size()) return parse_error(s.size() + 1, "extraneous or missing \" in quoted-field");
        if (s[i] != '"') {
          field.push_back(s[i++]);
        } else if (i + 1 < s.size() && s[i + 1] == '"') {
          // Two quotes in a row inside a quoted field stand for one.
          field.push_back('"');
          i += 2;
        } else {
          ++i;
          break;
        }
      }
      // After the closing quote only a comma or the end may follow, so "a"b is refused.
      if (i < s.size() && s[i] != ',') return parse_error(i + 1, "extraneous or missing \" in quoted-field");
    } else {
      size_t end = s.find(',', i);
      std::string_view raw = s.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
      if (size_t q = raw.find('"'); q != std::string_view::npos) {
        // Columns count bytes from 1: in a"b the quote is at index 1, so column 2 is reported.
        return parse_error(i + q + 1, "bare \" in non-quoted-field");
      }
      field.assign(raw);
      i += raw.size();
    }
    fields.push_back(std::move(field));
    if (i >= s.size()) break;
    ++i;  // the comma; a trailing comma leaves one more, empty field
    if (i == s.size()) {
      fields.emplace_back();
      break;
    }
  }
  return fields;
}

std::string WriteCsvRecord(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t k = 0; k < fields.size(); ++k) {
    if (k > 0) out.push_back(',');
    const std::string& f = fields[k];
    // Quotes are added only where they are needed. A comma, quote or line break would change how
    // the text is read back, and Go's writer also quotes a field that is exactly \. by itself.
    bool quote = f == "\\." || f.find_first_of("\",\r\n") != std::string::npos;
    if (!f.empty()) {
      unsigned char c = static_cast<unsigned char>(f[0]);
      // A field that starts with white space is quoted too; the last two tests match spaces that
      // take two bytes in UTF-8.
      quote = quote || c == ' ' || (c >= '\t' && c <= '\r') || f.starts_with("\xC2\x85") ||
              f.starts_with("\xC2\xA0");
    }
    if (!quote) {
      out += f;
      continue;
    }
    out.push_back('"');
    for (char c : f) {
      // Doubles each inner quote, which ReadCsvRecord turns back into one.
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  return out;
}

}  // namespace nv::cli
