/*
 * Parses a quantity into a sign, an integer of decimal digits and separate powers of ten and two,
 * and delays division until a whole number is requested. Scaling then works in unsigned 128-bit
 * arithmetic that saturates, and applies the sign last. The CPU and memory texts are both built on
 * that scaling step.
 */
#include "nodes/quantity.hpp"

#include <cstdio>
#include <limits>

namespace nv::nodes {

namespace {

using U128 = unsigned __int128;

// More significant digits than this cannot be held exactly; no node reports them.
constexpr int kMaxDigits = 36;
constexpr U128 kU128Max = ~U128{0};

struct Suffix {
  std::string_view text;
  int exp10;
  int exp2;
};

// Each entry is compared with the whole remaining text, so the order does not affect the match.
// The empty entry accepts a plain number. A lone "E" matches here as 10^18, while "E3" matches
// nothing and goes on to the exponent branch.
constexpr Suffix kSuffixes[] = {
    {"Ki", 0, 10}, {"Mi", 0, 20}, {"Gi", 0, 30}, {"Ti", 0, 40}, {"Pi", 0, 50}, {"Ei", 0, 60},
    {"n", -9, 0},  {"u", -6, 0},  {"m", -3, 0},  {"", 0, 0},    {"k", 3, 0},   {"M", 6, 0},
    {"G", 9, 0},   {"T", 12, 0},  {"P", 15, 0},  {"E", 18, 0},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// a × b, or the largest value when it does not fit.
U128 SaturatingMul(U128 a, U128 b) {
  // The zero test also guards the division.
  if (a != 0 && b > kU128Max / a) return kU128Max;
  return a * b;
}

U128 Pow10(int n) {
  U128 p = 1;
  for (int i = 0; i < n; ++i) p = SaturatingMul(p, 10);
  return p;
}

}  // namespace

Result<Quantity> Quantity::Parse(std::string_view text) {
  auto invalid = [&] { return Fail(Error::New("invalid quantity " + Quote(text))); };
  std::string_view s = text;
  Quantity q;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    q.negative_ = s.front() == '-';
    s.remove_prefix(1);
  }
  int significant = 0;
  bool any_digit = false;
  bool in_fraction = false;
  size_t i = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '.' && !in_fraction) {
      in_fraction = true;
      continue;
    }
    if (!IsDigit(c)) break;
    any_digit = true;
    // Leading zeros use up no significant digits, but after the point they still shift the
    // exponent: "0.05" ends with digits 5 and exponent -2.
    if (q.digits_ == 0 && c == '0') {
      if (in_fraction) --q.exp10_;
      continue;
    }
    // Zeros after the first nonzero digit do count, so a 1 followed by 36 zeros is refused.
    if (++significant > kMaxDigits) return invalid();
    q.digits_ = q.digits_ * 10 + static_cast<unsigned>(c - '0');
    if (in_fraction) --q.exp10_;
  }
  if (!any_digit) return invalid();
  std::string_view suffix = s.substr(i);

  bool matched = false;
  for (const Suffix& known : kSuffixes) {
    if (suffix == known.text) {
      q.exp10_ += known.exp10;
      q.exp2_ = known.exp2;
      matched = true;
      break;
    }
  }
  if (!matched) {
    // A decimal exponent: e or E, an optional sign, digits.
    if (suffix.size() < 2 || (suffix[0] != 'e' && suffix[0] != 'E')) return invalid();
    std::string_view exp = suffix.substr(1);
    bool exp_negative = false;
    if (exp.front() == '+' || exp.front() == '-') {
      exp_negative = exp.front() == '-';
      exp.remove_prefix(1);
    }
    // Refuses a bare sign as in "1e+", and the four-digit limit keeps the sum below far from int
    // overflow.
    if (exp.empty() || exp.size() > 4) return invalid();
    int e = 0;
    for (char c : exp) {
      if (!IsDigit(c)) return invalid();
      e = e * 10 + (c - '0');
    }
    q.exp10_ += exp_negative ? -e : e;
  }
  // Also drops the sign and both exponents, so "-0" and "0Ki" end up alike.
  if (q.digits_ == 0) q = Quantity();  // zero in every form is the same zero
  return q;
}

int64_t Quantity::CeilScaled(int scale) const {
  constexpr auto kMax = static_cast<U128>(std::numeric_limits<int64_t>::max());
  U128 n = SaturatingMul(digits_, U128{1} << exp2_);
  int e = exp10_ + scale;
  U128 magnitude;
  bool inexact = false;
  if (e >= 0) {
    magnitude = SaturatingMul(n, Pow10(e));
  } else if (e < -38) {
    magnitude = 0;
    inexact = n != 0;
  } else {
    U128 div = Pow10(-e);
    magnitude = n / div;
    inexact = n % div != 0;
  }
  // Rounding up moves a positive value away from zero and a negative one towards it.
  if (inexact && !negative_) magnitude = magnitude == kU128Max ? magnitude : magnitude + 1;
  // Exactly -2^63 takes this branch too and still comes out right, as the minimum is that value.
  if (magnitude > kMax) return negative_ ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  auto value = static_cast<int64_t>(magnitude);
  return negative_ ? -value : value;
}

std::string cpuString(const Quantity& q) {
  // Rounding comes before the whole-core test: "0.9999" becomes 1000 thousandths and prints as
  // "1".
  int64_t milli = q.CeilScaled(3);
  if (milli % 1000 != 0) return std::to_string(milli) + "m";
  return std::to_string(q.CeilScaled(0));
}

std::string memoryString(const Quantity& q) {
  int64_t bytes = q.CeilScaled(0);
  char text[64];
  std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / 1073741824.0);
  return text;
}

}  // namespace nv::nodes
