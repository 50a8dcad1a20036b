/*
 * Turns a JMESPath expression into a vector of tokens, and words the syntax errors and token names
 * used in messages. A cursor runs over the text: the main loop skips blanks, picks a token kind
 * from the next byte, and hands numbers, quoted names and literals to their own methods. Delimited
 * forms are first cut out up to their closing character and then decoded, so escapes are handled
 * in two stages. The first error ends the run and is returned in place of the tokens.
 */
#include "output/jmespath/lexer.hpp"

#include <charconv>
#include <limits>
#include <optional>

#include "doc/json.hpp"

namespace nv::jmespath {
namespace {

// Plain ASCII comparisons need no locale and stay false for the bytes of multi-byte UTF-8
// characters, even where char is signed.
bool IsIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Picks the sequence length from the size of `cp`: 0xE9 needs two bytes, 0xC0 | 3 and 0x80 | 0x29,
// giving C3 A9. Nothing is checked here; DecodeJsonString has already refused lone surrogates, and
// a joined pair reaches 0x10FFFF at most.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Reads exactly four digits from `i`, in either case, and gives nullopt when fewer remain or
// another character turns up.
std::optional<uint32_t> Hex4(std::string_view s, size_t i) {
  if (i + 4 > s.size()) return std::nullopt;
  uint32_t v = 0;
  for (size_t k = i; k < i + 4; ++k) {
    char c = s[k];
    v <<= 4;
    if (c >= '0' && c <= '9') v |= c - '0';
    else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
    else return std::nullopt;
  }
  return v;
}

// Decodes the body of a JSON string (between the quotes). `pos` is the body's
// offset in the expression, for messages.
Result<std::string> DecodeJsonString(std::string_view s, size_t pos) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // Without the cast, UTF-8 bytes would be negative where char is signed and would be refused as
    // control characters.
    if (static_cast<unsigned char>(c) < 0x20)
      return SyntaxError(pos + i, "control character in quoted identifier");
    // A quoted identifier's body ends at its first bare quote, so this is met only for backtick
    // literals read as plain text.
    if (c == '"') return SyntaxError(pos + i, "unescaped '\"' in string");
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == s.size()) return SyntaxError(pos + i, "unfinished escape sequence");
    switch (s[i]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto hi = Hex4(s, i + 1);
        if (!hi) return SyntaxError(pos + i - 1, "\\u needs four hexadecimal digits");
        // Leaves `i` on the last hex digit, as the loop's own increment steps past it. From there,
        // `i - 5` is the backslash that opened the escape.
        i += 4;
        uint32_t cp = *hi;
        if (cp >= 0xDC00 && cp <= 0xDFFF)
          return SyntaxError(pos + i - 5, "unpaired low surrogate in \\u escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // A high surrogate must be followed by its low half as a second escape.
          auto lo = (i + 2 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u') ? Hex4(s, i + 3)
                                                                              : std::nullopt;
          if (!lo || *lo < 0xDC00 || *lo > 0xDFFF)
            return SyntaxError(pos + i - 5, "unpaired high surrogate in \\u escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
          // Skips the second escape's six characters, again stopping on its last digit.
          i += 6;
        }
        AppendUtf8(out, cp);
        break;
      }
      default:
        return SyntaxError(pos + i - 1, std::string("invalid escape \\") + s[i]);
    }
  }
  return out;
}

// Each lexing method starts with `i_` on the token's first byte and, on success, leaves it just
// past the last one.
class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  // Eof is stored before returning, so a successful result is never empty and a reader can stop on
  // that token.
  Result<std::vector<Token>> Run() {
    std::vector<Token> out;
    while (true) {
      while (i_ < s_.size() && IsSpace(s_[i_])) ++i_;
      auto t = Next();
      if (!t) return std::unexpected(t.error());
      bool eof = t->kind == Tok::Eof;
      out.push_back(std::move(*t));
      if (eof) return out;
    }
  }

 private:
  // Position and text are taken before the cursor moves. For Eof the cursor equals the size, where
  // substr still gives an empty string.
  Token Make(Tok kind, size_t len) {
    Token t;
    t.kind = kind;
    t.pos = static_cast<uint32_t>(i_);
    t.text = std::string(s_.substr(i_, len));
    i_ += len;
    return t;
  }
  // The '\0' past the end matches none of the characters it is compared with, so a final '<'
  // becomes Lt without a bounds check in the caller.
  char Peek(size_t ahead) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }

  Result<Token> Next() {
    if (i_ >= s_.size()) return Make(Tok::Eof, 0);
    char c = s_[i_];
    if (IsIdentStart(c)) {
      size_t n = 1;
      while (i_ + n < s_.size() && IsIdentChar(s_[i_ + n])) ++n;
      return Make(Tok::UnquotedIdentifier, n);
    }
    // A minus belongs to the number only when a digit follows directly; otherwise it falls through
    // to the error in the switch.
    if (IsDigit(c) || (c == '-' && IsDigit(Peek(1)))) return LexNumber();
    switch (c) {
      case '.': return Make(Tok::Dot, 1);
      case '*': return Make(Tok::Star, 1);
      case ']': return Make(Tok::RBracket, 1);
      case '{': return Make(Tok::LBrace, 1);
      case '}': return Make(Tok::RBrace, 1);
      case '(': return Make(Tok::LParen, 1);
      case ')': return Make(Tok::RParen, 1);
      case ',': return Make(Tok::Comma, 1);
      case ':': return Make(Tok::Colon, 1);
      case '@': return Make(Tok::Current, 1);
      case '[':
        // The two characters must touch: "[]" is one Flatten token, while "[ ]" gives LBracket and
        // RBracket.
        if (Peek(1) == ']') return Make(Tok::Flatten, 2);
        if (Peek(1) == '?') return Make(Tok::Filter, 2);
        return Make(Tok::LBracket, 1);
      case '|': return Peek(1) == '|' ? Make(Tok::Or, 2) : Make(Tok::Pipe, 1);
      case '&': return Peek(1) == '&' ? Make(Tok::And, 2) : Make(Tok::ExprRef, 1);
      case '!': return Peek(1) == '=' ? Make(Tok::Ne, 2) : Make(Tok::Not, 1);
      case '<': return Peek(1) == '=' ? Make(Tok::Le, 2) : Make(Tok::Lt, 1);
      case '>': return Peek(1) == '=' ? Make(Tok::Ge, 2) : Make(Tok::Gt, 1);
      case '=':
        if (Peek(1) == '=') return Make(Tok::Eq, 2);
        return SyntaxError(i_, "'=' is not an operator (did you mean '=='?)");
      case '"': return LexQuotedIdentifier();
      case '\'': return LexRawString();
      case '`': return LexJsonLiteral();
      case '-': return SyntaxError(i_, "'-' must be followed by digits");
      default: break;
    }
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return SyntaxError(i_, "unexpected control character");
    // Show the whole UTF-8 sequence, not a lone lead byte.
    size_t n = 1;
    while (i_ + n < s_.size() && (static_cast<unsigned char>(s_[i_ + n]) & 0xC0) == 0x80) ++n;
    return SyntaxError(i_, "unexpected character '" + std::string(s_.substr(i_, n)) + "'");
  }

  Result<Token> LexNumber() {
    size_t n = s_[i_] == '-' ? 1 : 0;
    while (i_ + n < s_.size() && IsDigit(s_[i_ + n])) ++n;
    Token t = Make(Tok::Number, n);
    auto r = std::from_chars(t.text.data(), t.text.data() + t.text.size(), t.number);
    // from_chars leaves `t.number` unchanged on overflow, so it would stay 0, a valid index.
    // 9223372036854775808 becomes 9223372036854775807.
    if (r.ec == std::errc::result_out_of_range) {
      // Indices beyond 64 bits select nothing anyway; saturating keeps that meaning.
      t.number = t.text[0] == '-' ? std::numeric_limits<int64_t>::min()
                                  : std::numeric_limits<int64_t>::max();
    }
    return t;
  }

  // The text up to the closing `delim`, with backslash pairs kept as written
  // except that "\<delim>" becomes the bare delimiter. Returns the body's start.
  Result<std::string> Delimited(char delim, bool unescape_delim, size_t& body_start) {
    // Kept because the cursor will be at the end of the input when a missing delimiter is noticed,
    // and the message should point at the opening one.
    size_t open = i_;
    body_start = ++i_;
    std::string body;
    while (i_ < s_.size() && s_[i_] != delim) {
      // Taking a backslash together with its next character stops an escaped delimiter from ending
      // the text, and lets the delimiter after an escaped backslash close it.
      if (s_[i_] == '\\' && i_ + 1 < s_.size()) {
        if (!(unescape_delim && s_[i_ + 1] == delim)) body += '\\';
        body += s_[i_ + 1];
        i_ += 2;
        continue;
      }
      body += s_[i_++];
    }
    if (i_ >= s_.size())
      return SyntaxError(open, std::string("unterminated ") + Kind(delim) + " (no closing " +
                                   delim + ")");
    ++i_;
    return body;
  }
  static const char* Kind(char delim) {
    return delim == '"' ? "quoted identifier" : delim == '\'' ? "raw string" : "JSON literal";
  }

  Result<Token> LexQuotedIdentifier() {
    size_t start = i_, body_start = 0;
    // Escaped quotes stay as written, since DecodeJsonString resolves them. The body thus matches
    // the source byte for byte, which keeps its error positions exact.
    auto body = Delimited('"', false, body_start);
    if (!body) return std::unexpected(body.error());
    auto name = DecodeJsonString(*body, body_start);
    if (!name) return std::unexpected(name.error());
    Token t;
    t.kind = Tok::QuotedIdentifier;
    t.pos = static_cast<uint32_t>(start);
    t.text = std::move(*name);
    return t;
  }

  // 'text': only \' is an escape; every other backslash stays as written.
  Result<Token> LexRawString() {
    size_t start = i_, body_start = 0;
    auto body = Delimited('\'', true, body_start);
    if (!body) return std::unexpected(body.error());
    Token t;
    t.kind = Tok::Literal;
    t.pos = static_cast<uint32_t>(start);
    // The cursor is already past the closing quote, so the text includes both delimiters while the
    // value holds only the body.
    t.text = std::string(s_.substr(start, i_ - start));
    t.value = doc::Value(*body);
    return t;
  }

  Result<Token> LexJsonLiteral() {
    size_t start = i_, body_start = 0;
    // The backslash before a backtick is dropped here because JSON has no such escape.
    auto body = Delimited('`', true, body_start);
    if (!body) return std::unexpected(body.error());
    Token t;
    t.kind = Tok::Literal;
    t.pos = static_cast<uint32_t>(start);
    t.text = std::string(s_.substr(start, i_ - start));
    auto value = ParseLiteral(*body, start);
    if (!value) return std::unexpected(value.error());
    t.value = std::move(*value);
    return t;
  }

  static Result<doc::Value> ParseLiteral(std::string_view body, size_t pos) {
    size_t first = 0;
    while (first < body.size() && IsSpace(body[first])) ++first;
    // Tested on its own, since the fallback below would otherwise accept a blank literal as an
    // empty string.
    if (first == body.size()) return SyntaxError(pos, "empty JSON literal ``");
    // JSON is tried first, so `1` is a number and `true` a boolean; only text that fails to parse
    // can become a string.
    if (auto v = doc::ParseJson(body)) return std::move(*v);
    // Older JMESPath accepted `foo` for the string "foo"; expressions written
    // then still work, read as the JSON string with that text.
    auto legacy = DecodeJsonString(body.substr(first), pos + 1 + first);
    if (!legacy)
      return SyntaxError(pos, "invalid JSON literal `" + std::string(body) + "`");
    return doc::Value(*legacy);
  }

  // Not owned: the expression must outlive the lexer. Tokens copy their text and do not depend on
  // it.
  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

// Returning std::unexpected lets the same call serve functions whose Result types differ. `pos` is
// a byte offset counted from 0.
std::unexpected<Error> SyntaxError(size_t pos, std::string_view detail) {
  return Fail("syntax error at position " + std::to_string(pos) + ": " + std::string(detail));
}

std::string Describe(const Token& token) {
  switch (token.kind) {
    case Tok::Eof: return "end of expression";
    case Tok::UnquotedIdentifier: return "identifier " + token.text;
    // The token holds the decoded name, so it is quoted anew; a literal's text still has its own
    // delimiters.
    case Tok::QuotedIdentifier: return "quoted identifier " + Quote(token.text);
    case Tok::Number: return "number " + token.text;
    case Tok::Literal: return "literal " + token.text;
    default: return "token '" + token.text + "'";
  }
}

Result<std::vector<Token>> Lex(std::string_view expression) { return Lexer(expression).Run(); }

}  // namespace nv::jmespath
