// The two text forms of a double that scripts already parse: the JSON form of
// Go's encoding/json and the short form of Go's strconv 'g' with precision -1.
// Both start from the shortest digits that read back as the same double
// (std::to_chars in scientific form) and lay them out by hand, because neither
// printf nor to_chars' own choice of fixed/scientific matches Go's thresholds.
#include "doc/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "doc/json.hpp"

namespace nv::doc {
namespace {

struct Digits {
  char digits[24];  // shortest significant digits, no dot
  int count = 0;
  int exp10 = 0;  // decimal exponent of the first digit (d.ddd × 10^exp10)
  bool negative = false;
};

// d must be finite and non-zero.
Digits ShortestDigits(double d) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  Digits out;
  const char* p = buf;
  if (*p == '-') {
    out.negative = true;
    ++p;
  }
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') out.digits[out.count++] = *p;
  ++p;  // 'e'
  bool negative_exp = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  for (; p < r.ptr; ++p) out.exp10 = out.exp10 * 10 + (*p - '0');
  if (negative_exp) out.exp10 = -out.exp10;
  return out;
}

char* Put(char* p, const char* s, int n) {
  std::memcpy(p, s, static_cast<size_t>(n));
  return p + n;
}

char* Zeros(char* p, int n) {
  std::memset(p, '0', static_cast<size_t>(n));
  return p + n;
}

// Go's %f with the shortest digits: no exponent, no trailing zeros after the dot.
char* Fixed(char* p, const Digits& g) {
  if (g.negative) *p++ = '-';
  int point = g.exp10 + 1;  // digits before the decimal point
  if (point <= 0) {
    p = Put(p, "0.", 2);
    p = Zeros(p, -point);
    return Put(p, g.digits, g.count);
  }
  if (point >= g.count) return Zeros(Put(p, g.digits, g.count), point - g.count);
  p = Put(p, g.digits, point);
  *p++ = '.';
  return Put(p, g.digits + point, g.count - point);
}

// Go's %e with the shortest digits: "d.ddde±XX", at least two exponent digits.
char* Exponent(char* p, const Digits& g) {
  if (g.negative) *p++ = '-';
  *p++ = g.digits[0];
  if (g.count > 1) {
    *p++ = '.';
    p = Put(p, g.digits + 1, g.count - 1);
  }
  *p++ = 'e';
  int e = g.exp10;
  *p++ = e < 0 ? '-' : '+';
  if (e < 0) e = -e;
  if (e < 10) *p++ = '0';
  return std::to_chars(p, p + 4, e).ptr;
}

// Go spells the values without digits this way in both forms; zero has no
// shortest digits to lay out.
char* Special(char* p, double d) {
  if (std::isnan(d)) return Put(p, "NaN", 3);
  if (std::isinf(d)) return Put(p, d > 0 ? "+Inf" : "-Inf", 4);
  return std::signbit(d) ? Put(p, "-0", 2) : Put(p, "0", 1);
}

}  // namespace

char* WriteJsonNumber(char* p, double d) {
  // NaN and infinities are refused by the writer before it gets here; Go's
  // spelling is used should another caller pass one.
  if (d == 0 || !std::isfinite(d)) return Special(p, d);
  Digits g = ShortestDigits(d);
  double a = std::fabs(d);
  if (a >= 1e-6 && a < 1e21) return Fixed(p, g);
  char* end = Exponent(p, g);
  // encoding/json drops the padding zero of a one-digit negative exponent
  // ("1e-7", never "1e-07"); positive ones here always have two digits.
  if (end[-4] == 'e' && end[-3] == '-' && end[-2] == '0') {
    end[-2] = end[-1];
    --end;
  }
  return end;
}

char* WriteShortNumber(char* p, double d) {
  if (d == 0 || !std::isfinite(d)) return Special(p, d);
  Digits g = ShortestDigits(d);
  // strconv's 'g' with shortest precision judges the exponent against 6.
  if (g.exp10 < -4 || g.exp10 >= 6) return Exponent(p, g);
  return Fixed(p, g);
}

void AppendJsonNumber(std::string& out, double d) {
  char buf[kMaxNumberText];
  out.append(buf, WriteJsonNumber(buf, d));
}

void AppendShortNumber(std::string& out, double d) {
  char buf[kMaxNumberText];
  out.append(buf, WriteShortNumber(buf, d));
}

}  // namespace nv::doc
