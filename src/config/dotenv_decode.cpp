// KEY=VALUE files, read the way Go's gotenv reads them in strict mode, so a
// file that works with other tools of that family works here: "#" comments,
// blank lines, an optional "export ", "KEY: value", single quotes taken
// literally, double quotes with \n and \r escapes and values spanning lines,
// inline comments after unquoted values, and $VAR / ${VAR} expansion (from the
// environment first, then from earlier entries). Any line that fits none of
// this makes the whole file undecodable.
#include <string>
#include <vector>

#include "config/config_file.hpp"
#include "config/go_text.hpp"

namespace nv::config {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsReSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool IsWord(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsVarChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Lines end at "\r\n", "\n" or a lone "\r".
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

struct LineMatch {
  std::string_view key;
  std::string_view value;
};

// The line grammar, as one anchored pattern with leftmost-first choices:
//   \s* (export\s+)? ([\w.]+) (\s*=\s* | :\s+?) (VALUE)? \s* (\s*#.*)?
// VALUE: '...' | "..." (both may span lines; the last fitting quote closes) | [^#\n]+
class LineMatcher {
 public:
  explicit LineMatcher(std::string_view s) : s_(s), tail_ok_(s.size() + 1, false) {
    // tail_ok_[i]: from i on only white space, then optionally a "#" comment without a line break.
    bool newline_after = false;
    tail_ok_[s.size()] = true;
    for (size_t i = s.size(); i-- > 0;) {
      if (IsReSpace(s[i])) {
        tail_ok_[i] = tail_ok_[i + 1];
      } else if (s[i] == '#') {
        tail_ok_[i] = !newline_after;
      }
      if (s[i] == '\n') newline_after = true;
    }
  }

  std::optional<LineMatch> Match() const {
    size_t p = SkipSpace(0);
    std::string_view rest = s_.substr(p);
    if (rest.starts_with("export") && p + 6 < s_.size() && IsReSpace(s_[p + 6])) {
      if (auto m = FromKey(SkipSpace(p + 6))) return m;
    }
    return FromKey(p);
  }

 private:
  size_t SkipSpace(size_t i) const {
    while (i < s_.size() && IsReSpace(s_[i])) ++i;
    return i;
  }

  std::optional<LineMatch> FromKey(size_t p) const {
    size_t k = p;
    while (k < s_.size() && (IsWord(s_[k]) || s_[k] == '.')) ++k;
    if (k == p) return std::nullopt;
    std::string_view key = s_.substr(p, k - p);
    size_t q = SkipSpace(k);
    if (q < s_.size() && s_[q] == '=') {
      auto v = Value(SkipSpace(q + 1));
      if (!v) return std::nullopt;
      return LineMatch{key, *v};
    }
    // "KEY: value" needs at least one blank after the colon; fewest blanks first.
    if (k < s_.size() && s_[k] == ':' && k + 1 < s_.size() && IsReSpace(s_[k + 1])) {
      size_t last = SkipSpace(k + 1);
      for (size_t t = k + 2; t <= last; ++t) {
        if (auto v = Value(t)) return LineMatch{key, *v};
      }
    }
    return std::nullopt;
  }

  std::optional<std::string_view> Quoted(size_t t, char quote) const {
    for (size_t q = s_.size(); q-- > t + 1;) {
      if (s_[q] == quote && tail_ok_[q + 1]) return s_.substr(t, q + 1 - t);
    }
    return std::nullopt;
  }

  std::optional<std::string_view> Value(size_t t) const {
    if (t < s_.size() && (s_[t] == '\'' || s_[t] == '"')) {
      if (auto v = Quoted(t, s_[t])) return v;
    }
    if (t < s_.size() && s_[t] != '#' && s_[t] != '\n') {
      size_t e = t;
      while (e < s_.size() && s_[e] != '#' && s_[e] != '\n') ++e;
      if (tail_ok_[e]) return s_.substr(t, e - t);
    }
    if (tail_ok_[t]) return std::string_view();
    return std::nullopt;
  }

  std::string_view s_;
  std::vector<bool> tail_ok_;
};

// Inside double quotes a backslash escapes any character but "$" (kept for the expansion step).
std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] != '$') ++i;
    out += s[i];
  }
  return out;
}

// Each value may repeat earlier ones, so a few dozen lines of A=${A}${A} would
// double their way to gigabytes. What expansion may add to a file is capped; a
// file that needs more is not a settings file and decodes to nothing.
constexpr size_t kMaxExpansion = 1 << 20;

// `budget` is what expansion may still add over the whole file; nullopt once spent.
std::optional<std::string> Expand(std::string_view s, const doc::Map& earlier, const sys::Environment* env,
                                  size_t& budget) {
  std::string out;
  size_t i = 0;
  auto add = [&](std::string_view text) {
    if (text.size() > budget) return false;
    budget -= text.size();
    out += text;
    return true;
  };
  while (i < s.size()) {
    bool escaped = s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '$';
    if (!escaped && s[i] != '$') {
      out += s[i++];
      continue;
    }
    size_t dollar = escaped ? i + 1 : i;
    size_t k = dollar + 1;
    if (k < s.size() && s[k] == '{') ++k;
    size_t name_start = k;
    while (k < s.size() && IsVarChar(s[k])) ++k;
    std::string_view name = s.substr(name_start, k - name_start);
    if (k < s.size() && s[k] == '}') ++k;
    if (escaped) {
      out.append(s.substr(dollar, k - dollar));  // "\$X" is the text "$X"
    } else if (auto v = (env != nullptr && !name.empty()) ? env->Get(name) : std::nullopt) {
      if (!add(*v)) return std::nullopt;
    } else if (const doc::Value* e = earlier.find(name)) {
      if (!add(e->as_string())) return std::nullopt;
    }
    i = k;
  }
  return out;
}

bool ParseLine(std::string_view line, doc::Map& out, const sys::Environment* env, size_t& budget) {
  auto m = LineMatcher(line).Match();
  if (!m) return false;
  std::string_view val = TrimSpace(m->value);
  bool dq = false, sq = false;
  if (val.size() >= 2) {
    dq = val.front() == '"' && val.back() == '"';
    sq = val.front() == '\'' && val.back() == '\'';
    if (dq || sq) val = val.substr(1, val.size() - 2);
  }
  std::string text(val);
  if (dq) text = Unescape(ReplaceAll(ReplaceAll(text, "\\n", "\n"), "\\r", "\r"));
  if (!sq) {
    auto expanded = Expand(text, out, env, budget);
    if (!expanded) return false;
    text = std::move(*expanded);
  }
  out.set(TrimSpace(m->key), doc::Value(text));
  return true;
}

// The quote a value opens and does not close on its own line, or 0.
char OpenQuote(std::string_view line) {
  size_t idx = line.find('=');
  if (idx == std::string_view::npos) idx = line.find(':');
  if (idx == std::string_view::npos || idx == 0 || idx + 1 >= line.size()) return 0;
  std::string_view val = TrimSpace(line.substr(idx + 1));
  if (val.empty() || (val[0] != '"' && val[0] != '\'')) return 0;
  char quote = val[0];
  size_t close = TrimSpace(val.substr(1)).rfind(quote);
  // The index is taken in the trimmed rest but checked in `val`, one character
  // to the left of the quote: that is gotenv's test for an escaped closing
  // quote, kept so that files read here as they read there.
  if (close != std::string_view::npos && val[close] != '\\') return 0;
  return quote;
}

}  // namespace

std::optional<doc::Value> DecodeDotenvSettings(std::string_view text, const sys::Environment* env) {
  std::vector<std::string_view> lines = SplitLines(text);
  doc::Map out;
  size_t budget = kMaxExpansion;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = TrimSpace(lines[i]);
    if (i == 0 && line.starts_with(kBom)) line.remove_prefix(kBom.size());
    if (line.empty() || line[0] == '#') continue;
    char quote = OpenQuote(line);
    std::string joined(line);
    while (quote != 0 && ++i < lines.size()) {
      std::string_view l = lines[i];
      joined += '\n';
      joined += l;
      size_t q = l.rfind(quote);
      if (q != std::string_view::npos && q > 0 && l[q - 1] == '\\') continue;
      if (q != std::string_view::npos) quote = 0;
    }
    if (quote != 0) return std::nullopt;  // a quote never closed
    if (!ParseLine(joined, out, env, budget)) return std::nullopt;
  }
  return doc::Value(std::move(out));
}

}  // namespace nv::config
