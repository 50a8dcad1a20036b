// Markdown shown as source: headings and subheadings colour their whole line
// (marks included), list and quote markers are keywords, fenced code blocks
// colour their fences and highlight their content when the fence names JSON,
// YAML or HTTP, and inline code spans, emphasis, strong, strike-through and
// links are coloured with their delimiters kept. Inline spans never cross a
// line break. Every search for a closing delimiter remembers where it failed,
// so hostile input (thousands of unmatched "*" or "[") stays linear.
#include <array>
#include <string_view>

#include "output/highlight_lexer.hpp"

namespace nv::output::hl {

namespace {

enum Closer : size_t { kCode1, kCode2, kStrongStar, kStrongUnder, kEmphStar, kEmphUnder, kStrike, kCloserCount };

class MarkdownLexer {
 public:
  MarkdownLexer(std::string_view text, Emitter& e) : begin_(text.data()), p_(begin_), end_(p_ + text.size()), e_(e) {
    fail_from_.fill(nullptr);
    fail_line_.fill(nullptr);
  }

  void Run() {
    while (p_ < end_) {
      const char* le = LineEnd(p_, end_);
      if (!Fence(le)) Line(le);
      const char* nl = LineEnd(p_, end_);  // the line break, and anything a rule left
      Take(Tok::Text, nl < end_ ? nl + 1 : end_);
    }
  }

 private:
  void Take(Tok t, const char* to) {
    if (to <= p_) return;
    e_.Emit(t, p_, to);
    p_ = to;
  }

  void Line(const char* le) {
    std::string_view line(p_, static_cast<size_t>(le - p_));
    size_t hashes = 0;
    while (hashes < line.size() && line[hashes] == '#') ++hashes;
    if (hashes >= 1 && hashes <= 6 && (hashes == line.size() || IsBlank(line[hashes]) || line[hashes] == '\r')) {
      Take(hashes == 1 ? Tok::Heading : Tok::Subheading, le);
      return;
    }
    const char* q = p_;
    while (q < le && IsBlank(*q)) ++q;
    Take(Tok::Text, q);
    if (const char* m = ListMarker(le)) {
      Take(Tok::Keyword, m);
      const char* s = p_;
      while (s < le && IsBlank(*s)) ++s;
      Take(Tok::Text, s);
      std::string_view rest(p_, static_cast<size_t>(le - p_));
      if ((rest.starts_with("[ ]") || rest.starts_with("[x]") || rest.starts_with("[X]")) &&
          (rest.size() == 3 || IsBlank(rest[3])))
        Take(Tok::Keyword, p_ + 3);
    } else if (p_ < le && *p_ == '>') {
      Take(Tok::Keyword, p_ + 1);
    }
    Inline(le);
  }

  // End of a list marker ("-", "*", "+", "1.", "2)") that starts at p_, or nullptr.
  const char* ListMarker(const char* le) const {
    const char* q = p_;
    if (q < le && (*q == '-' || *q == '*' || *q == '+')) {
      ++q;
    } else {
      while (q < le && IsDigit(*q) && q - p_ < 9) ++q;
      if (q == p_ || q >= le || (*q != '.' && *q != ')')) return nullptr;
      ++q;
    }
    return (q < le && IsBlank(*q)) ? q : nullptr;
  }

  static bool IsFenceClose(std::string_view line) {
    if (!line.starts_with("```")) return false;
    for (char c : line.substr(3))
      if (!IsBlank(c) && c != '\r') return false;
    return true;
  }

  // A fenced code block opening at p_; false (nothing taken) when it never closes.
  bool Fence(const char* le) {
    std::string_view open(p_, static_cast<size_t>(le - p_));
    if (!open.starts_with("```") || le == end_) return false;
    if (no_fence_close_from_ != nullptr && le >= no_fence_close_from_) return false;
    const char* content = le + 1;
    const char* close = content;
    while (close < end_ && !IsFenceClose(std::string_view(close, static_cast<size_t>(LineEnd(close, end_) - close)))) {
      const char* next = LineEnd(close, end_);
      close = next < end_ ? next + 1 : end_;
    }
    if (close >= end_) {
      no_fence_close_from_ = le;
      return false;
    }
    std::string_view lang = open.substr(3);
    while (!lang.empty() && (IsBlank(lang.back()) || lang.back() == '\r')) lang.remove_suffix(1);
    while (!lang.empty() && IsBlank(lang.front())) lang.remove_prefix(1);
    Take(Tok::String, le);
    Take(Tok::Text, content);
    std::string_view code(p_, static_cast<size_t>(close - p_));
    if (lang == "json")
      LexJson(code, e_);
    else if (lang == "yaml" || lang == "yml")
      LexYaml(code, e_);
    else if (lang == "http")
      LexHttp(code, e_);
    else
      e_.Emit(Tok::Text, code);
    p_ = close;
    Take(Tok::String, p_ + 3);
    Take(Tok::Text, LineEnd(p_, end_));
    return true;
  }

  static bool IsSpecial(char c) {
    return c == '\\' || c == '`' || c == '*' || c == '_' || c == '~' || c == '[' || c == '!';
  }

  void Inline(const char* le) {
    while (p_ < le) {
      char c = *p_;
      const char* next = p_ + 1;
      bool prev_alnum = p_ > begin_ && IsAlnum(p_[-1]);
      if (c == '\\' && p_ + 1 < le) {
        Take(Tok::Text, p_ + 2);
      } else if (c == '`') {
        CodeSpan(le);
      } else if ((c == '*' || c == '_') && !prev_alnum && p_ + 2 < le && p_[1] == c && !IsBlank(p_[2])) {
        Span(c == '*' ? kStrongStar : kStrongUnder, 2, Tok::Strong, le);
      } else if ((c == '*' || c == '_') && !prev_alnum && next < le && !IsBlank(*next) && *next != c) {
        Span(c == '*' ? kEmphStar : kEmphUnder, 1, Tok::Emph, le);
      } else if (c == '~' && p_ + 2 < le && p_[1] == '~' && p_[2] != '~' && !IsBlank(p_[2])) {
        Span(kStrike, 2, Tok::Deleted, le);
      } else if (c == '[' || (c == '!' && next < le && *next == '[')) {
        Link(le);
      } else {
        const char* q = next;
        while (q < le && !IsSpecial(*q)) ++q;
        Take(Tok::Text, q);
      }
    }
  }

  // Closing delimiter for `kind` at or after `from` on this line, or nullptr.
  const char* FindCloser(Closer kind, const char* from, const char* le) {
    if (fail_line_[kind] == le && from >= fail_from_[kind]) return nullptr;
    for (const char* q = from; q < le; ++q)
      if (IsCloser(kind, q, le)) return q;
    fail_line_[kind] = le;
    fail_from_[kind] = from;
    return nullptr;
  }

  static bool IsCloser(Closer kind, const char* q, const char* le) {
    auto run = [&](char c, size_t n) {
      // exactly n of c at q (not part of a longer run)
      for (size_t i = 0; i < n; ++i)
        if (q + i >= le || q[i] != c) return false;
      return (q + n >= le || q[n] != c) && q[-1] != c;
    };
    auto flanks = [&](char c, size_t n) {
      if (IsBlank(q[-1])) return false;
      return c == '*' || q + n >= le || !IsAlnum(q[n]);
    };
    switch (kind) {
      case kCode1: return run('`', 1);
      case kCode2: return run('`', 2);
      case kStrongStar: return run('*', 2) && flanks('*', 2);
      case kStrongUnder: return run('_', 2) && flanks('_', 2);
      case kEmphStar: return run('*', 1) && flanks('*', 1);
      case kEmphUnder: return run('_', 1) && flanks('_', 1);
      case kStrike: return run('~', 2) && !IsBlank(q[-1]);
      default: return false;
    }
  }

  void CodeSpan(const char* le) {
    const char* q = p_;
    while (q < le && *q == '`') ++q;
    size_t n = static_cast<size_t>(q - p_);
    const char* close = nullptr;
    if (n <= 2 && q < le) close = FindCloser(n == 1 ? kCode1 : kCode2, q, le);
    if (close == nullptr) {
      Take(Tok::Text, q);
      return;
    }
    Take(Tok::String, close + n);
  }

  // Emphasis-like span: `n` delimiters, non-empty content, the same `n` delimiters.
  void Span(Closer kind, size_t n, Tok t, const char* le) {
    const char* close = FindCloser(kind, p_ + n + 1, le);
    if (close == nullptr) {
      Take(Tok::Text, p_ + n);
      return;
    }
    Take(t, close + n);
  }

  // "[text](url)" or "![alt](url)": the text as a tag name, the url underlined.
  void Link(const char* le) {
    const char* open = *p_ == '!' ? p_ + 1 : p_;
    const char* rb = NextOf(']', open + 1, le, next_rbracket_);
    const char* rp = (rb != nullptr && rb + 1 < le && rb[1] == '(') ? NextOf(')', rb + 2, le, next_rparen_) : nullptr;
    if (rb == nullptr || rb == open + 1 || rp == nullptr || rp == rb + 2) {
      Take(Tok::Text, open + 1);
      return;
    }
    Take(Tok::Text, open + 1);
    Take(Tok::NameTag, rb);
    Take(Tok::Text, rb + 2);
    Take(Tok::NameAttribute, rp);
    Take(Tok::Text, rp + 1);
  }

  // First `c` at or after `from` before `le`, remembering the answer: a later
  // search that starts before the remembered hit has the same answer.
  static const char* NextOf(char c, const char* from, const char* le, const char*& memo) {
    if (memo != nullptr && memo >= from && memo <= le) return memo == le ? nullptr : memo;
    const char* q = from;
    while (q < le && *q != c) ++q;
    memo = q;
    return q == le ? nullptr : q;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  Emitter& e_;
  const char* no_fence_close_from_ = nullptr;
  std::array<const char*, kCloserCount> fail_from_;
  std::array<const char*, kCloserCount> fail_line_;
  const char* next_rbracket_ = nullptr;
  const char* next_rparen_ = nullptr;
};

}  // namespace

void LexMarkdown(std::string_view text, Emitter& e) { MarkdownLexer(text, e).Run(); }

}  // namespace nv::output::hl
