// The quoting rules follow what Go's yaml.v2 emitter (libyaml's analysis)
// writes, so that our YAML matches what scripts have seen before: plain
// whenever that reads back as the same string; double quotes for text a
// reader would take for another type (the YAML 1.1 spellings included, since
// many readers still speak 1.1) or that needs escapes; single quotes for text
// that is fine but would be cut or misread as syntax; a literal block for
// multi-line text. We never fold long lines.
#include "doc/yaml_scalar.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "doc/utf8.hpp"

namespace nv::doc::yaml {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == y;
         });
}

// Counts the characters of s from i on that satisfy `pred`.
template <class Pred>
size_t Span(std::string_view s, size_t i, Pred pred) {
  size_t n = 0;
  while (i + n < s.size() && pred(s[i + n])) ++n;
  return n;
}

size_t SkipSign(std::string_view s) { return !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0; }

// Go's ParseInt with base 0: 0x.., 0o.., 0b.. or decimal digits, with a sign.
bool IsIntLike(std::string_view t) {
  size_t i = SkipSign(t);
  if (t.size() > i + 2 && t[i] == '0') {
    char p = static_cast<char>(std::tolower(static_cast<unsigned char>(t[i + 1])));
    auto all = [&](auto pred) { return Span(t, i + 2, pred) == t.size() - i - 2; };
    if (p == 'x') return all([](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
    if (p == 'o') return all([](char c) { return c >= '0' && c <= '7'; });
    if (p == 'b') return all([](char c) { return c == '0' || c == '1'; });
  }
  return t.size() > i && Span(t, i, IsDigit) == t.size() - i;
}

// YAML 1.1 sexagesimal numbers: 190:20:30, 1:20.5.
bool IsBase60(std::string_view s) {
  size_t i = SkipSign(s);
  if (i >= s.size() || !IsDigit(s[i])) return false;
  i += Span(s, i, [](char c) { return IsDigit(c) || c == '_'; });
  bool groups = false;
  while (i < s.size() && s[i] == ':') {
    size_t d = Span(s, i + 1, IsDigit);
    if (d == 0 || d > 2 || (d == 2 && s[i + 1] > '5')) return false;
    i += 1 + d;
    groups = true;
  }
  if (!groups) return false;
  if (i < s.size() && s[i] == '.') i += 1 + Span(s, i + 1, [](char c) { return IsDigit(c) || c == '_'; });
  return i == s.size();
}

// 2001-12-14, 2001-12-14t21:59:43.10-05:00, 2001-12-14 21:59:43.10 Z and the
// like: YAML 1.1 readers make these timestamps.
bool IsTimestamp(std::string_view s) {
  auto digits = [&](size_t& i, size_t lo, size_t hi) {
    size_t n = Span(s, i, IsDigit);
    i += n;
    return n >= lo && n <= hi;
  };
  auto is = [&](size_t i, char c) { return i < s.size() && s[i] == c; };
  size_t i = 0;
  if (!digits(i, 4, 4) || !is(i++, '-') || !digits(i, 1, 2) || !is(i++, '-') || !digits(i, 1, 2))
    return false;
  if (i == s.size()) return true;
  if (s[i] == 'T' || s[i] == 't') {
    ++i;
  } else {
    size_t sp = Span(s, i, [](char c) { return c == ' ' || c == '\t'; });
    if (sp == 0) return false;
    i += sp;
  }
  if (!digits(i, 1, 2) || !is(i++, ':') || !digits(i, 1, 2) || !is(i++, ':') || !digits(i, 1, 2))
    return false;
  if (is(i, '.')) i += 1 + Span(s, i + 1, IsDigit);
  i += Span(s, i, [](char c) { return c == ' ' || c == '\t'; });
  if (i == s.size() || (is(i, 'Z') && i + 1 == s.size())) return true;
  if (!is(i, '+') && !is(i, '-')) return false;
  ++i;
  if (!digits(i, 1, 2)) return false;
  if (is(i, ':')) {
    ++i;
    if (!digits(i, 2, 2)) return false;
  }
  return i == s.size();
}

// Characters a plain or single-quoted scalar cannot carry: control
// characters (tab included, as libyaml has it), DEL, C1 controls, the byte
// order mark, non-characters, the Unicode line separators, invalid UTF-8.
bool IsSpecial(utf8::Rune r) {
  char32_t c = r.value;
  if (r.size == 1 && c == utf8::kReplacement) return true;
  if (c < 0x20) return c != '\n';
  return c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF ||
         c == 0x2028 || c == 0x2029;
}

bool HasSpecial(std::string_view s) {
  auto* p = reinterpret_cast<const unsigned char*>(s.data());
  auto* end = p + s.size();
  while (p < end) {
    if (*p >= 0x20 && *p < 0x7F) {
      ++p;
      continue;
    }
    utf8::Rune r = utf8::Decode(p, end);
    if (IsSpecial(r)) return true;
    p += r.size;
  }
  return false;
}

// libyaml's test for a plain scalar in block context, single line.
bool PlainAllowed(std::string_view s) {
  if (s.front() == ' ' || s.back() == ' ') return false;
  if (std::string_view("#,[]{}&*!|>'\"%@`").find(s.front()) != std::string_view::npos) return false;
  if (std::string_view("-?:").find(s.front()) != std::string_view::npos && (s.size() == 1 || s[1] == ' '))
    return false;
  if (s.starts_with("---") || s.starts_with("...")) return false;
  if (s.back() == ':' || s.find(": ") != std::string_view::npos) return false;
  return s.find(" #") == std::string_view::npos;
}

// A literal block keeps every character only when no line ends in a space
// (libyaml will not write those) and the first line does not start with a
// space or a break (that would need an indentation indicator).
bool LiteralAllowed(std::string_view s) {
  if (s.front() == ' ' || s.front() == '\n' || s.back() == ' ') return false;
  return s.find(" \n") == std::string_view::npos;
}

}  // namespace

bool IsFloatLiteral(std::string_view t) {
  size_t i = SkipSign(t);
  size_t whole = Span(t, i, IsDigit);
  i += whole;
  if (i < t.size() && t[i] == '.') {
    size_t frac = Span(t, i + 1, IsDigit);
    if (whole == 0 && frac == 0) return false;
    i += 1 + frac;
  } else if (whole == 0) {
    return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exp = Span(t, i, IsDigit);
    if (exp == 0) return false;
    i += exp;
  }
  return i == t.size();
}

bool ReadsAsNonString(std::string_view s) {
  // "=" alone is YAML 1.1's value key, which its loaders refuse as a string.
  static constexpr std::array<std::string_view, 16> kWords = {
      "~", "null", "y", "n", "yes", "no", "on", "off", "true", "false", ".inf", "+.inf", "-.inf", ".nan", "<<", "="};
  if (s.empty()) return true;
  for (std::string_view w : kWords)
    if (EqualsNoCase(s, w)) return true;
  char c = s[0];
  if (!IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  std::string t(s);  // readers drop digit-group underscores before parsing
  std::erase(t, '_');
  return IsIntLike(t) || IsFloatLiteral(t) || IsBase60(s) || IsTimestamp(s);
}

Style ChooseStyle(std::string_view s, bool is_key) {
  if (s.empty() || HasSpecial(s)) return Style::DoubleQuoted;
  if (s.find('\n') != std::string_view::npos)
    return !is_key && LiteralAllowed(s) ? Style::Literal : Style::DoubleQuoted;
  if (ReadsAsNonString(s)) return Style::DoubleQuoted;
  return PlainAllowed(s) ? Style::Plain : Style::SingleQuoted;
}

void AppendDoubleQuoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto* p = reinterpret_cast<const unsigned char*>(s.data());
  auto* end = p + s.size();
  out.push_back('"');
  while (p < end) {
    utf8::Rune r = utf8::Decode(p, end);
    char32_t c = r.value;
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out.append("\\n");
    } else if (c == '\t') {
      out.append("\\t");
    } else if (c == '\r') {
      out.append("\\r");
    } else if (c == 0x85) {
      out.append("\\N");
    } else if (c == 0x2028 || c == 0x2029) {
      out.append(c == 0x2028 ? "\\L" : "\\P");
    } else if (r.size == 1 && c == utf8::kReplacement) {
      out.append("\\uFFFD");  // there is no way to write an invalid byte in YAML
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
      char e[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
      out.append(e, sizeof e);
    } else if (c == 0xFEFF || c == 0xFFFE || c == 0xFFFF) {
      char e[6] = {'\\', 'u', kHex[c >> 12], kHex[(c >> 8) & 0xF], kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
      out.append(e, sizeof e);
    } else {
      out.append(reinterpret_cast<const char*>(p), r.size);
    }
    p += r.size;
  }
  out.push_back('"');
}

void AppendSingleQuoted(std::string& out, std::string_view s) {
  out.push_back('\'');
  for (char c : s) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
}

void AppendLiteral(std::string& out, std::string_view s, size_t indent) {
  size_t breaks = 0;  // trailing line breaks decide the chomping indicator
  while (breaks < s.size() && s[s.size() - 1 - breaks] == '\n') ++breaks;
  out.append(breaks == 0 ? "|-" : breaks == 1 ? "|" : "|+");
  std::string_view body = s.substr(0, s.size() - breaks);
  for (;;) {
    size_t nl = body.find('\n');
    std::string_view line = body.substr(0, nl);
    out.push_back('\n');
    if (!line.empty()) {
      out.append(indent, ' ');
      out.append(line);
    }
    if (nl == std::string_view::npos) break;
    body.remove_prefix(nl + 1);
  }
  if (breaks > 1) out.append(breaks - 1, '\n');
}

}  // namespace nv::doc::yaml
