/*
 * Turns the text of one YAML scalar into a Value, and a Value used as a map key back into text.
 * ResolveScalar sorts the tag into a Tag, then takes the text as a string, reads it as the one
 * type the tag names, or lets ResolvePlain try the types in turn. The helpers return nullopt for
 * text that is not of their type: ResolvePlain then moves on, while an explicit tag makes it an
 * error.
 */
#include "doc/yaml_resolve.hpp"

#include <charconv>
#include <cstdint>
#include <limits>

#include "doc/json.hpp"
#include "doc/yaml_scalar.hpp"

namespace nv::doc::yaml {
namespace {

enum class Tag { None, Str, Null, Bool, Int, Float, Other };

Tag TagOf(std::string_view t) {
  if (t.empty()) return Tag::None;
  if (t == "!") return Tag::Str;  // the non-specific tag on a scalar means "a string"
  constexpr std::string_view kCore = "tag:yaml.org,2002:";
  if (!t.starts_with(kCore)) return Tag::Other;
  t.remove_prefix(kCore.size());
  if (t == "str") return Tag::Str;
  if (t == "null") return Tag::Null;
  if (t == "bool") return Tag::Bool;
  if (t == "int") return Tag::Int;
  if (t == "float") return Tag::Float;
  return Tag::Other;  // !!binary, !!timestamp, custom tags: read by their text
}

bool IsNull(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

std::optional<bool> BoolOf(std::string_view s) {
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  return std::nullopt;
}

// Decimal, 0x hex, 0o octal or 0b binary, with an optional sign. Leading
// zeros are decimal (YAML 1.2), not YAML 1.1 octal.
std::optional<Value> IntOf(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // A prefix counts only with something after it, so "0x" is left whole and fails below when
  // parsing stops at the x.
  if (s.size() > 2 && s[0] == '0') {
    char p = static_cast<char>(s[1] | 0x20);
    base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 10;
    if (base != 10) s.remove_prefix(2);
  }
  if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
  uint64_t magnitude = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  // The whole text must be used, which rejects 12abc. A decimal too big even for uint64 also ends
  // here, and ResolvePlain then reads it as a double.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    // Subtracting in unsigned arithmetic lets a magnitude of 2^63 become INT64_MIN; negating it as
    // an int64_t would overflow.
    return Value(static_cast<int64_t>(0 - magnitude));
  }
  if (magnitude > kMax) return Value(static_cast<double>(magnitude));  // Go reads these as uint64
  return Value(static_cast<int64_t>(magnitude));
}

std::optional<double> FloatOf(std::string_view s) {
  for (std::string_view inf : {".inf", ".Inf", ".INF"}) {
    if (s == inf || (s.size() == 5 && s[0] == '+' && s.substr(1) == inf))
      return std::numeric_limits<double>::infinity();
    if (s.size() == 5 && s[0] == '-' && s.substr(1) == inf) return -std::numeric_limits<double>::infinity();
  }
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  // from_chars would also accept words such as "inf" and "nan", which are plain strings in YAML,
  // so the notation is checked first.
  if (!IsFloatLiteral(s)) return std::nullopt;
  // from_chars takes no leading plus sign.
  if (s[0] == '+') s.remove_prefix(1);
  double d = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  // Out of range (1e400) stays a string, as in Go.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return d;
}

// Integers go before floats because "12" is also a float literal and would otherwise become 12.0.
Value ResolvePlain(std::string_view s) {
  if (IsNull(s)) return Value();
  if (auto b = BoolOf(s)) return Value(*b);
  if (auto i = IntOf(s)) return std::move(*i);
  if (auto d = FloatOf(s)) return Value(*d);
  return Value(s);
}

std::unexpected<Error> CannotRead(std::string_view s, std::string_view tag) {
  return Fail("cannot read " + Quote(s) + " as " + std::string(tag));
}

}  // namespace

Result<Value> ResolveScalar(std::string_view text, std::string_view tag, bool plain) {
  switch (TagOf(tag)) {
    case Tag::Str:
      return Value(text);
    case Tag::None:
    case Tag::Other:
      // An unknown tag changes nothing: !custom 7 is the integer 7, and !custom '7' the string.
      // The core type tags below ignore `plain`, so !!int "42" is 42.
      return plain ? ResolvePlain(text) : Value(text);
    case Tag::Null:
      if (IsNull(text)) return Value();
      return CannotRead(text, "!!null");
    case Tag::Bool:
      if (auto b = BoolOf(text)) return Value(*b);
      return CannotRead(text, "!!bool");
    case Tag::Int:
      if (auto i = IntOf(text)) return std::move(*i);
      return CannotRead(text, "!!int");
    case Tag::Float:
      if (auto d = FloatOf(text)) return Value(*d);
      // Reached for integers that are no float literal, such as 0x1F.
      if (auto i = IntOf(text)) return Value(i->as_double());
      return CannotRead(text, "!!float");
  }
  return Value(text);
}

// Different spellings can give the same key: 0x10 and 16 both resolve to the integer 16 and so to
// "16".
std::optional<std::string> KeyText(const Value& v) {
  switch (v.kind()) {
    case Kind::String:
    case Kind::Number:
      return std::string(v.as_string());
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return v.as_bool() ? "true" : "false";
    case Kind::Int:
      return std::to_string(v.as_int());
    case Kind::Double: {
      std::string s;
      AppendShortNumber(s, v.as_double());
      return s;
    }
    case Kind::List:
    case Kind::Map:
      break;
  }
  return std::nullopt;
}

}  // namespace nv::doc::yaml
