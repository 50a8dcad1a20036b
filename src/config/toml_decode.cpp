// TOML settings through toml++. The library is header-only and heavy, so it
// lives in this one file; it runs only when a .toml file is met.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// toml++ checks its own invariants with TOML_ASSERT, and some malformed input
// ("[" at the end of a file, a table header naming a non-ASCII key) trips them:
// assert() would end the process and, with NDEBUG, they become assumptions the
// optimiser builds on. A settings file must never stop the program, so here a
// tripped check unwinds out of the parse like any parse error. This holds
// whether or not the build defines NDEBUG.
namespace nv::config {
struct TomlCheckFailed {};
}  // namespace nv::config
#ifdef NDEBUG
#define NV_TOML_NDEBUG_WAS_SET
#undef NDEBUG
#endif
#define TOML_ASSERT(expr)                                          \
  do {                                                             \
    if (!(expr)) throw ::nv::config::TomlCheckFailed{};           \
  } while (false)
#include <toml++/toml.h>
#ifdef NV_TOML_NDEBUG_WAS_SET
#define NDEBUG
#endif

#include "config/config_file.hpp"
#include "doc/utf8.hpp"

namespace nv::config {

namespace {

std::string DateText(const toml::date& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", unsigned{d.year}, unsigned{d.month}, unsigned{d.day});
  return buf;
}

std::string TimeText(const toml::time& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second});
  std::string out = buf;
  if (t.nanosecond != 0) {
    std::snprintf(buf, sizeof buf, ".%09u", static_cast<unsigned>(t.nanosecond));
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  return out;
}

std::string DateTimeText(const toml::date_time& dt) {
  std::string out = DateText(dt.date) + "T" + TimeText(dt.time);
  if (dt.offset) {
    int minutes = dt.offset->minutes;
    if (minutes == 0) return out + "Z";
    char buf[16];
    int abs = minutes < 0 ? -minutes : minutes;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", minutes < 0 ? '-' : '+', abs / 60, abs % 60);
    out += buf;
  }
  return out;
}

// Tables and arrays nested deeper than this (the JSON and YAML readers' limit
// too) make a file undecodable.
constexpr size_t kMaxDepth = 10000;

doc::Value Scalar(const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::string:
      return doc::Value(std::string_view(n.as_string()->get()));
    case toml::node_type::integer:
      return doc::Value(n.as_integer()->get());
    case toml::node_type::floating_point:
      return doc::Value(n.as_floating_point()->get());
    case toml::node_type::boolean:
      return doc::Value(n.as_boolean()->get());
    case toml::node_type::date:
      return doc::Value(DateText(n.as_date()->get()));
    case toml::node_type::time:
      return doc::Value(TimeText(n.as_time()->get()));
    case toml::node_type::date_time:
      return doc::Value(DateTimeText(n.as_date_time()->get()));
    default:
      return doc::Value();
  }
}

// Dotted keys nest tables without any limit in toml++, so the walk is a loop.
std::optional<doc::Value> Convert(const toml::table& root) {
  struct Job {
    const toml::node* src;
    doc::Value* dst;
    size_t depth;
  };
  doc::Value out;
  std::vector<Job> jobs{{&root, &out, 0}};
  while (!jobs.empty()) {
    Job job = jobs.back();
    jobs.pop_back();
    if ((job.src->is_table() || job.src->is_array()) && job.depth > kMaxDepth) return std::nullopt;
    if (const toml::table* t = job.src->as_table()) {
      doc::Map m;
      m.reserve(t->size());
      for (auto&& [k, v] : *t) m.append(k.str(), doc::Value());
      *job.dst = doc::Value(std::move(m));
      // The members no longer move, so their addresses can wait on the stack.
      auto member = job.dst->as_map().begin();
      for (auto&& [k, v] : *t) jobs.push_back({&v, &(member++)->value, job.depth + 1});
    } else if (const toml::array* a = job.src->as_array()) {
      *job.dst = doc::Value(doc::List(a->size()));
      auto element = job.dst->as_list().begin();
      for (const toml::node& e : *a) jobs.push_back({&e, &*element++, job.depth + 1});
    } else {
      *job.dst = Scalar(*job.src);
    }
  }
  return out;
}

// Each dot of a dotted key or table header opens a table, and toml++ walks
// the finished tree recursively; lines with more dots than any real file has
// are refused before they reach it.
bool DottedTooDeep(std::string_view text) {
  size_t dots = 0;
  for (char ch : text) {
    if (ch == '\n') {
      dots = 0;
    } else if (ch == '.' && ++dots > kMaxDepth) {
      return true;
    }
  }
  return false;
}

// Whether `c` may follow a backslash in a basic string. After a broken escape
// the library's error path goes on to test what follows for white space, so a
// file with one (malformed anyway) is refused before the library meets it.
bool ValidEscape(char c, bool multi_line) {
  if (std::string_view("btnfr\"\\uU").find(c) != std::string_view::npos) return true;
  return multi_line && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
}

// Appends the escape that stands for `c` in a basic string.
void AppendEscape(std::string& out, char32_t c) {
  char buf[12];
  if (c <= 0xFFFF) {
    std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
  } else {
    std::snprintf(buf, sizeof buf, "\\U%08X", static_cast<unsigned>(c));
  }
  out += buf;
}

bool HasNonAscii(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Appends a string's body with every non-ASCII code point escaped; for a
// literal string (written out as a basic one), also the backslashes and quotes
// a basic string would read. False for invalid UTF-8.
bool AppendEscapedBody(std::string& out, std::string_view body, bool literal) {
  const auto* p = reinterpret_cast<const unsigned char*>(body.data());
  const auto* end = p + body.size();
  while (p < end) {
    doc::utf8::Rune r = doc::utf8::Decode(p, end);
    if (r.value == doc::utf8::kReplacement && r.size == 1 && *p >= 0x80) return false;
    if (r.value >= 0x80) {
      AppendEscape(out, r.value);
    } else if (literal && (*p == '\\' || *p == '"')) {
      out += '\\';
      out += static_cast<char>(*p);
    } else {
      out += static_cast<char>(*p);
    }
    p += r.size;
  }
  return true;
}

// toml++ 3.3 reaches __builtin_unreachable when it asks whether some non-ASCII
// code points are white space, which its scanners do wherever they meet them (a
// bare value runs on over quotes, an error path looks past a broken escape),
// and that cannot be guarded like its asserts. So the library is only ever
// given ASCII: TOML allows non-ASCII text only in strings and comments, and
// there it is written as escapes (a literal string holding some becomes the
// basic string of the same text) or dropped from the comment. Non-ASCII text
// anywhere else, invalid UTF-8, a broken escape or an unclosed string holding
// non-ASCII text refuse the file. Where this scan and the library would see a
// string differently the file is broken anyway, and the library sees ASCII.
std::optional<std::string> AsciiToml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  auto starts = [&](std::string_view s) { return text.substr(i, s.size()) == s; };
  // A quote opens a string only where TOML lets one begin (a key, a value, an
  // element); anywhere else (inside a bare value, after another string) the
  // library reads it as a broken token, and what follows counts as outside.
  char last = '\n';  // the last character outside strings that is not a blank
  auto may_open = [&] { return std::string_view("\n=[,{.").find(last) != std::string_view::npos; };
  while (i < text.size()) {
    if (text[i] == '#') {
      for (; i < text.size() && text[i] != '\n'; ++i)
        if (static_cast<unsigned char>(text[i]) < 0x80) out += text[i];
    } else if ((starts(R"(""")") || starts("'''")) && may_open()) {
      std::string_view close = text.substr(i, 3);
      bool literal = close[0] == '\'';
      size_t open = i;
      for (i += 3; i < text.size() && !starts(close); ++i) {
        // No escape starts with a non-ASCII character.
        if (!literal && text[i] == '\\' && ++i < text.size() && !ValidEscape(text[i], true)) return std::nullopt;
      }
      if (i >= text.size()) {  // never closed: its text counts as outside
        if (HasNonAscii(text.substr(open))) return std::nullopt;
        out.append(text.substr(open));
        break;
      }
      std::string_view body = text.substr(open + 3, i - open - 3);
      i += 3;
      bool rewrite = literal && HasNonAscii(body);
      std::string_view quotes = rewrite ? std::string_view(R"(""")") : close;
      out += quotes;
      if (!AppendEscapedBody(out, body, rewrite)) return std::nullopt;
      out += quotes;
      last = '"';
    } else if ((text[i] == '"' || text[i] == '\'') && may_open()) {
      char quote = text[i];
      size_t open = i;
      for (++i; i < text.size() && text[i] != quote && text[i] != '\n'; ++i) {
        if (quote == '"' && text[i] == '\\' && ++i < text.size() && !ValidEscape(text[i], false)) return std::nullopt;
      }
      // A string the line ends before closing is no string to the library
      // either: what it holds counts as outside.
      if (i >= text.size() || text[i] != quote) {
        std::string_view rest = text.substr(open, std::min(i, text.size()) - open);
        if (HasNonAscii(rest)) return std::nullopt;
        out += rest;
        last = quote;
        continue;
      }
      std::string_view body = text.substr(open + 1, i - open - 1);
      ++i;
      bool rewrite = quote == '\'' && HasNonAscii(body);
      out += rewrite ? '"' : quote;
      if (!AppendEscapedBody(out, body, rewrite)) return std::nullopt;
      out += rewrite ? '"' : quote;
      last = '"';
    } else if (static_cast<unsigned char>(text[i]) >= 0x80) {
      return std::nullopt;
    } else {
      if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r') last = text[i];
      out += text[i];
      ++i;
    }
  }
  return out;
}

// TOML allows no control character but tab anywhere (line ends aside), and
// the library's handling of them (a NUL ends its view of a line) takes it past
// the guard above: such a file is refused before it gets there.
bool HasControlCharacters(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f;
  });
}

}  // namespace

std::optional<doc::Value> DecodeTomlSettings(std::string_view text) {
  if (DottedTooDeep(text) || HasControlCharacters(text)) return std::nullopt;
  std::optional<std::string> ascii = AsciiToml(text);
  if (!ascii) return std::nullopt;
  try {
    toml::table table = toml::parse(*ascii);
    return Convert(table);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  } catch (const TomlCheckFailed&) {
    return std::nullopt;
  }
}

}  // namespace nv::config
