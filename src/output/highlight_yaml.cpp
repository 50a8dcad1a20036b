// YAML tokens, line by line: document markers, comments, the indicators
// "-", "?", ":" and flow punctuation, mapping keys as tag names, and scalars
// classed as constants (booleans, null), numbers or strings. Block scalars
// ("|", ">") colour their indented lines as strings. Quoted scalars end at the
// line break when they do not close before it, which keeps the lexer linear on
// broken input; the YAML we print never breaks a quoted scalar across lines.
#include <string_view>

#include "output/highlight_lexer.hpp"

namespace nv::output::hl {

namespace {

// Counting '\r' as blank lets text with CRLF line ends work: in "a:\r" the colon still stands
// before a break and marks a key.
bool IsLineSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool IsFlowIndicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

// The spellings are matched exactly, so "tRUE" or "yes" is coloured as a string.
bool IsConstant(std::string_view s) {
  static constexpr std::string_view kWords[] = {"true",  "True", "TRUE", "false", "False",
                                                "FALSE", "null", "Null", "NULL",  "~"};
  for (auto w : kWords)
    if (s == w) return true;
  return false;
}

// False for empty text, so a bare "0x" or "0o" is not taken for a number.
bool AllOf(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}

bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// The order matters: the ".nan" forms are tested before a sign is dropped and the ".inf" forms
// after it, so "-.inf" is a number and "-.nan" a string. For "-2.5e3" the sign goes, "2.5" gives
// two digits, and the exponent "3" reaches the end.
bool IsNumber(std::string_view s) {
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return true;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  if (s == ".inf" || s == ".Inf" || s == ".INF") return true;
  if (s.starts_with("0x")) return AllOf(s.substr(2), IsHex);
  if (s.starts_with("0o")) return AllOf(s.substr(2), IsOctal);
  size_t i = 0, digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  // At least one digit is needed on either side of the dot: "1." and ".5" pass, "." and "-" do
  // not.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    if (i == exp_start) return false;
  }
  // Anything left over makes it a string, as in "1.1.1" or "2 apples".
  return i == s.size();
}

Tok ScalarClass(std::string_view s) {
  if (IsConstant(s)) return Tok::KeywordConstant;
  if (IsNumber(s)) return Tok::Number;
  return Tok::String;
}

// Past the closing quote of the scalar opening at `p`, or `le` when it does not close on this line.
const char* QuotedEnd(const char* p, const char* le) {
  char q = *p++;
  while (p < le) {
    // Backslash escapes count only inside double quotes. The bound keeps the two-byte step within
    // the line, so a trailing backslash is passed as a single byte.
    if (q == '"' && *p == '\\' && p + 1 < le) {
      p += 2;
      continue;
    }
    if (*p == q) {
      if (q == '\'' && p + 1 < le && p[1] == '\'') {  // '' is a quote inside single quotes
        p += 2;
        continue;
      }
      return p + 1;
    }
    ++p;
  }
  return le;
}

// Walks the text with one cursor, `p_`, and emits the bytes it passes in order, so the output
// keeps the whole input. The block scalar and flow fields are the state that survives from one
// line to the next; everything else is decided within a line.
class YamlLexer {
 public:
  YamlLexer(std::string_view text, Emitter& e) : p_(text.data()), end_(p_ + text.size()), e_(e) {}

  void Run() {
    while (p_ < end_) {
      const char* le = LineEnd(p_, end_);
      Line(p_, le);
      e_.Emit(Tok::Text, p_, le);  // whatever a rule left over
      p_ = le;
      if (p_ < end_) {
        e_.Emit(Tok::Text, p_, p_ + 1);
        ++p_;
      }
    }
  }

 private:
  void Blanks(const char* le) {
    const char* s = p_;
    while (p_ < le && IsLineSpace(*p_)) ++p_;
    e_.Emit(Tok::Text, s, p_);
  }
  void Take(Tok t, const char* to) {
    // Lets callers pass an end that may not lie ahead: for "a:" the gap between key and colon is
    // empty and nothing is emitted.
    if (to <= p_) return;
    e_.Emit(t, p_, to);
    p_ = to;
  }
  bool AtBreak(const char* q, const char* le) const { return q >= le || IsLineSpace(*q); }
  // Needs `p_` before the line's end. A '#' inside a word, as in "a#b", starts no comment.
  bool AtComment(const char* ls) const { return *p_ == '#' && (p_ == ls || IsLineSpace(p_[-1])); }

  // State from earlier lines decides first: an open block scalar, then an open flow collection.
  // Only then are document markers and ordinary nodes considered.
  void Line(const char* ls, const char* le) {
    const char* s = p_;
    while (p_ < le && *p_ == ' ') ++p_;
    int indent = static_cast<int>(p_ - ls);
    if (in_block_scalar_) {
      const char* q = p_;
      while (q < le && IsLineSpace(*q)) ++q;
      // Blank lines stay in the scalar whatever their indent. After "- k: |" the stored column is
      // 2, so a line indented by 4 belongs to the text and "  other: 2" ends it.
      if (q == le || indent > block_indent_) {
        e_.Emit(Tok::Text, s, p_);
        Take(Tok::String, le);
        return;
      }
      // The line that ends the scalar is not part of it, so it goes on to be lexed as normal YAML
      // below.
      in_block_scalar_ = false;
    }
    e_.Emit(Tok::Text, s, p_);
    if (flow_depth_ > 0) {
      Flow(ls, le);
      // Picks up what follows when the collection closes on this line, such as a comment;
      // otherwise the cursor is already at the end and nothing happens.
      Value(ls, le, indent);
      return;
    }
    std::string_view rest(p_, static_cast<size_t>(le - p_));
    if (indent == 0 && (rest.starts_with("---") || rest.starts_with("...")) && AtBreak(p_ + 3, le)) {
      Take(Tok::NameNamespace, p_ + 3);
      Value(ls, le, 0);
      return;
    }
    Node(ls, le, indent);
  }

  // Indicators, then an optional key, then the value.
  void Node(const char* ls, const char* le, int parent_col) {
    // Loops because indicators can share a line, as in "- - a". The column of the last one, or of
    // the key after it, becomes the parent column for a block scalar.
    while (p_ < le && (*p_ == '-' || *p_ == '?' || *p_ == ':') && AtBreak(p_ + 1, le)) {
      parent_col = static_cast<int>(p_ - ls);
      Take(Tok::Punctuation, p_ + 1);
      Blanks(le);
    }
    if (p_ < le && !AtComment(ls)) {
      const char* key_start = p_;
      if (Key(le)) parent_col = static_cast<int>(key_start - ls);
    }
    Value(ls, le, parent_col);
  }

  // Emits nothing until a key is certain, so on false the cursor has not moved and Value reads the
  // same bytes as a scalar.
  bool Key(const char* le) {
    const char* k = p_;
    const char* key_end = nullptr;
    const char* colon = nullptr;
    if (*k == '"' || *k == '\'') {
      key_end = QuotedEnd(k, le);
      colon = key_end;
      while (colon < le && IsLineSpace(*colon)) ++colon;
      if (colon >= le || *colon != ':' || !AtBreak(colon + 1, le)) return false;
    } else {
      if (IsFlowIndicator(*k) || *k == '|' || *k == '>' || *k == '&' || *k == '*' || *k == '!' || *k == '%' ||
          *k == '@' || *k == '`')
        return false;
      for (const char* r = k; r < le; ++r) {
        // A comment that starts before any colon rules out a key: "x # a: b" is a value and a
        // comment.
        if (*r == '#' && r > k && IsLineSpace(r[-1])) return false;
        if (*r == ':' && AtBreak(r + 1, le)) {
          colon = r;
          break;
        }
      }
      if (colon == nullptr) return false;
      key_end = colon;
      while (key_end > k && IsLineSpace(key_end[-1])) --key_end;
    }
    Take(Tok::NameTag, key_end);
    Take(Tok::Text, colon);
    Take(Tok::Punctuation, colon + 1);
    Blanks(le);
    return true;
  }

  // Each branch moves the cursor at least one byte, which is what ends the loop; a new branch must
  // do the same.
  void Value(const char* ls, const char* le, int parent_col) {
    while (p_ < le) {
      char c = *p_;
      if (IsLineSpace(c)) {
        Blanks(le);
      } else if (AtComment(ls)) {
        Take(Tok::Comment, le);
      } else if (c == '|' || c == '>') {
        const char* q = p_ + 1;
        while (q < le && (*q == '+' || *q == '-' || IsDigit(*q))) ++q;
        // A header may hold only signs and digits, as in "|2-". Anything else, such as "|x", is
        // read as a plain scalar.
        if (!AtBreak(q, le)) {
          Plain(le);
          continue;
        }
        Take(Tok::Punctuation, q);
        in_block_scalar_ = true;
        block_indent_ = parent_col;
      } else if (c == '&' || c == '*' || c == '!') {
        const char* q = p_ + 1;
        while (q < le && !IsLineSpace(*q)) ++q;
        Take(Tok::Comment, q);  // anchors, aliases and tags, coloured like preprocessor comments
      } else if (c == '[' || c == '{') {
        Flow(ls, le);
      } else if (c == '"' || c == '\'') {
        Take(Tok::String, QuotedEnd(p_, le));
      } else {
        Plain(le);
      }
    }
  }

  // A plain scalar in block context: up to a comment or the line's end.
  void Plain(const char* le) {
    const char* q = p_ + 1;
    while (q < le && !(*q == '#' && IsLineSpace(q[-1]))) ++q;
    while (q > p_ + 1 && IsLineSpace(q[-1])) --q;
    Take(ScalarClass(std::string_view(p_, static_cast<size_t>(q - p_))), q);
  }

  // Flow collections ("[a, b]", "{k: v}"); returns when the outermost one
  // closes or at the line's end (the depth carries over to the next line).
  void Flow(const char* ls, const char* le) {
    while (p_ < le) {
      char c = *p_;
      if (IsLineSpace(c)) {
        Blanks(le);
      } else if (AtComment(ls)) {
        Take(Tok::Comment, le);
      } else if (c == '[' || c == '{') {
        ++flow_depth_;
        Take(Tok::Punctuation, p_ + 1);
      } else if (c == ']' || c == '}') {
        Take(Tok::Punctuation, p_ + 1);
        // Returning at the outermost bracket hands the rest of the line back to block rules, where
        // a comma is ordinary text.
        if (flow_depth_ > 0 && --flow_depth_ == 0) return;
      } else if (c == ',' || c == ':') {
        Take(Tok::Punctuation, p_ + 1);
      } else if (c == '&' || c == '*' || c == '!') {
        const char* q = p_ + 1;
        while (q < le && !IsLineSpace(*q) && !IsFlowIndicator(*q)) ++q;
        Take(Tok::Comment, q);
      } else {
        const char* q;
        if (c == '"' || c == '\'') {
          q = QuotedEnd(p_, le);
        } else {
          q = p_ + 1;
          while (q < le && !IsFlowIndicator(*q) &&
                 !(*q == ':' && (q + 1 >= le || IsLineSpace(q[1]) || IsFlowIndicator(q[1]))) &&
                 !(*q == '#' && IsLineSpace(q[-1])))
            ++q;
          while (q > p_ + 1 && IsLineSpace(q[-1])) --q;
        }
        const char* after = q;
        while (after < le && IsLineSpace(*after)) ++after;
        std::string_view s(p_, static_cast<size_t>(q - p_));
        bool quoted = c == '"' || c == '\'';
        // A scalar followed by a colon, even across blanks, is a key whether quoted or not: in
        // "{k: 1}", "k" is a tag name and "1" a number.
        Take(after < le && *after == ':' ? Tok::NameTag : quoted ? Tok::String : ScalarClass(s), q);
      }
    }
  }

  const char* p_;
  const char* end_;
  Emitter& e_;
  bool in_block_scalar_ = false;
  // Meaningful only while `in_block_scalar_` is set.
  int block_indent_ = 0;
  int flow_depth_ = 0;
};

}  // namespace

void LexYaml(std::string_view text, Emitter& e) { YamlLexer(text, e).Run(); }

}  // namespace nv::output::hl
