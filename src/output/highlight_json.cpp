// JSON tokens: object keys (a string followed by ':') as tag names, other
// strings, numbers, the constants true/false/null and punctuation. The lexer
// keeps no nesting stack: whether a string is a key is decided by looking past
// it for a colon, so deep or broken documents cost nothing extra.
#include "output/highlight_lexer.hpp"

namespace nv::output::hl {

namespace {

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// End of the string that opens at `p` (on the quote): past the closing quote,
// or at the line break / end when it never closes (a raw line break cannot be
// part of a JSON string, so a broken string stops there).
const char* StringEnd(const char* p, const char* end) {
  ++p;
  while (p < end) {
    char c = *p;
    if (c == '"') return p + 1;
    if (c == '\n') return p;
    if (c == '\\' && p + 1 < end && p[1] != '\n') ++p;
    ++p;
  }
  return end;
}

bool IsWordChar(char c) { return IsAlnum(c) || c == '_'; }

bool IsNumberChar(char c) { return IsDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

}  // namespace

void LexJson(std::string_view text, Emitter& e) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* start = p;
    char c = *p;
    if (IsJsonSpace(c)) {
      while (p < end && IsJsonSpace(*p)) ++p;
      e.Emit(Tok::Text, start, p);
    } else if (c == '"') {
      p = StringEnd(p, end);
      const char* q = p;
      while (q < end && IsJsonSpace(*q)) ++q;
      e.Emit(q < end && *q == ':' ? Tok::NameTag : Tok::String, start, p);
    } else if (c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':') {
      e.Emit(Tok::Punctuation, p, p + 1);
      ++p;
    } else if (c == '-' || IsDigit(c)) {
      ++p;
      while (p < end && IsNumberChar(*p)) ++p;
      e.Emit(Tok::Number, start, p);
    } else if (IsAlpha(c)) {
      while (p < end && IsWordChar(*p)) ++p;
      std::string_view word(start, static_cast<size_t>(p - start));
      bool constant = word == "true" || word == "false" || word == "null";
      e.Emit(constant ? Tok::KeywordConstant : Tok::Text, word);
    } else {
      ++p;
      e.Emit(Tok::Text, start, p);
    }
  }
}

}  // namespace nv::output::hl
