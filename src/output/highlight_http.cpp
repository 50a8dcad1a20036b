// HTTP messages as the verbose log prints them: a request line (method,
// target, protocol) or a status line, header lines, a blank line, then the
// body, which is highlighted as JSON when the Content-Type says json.
#include <string_view>

#include "output/highlight_lexer.hpp"

namespace nv::output::hl {

namespace {

// Cuts one message into consecutive slices. p_ is the first byte not yet emitted, and each rule
// emits what it recognises and leaves the rest of the line to a plain Text token.
class HttpLexer {
 public:
  HttpLexer(std::string_view text, Emitter& e) : p_(text.data()), end_(p_ + text.size()), e_(e) {}

  void Run() {
    if (p_ == end_) return;
    FirstLine(LineEnd(p_, end_));
    while (p_ < end_) {
      const char* le = LineEnd(p_, end_);
      // With CRLF line ends a blank line still holds a '\r' before the break.
      bool blank = le == p_ || (le == p_ + 1 && *p_ == '\r');
      if (blank) {
        Take(Tok::Text, le < end_ ? le + 1 : le);
        Body();
        return;
      }
      Header(le);
    }
  }

 private:
  // A target at or before p_ is ignored, so callers can pass the end of an optional part without
  // checking that it is there.
  void Take(Tok t, const char* to) {
    if (to <= p_) return;
    e_.Emit(t, p_, to);
    p_ = to;
  }
  const char* Word(const char* le) const {
    const char* q = p_;
    while (q < le && *q != ' ') ++q;
    return q;
  }
  void Spaces(const char* le) {
    const char* q = p_;
    while (q < le && *q == ' ') ++q;
    Take(Tok::Text, q);
  }
  // The last line may have no break; then there is nothing left to take.
  void EndLine(const char* le) { Take(Tok::Text, le < end_ ? le + 1 : le); }

  // "HTTP/1.1": the protocol name as a keyword, its version as a number.
  void Protocol(const char* le) {
    const char* w = Word(le);
    std::string_view word(p_, static_cast<size_t>(w - p_));
    if (word.starts_with("HTTP/")) {
      // Each Take moves p_, so the next offset counts from the new position: "HTTP", then "/",
      // then "1.1".
      Take(Tok::Keyword, p_ + 4);
      Take(Tok::Operator, p_ + 1);
      Take(Tok::Number, w);
    } else {
      Take(Tok::Text, w);
    }
  }

  void FirstLine(const char* le) {
    std::string_view line(p_, static_cast<size_t>(le - p_));
    if (line.starts_with("HTTP/")) {  // status line: protocol, code, reason
      Protocol(le);
      Spaces(le);
      Take(Tok::Number, Word(le));
      Spaces(le);
      const char* r = le;
      // Keeps the '\r' out of the coloured reason; the Text token at the end of the method picks
      // it up.
      if (r > p_ && r[-1] == '\r') --r;
      Take(Tok::Name, r);
    } else {
      const char* w = Word(le);
      // A method is a non-empty word of capitals with a space after it, so a line holding just
      // "GET" stays plain.
      bool method = w > p_ && w < le;
      for (const char* q = p_; q < w; ++q) method = method && *q >= 'A' && *q <= 'Z';
      if (method) {  // request line: method, target, protocol
        Take(Tok::Keyword, w);
        Spaces(le);
        Take(Tok::NameNamespace, Word(le));
        Spaces(le);
        Protocol(le);
      }
    }
    // Takes what the branches left over, which is the whole line when it has neither form.
    Take(Tok::Text, le);
    EndLine(le);
  }

  // Run passes only lines that are not blank, so reading *p_ here is within the text.
  void Header(const char* le) {
    const char* value_end = le;
    if (value_end > p_ && value_end[-1] == '\r') --value_end;
    if (*p_ == ' ' || *p_ == '\t') {  // continuation of the previous value
      const char* q = p_;
      while (q < value_end && (*q == ' ' || *q == '\t')) ++q;
      Take(Tok::Text, q);
      Take(Tok::String, value_end);
      Take(Tok::Text, le);
      EndLine(le);
      return;
    }
    const char* q = p_;
    while (q < le && *q != ':' && *q != ' ' && *q != '\t' && *q != '\r') ++q;
    // Spaces before the colon are accepted: "Host : x" gives the name "Host", a plain space and
    // then the colon.
    const char* colon = q;
    while (colon < le && *colon == ' ') ++colon;
    // A line with no name before the colon, such as ":path: /", or with no colon at all, is plain
    // text.
    if (q == p_ || colon >= le || *colon != ':') {
      Take(Tok::Text, le);
      EndLine(le);
      return;
    }
    std::string_view name(p_, static_cast<size_t>(q - p_));
    Take(Tok::NameAttribute, q);
    Take(Tok::Text, colon);
    Take(Tok::Operator, colon + 1);
    // Has to come before the Content-Type check, which takes the value from p_ onwards.
    Spaces(value_end);
    if (EqualsIgnoreCase(name, "Content-Type"))
      content_type_ = std::string_view(p_, static_cast<size_t>(value_end - p_));
    Take(Tok::String, value_end);
    Take(Tok::Text, le);
    EndLine(le);
  }

  // The match may be anywhere in the value, so "application/problem+json" counts. Without a
  // Content-Type the view is empty and the body stays plain.
  void Body() {
    std::string_view body(p_, static_cast<size_t>(end_ - p_));
    if (ContainsIgnoreCase(content_type_, "json"))
      LexJson(body, e_);
    else
      e_.Emit(Tok::Text, body);
    // The body went to the emitter directly, not through Take, so p_ is moved here.
    p_ = end_;
  }

  static char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
  static bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
  }
  static bool ContainsIgnoreCase(std::string_view hay, std::string_view needle) {
    // Adding to i rather than subtracting the sizes avoids unsigned wrap-around when the value is
    // shorter than the needle.
    for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
      if (EqualsIgnoreCase(hay.substr(i, needle.size()), needle)) return true;
    return false;
  }

  const char* p_;
  const char* end_;
  Emitter& e_;
  std::string_view content_type_;
};

}  // namespace

// Does not finish the emitter, since the Markdown lexer calls this for a fenced block and goes on
// emitting; the text must stay alive until the caller finishes it.
void LexHttp(std::string_view text, Emitter& e) { HttpLexer(text, e).Run(); }

}  // namespace nv::output::hl
